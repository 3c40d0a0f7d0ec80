// Faults of the CAN link in CAN mode with the drive model: the vehicle unit's
// frames go unacknowledged or the controller goes off the bus, and what the
// drive does meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drive_fixture.hpp"
#include "bxcan.hpp"

namespace plant::closed_loop {
namespace {

constexpr std::int64_t kCanLossHold = 2, kCanProbation = 3, kCanLossStop = 4, kManualMode = 5;

class CanLinkFaults : public DriveBench {
 protected:
  // Nobody acknowledges the controller's frames for a while.
  void lose_acknowledgement(double seconds) {
    board().set_can_peer(false);
    run_for(seconds);
    board().set_can_peer(true);
  }
};

TEST_F(CanLinkFaults, TwoLossesOfTheLinkStopTheDriveWithTheFieldOff) {
  plant().set_load_torque(30.0);  // holds the vehicle: 20 A give 2.4 N m
  drive_forward_on_can(20000);
  run_for(0.2);
  ASSERT_GT(plant().field_current(), 9.0);

  lose_acknowledgement(0.3);
  EXPECT_EQ(read("stav_FSM0"), kCanLossHold);
  ASSERT_TRUE(run_until([this] { return read("stav_FSM0") == kCanProbation; }, 0.6));

  run_for(3.0 - 0.6);  // the second loss 3 s after the first, within the probation
  lose_acknowledgement(0.3);
  ASSERT_EQ(read("stav_FSM0"), kCanLossStop);

  // The stop leaves the stopped state's outputs, and the field decays with its
  // own time constant (about 20 ms) instead of being held at 10 A.
  run_for(0.3);
  EXPECT_EQ(read("stav"), 0);
  EXPECT_EQ(read("reg_kotva_en"), 0);
  EXPECT_EQ(read("reg_buzeni_en"), 0);
  EXPECT_EQ(read("buzeni_max"), 0);
  EXPECT_EQ(read("In_ref_kotva"), 0);
  EXPECT_LT(std::fabs(plant().field_current()), 0.05);
  EXPECT_LT(std::fabs(plant().armature_current()), 0.5);
  EXPECT_EQ(board().gates(), vb::GateState{});

  // It holds with a healthy link, and the console still leaves it.
  run_for(0.5);
  EXPECT_EQ(read("stav_FSM0"), kCanLossStop);
  EXPECT_LT(std::fabs(plant().field_current()), 0.05);
  console_pair(access_code, access_code);
  EXPECT_TRUE(run_until([this] { return read("stav_FSM0") == kManualMode; }, 0.2)) << console();
}

TEST_F(CanLinkFaults, AfterABusOffTheLinkRecoversByItselfAndCanModeGoesThroughItsRecovery) {
  plant().set_load_torque(30.0);
  drive_forward_on_can(20000);
  run_for(0.2);
  board().force_can_bus_off();
  sent_frames_.clear();

  // The controller is back on the bus after 128 x 11 bit times (2.1 ms) by
  // itself, frames flow again, and the next slot still sees the loss.
  run_for(0.002);
  EXPECT_TRUE(board().can().bus_off());
  run_for(0.0002);
  EXPECT_FALSE(board().can().bus_off());
  ASSERT_TRUE(run_until([this] { return !sent_frames_.empty(); }, 0.06));
  ASSERT_TRUE(run_until([this] { return read("stav_FSM0") == kCanLossHold; }, 0.06));
  run_for(0.01);
  EXPECT_EQ(read("In_ref_kotva"), 0) << "the hold keeps the armature reference at 0";

  // After the 500-ms hold the drive runs on CAN again, on a healthy link.
  ASSERT_TRUE(run_until([this] { return read("stav_FSM0") == kCanProbation; }, 0.6));
  sent_frames_.clear();
  run_for(1.0);
  EXPECT_EQ(read("stav_FSM0"), kCanProbation) << "no further loss: the frames are acknowledged";
  EXPECT_EQ(read("In_ref_kotva"), 20000);
  EXPECT_GE(sent_frames_.size(), 19u);
  EXPECT_NE(read("TransmitMailbox"), 4);
  EXPECT_EQ(board().can().transmit_errors(), 0u);
}

}  // namespace
}  // namespace plant::closed_loop

namespace plant::closed_loop {
namespace {

struct ExtremeReference {
  std::int32_t sent;    // frame 0's value, mA
  std::int32_t stored;  // the reference in force, mA
};

class ExtremeReferences : public DriveBench, public ::testing::WithParamInterface<ExtremeReference> {};

TEST_P(ExtremeReferences, AreLimitedAndLeaveNoWindUpOnceTheReferenceIsBackAtZero) {
  drive_forward_on_can(40000);
  run_for(1.5);  // moving at about 60 rad/s, so the chopper can regenerate as well
  unit_reference_ = GetParam().sent;
  ASSERT_TRUE(run_until([this] { return read("In_ref_kotva") != 40000; }, 0.01));
  EXPECT_EQ(read("In_ref_kotva"), GetParam().stored);

  std::int64_t largest_sum = 0;
  for (int ms = 0; ms < 60; ++ms) {  // one regulator step per period: regenerating takes 50 ms
    run_for(1e-3);
    largest_sum = std::max(largest_sum, std::abs(read("Sum_kotva")));
  }
  // Towards the limit: +100 A is reached; regenerating at this speed gives less.
  EXPECT_GT(plant().armature_current() * (GetParam().stored > 0 ? 1.0 : -1.0), 20.0);

  unit_reference_ = 0;
  ASSERT_TRUE(run_until([this] { return read("In_ref_kotva") == 0; }, 0.01));
  const double back_at_zero = seconds();
  // Judged by its mean over one PWM period (50 us): a single sample lands anywhere
  // on the ripple of about 3 A, and where depends on the cycle it is taken at.
  const auto period_mean = [this] {
    double sum = 0.0;
    for (int i = 0; i < 20; ++i) {
      run_for(2.5e-6);
      sum += plant().armature_current();
    }
    return sum / 20.0;
  };
  EXPECT_TRUE(run_until([&] { return std::fabs(period_mean()) < 5.0; }, 0.2));
  const double settled_after = seconds() - back_at_zero;
  EXPECT_LT(settled_after, 0.02) << "the armature current follows the reference back to 0";
  run_for(0.05);
  EXPECT_LT(std::fabs(period_mean()), 5.0);
  EXPECT_LT(largest_sum, 1000000) << "Sum_kotva stays in the range a valid reference gives";
  std::printf("frame 0 of %d: largest |Sum_kotva| %lld, armature below 5 A %.1f ms after the reference is back at 0\n",
              GetParam().sent, static_cast<long long>(largest_sum), settled_after * 1e3);
}

INSTANTIATE_TEST_SUITE_P(FrameZero, ExtremeReferences,
                         ::testing::Values(ExtremeReference{INT32_MAX, 100000}, ExtremeReference{INT32_MIN, -100000}));

}  // namespace
}  // namespace plant::closed_loop
