// Faults of the CAN link in CAN mode with the drive model: the vehicle unit's
// frames go unacknowledged or the controller goes off the bus, and what the
// drive does meanwhile.
#include <gtest/gtest.h>

#include <cmath>

#include "drive_fixture.hpp"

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

}  // namespace
}  // namespace plant::closed_loop
