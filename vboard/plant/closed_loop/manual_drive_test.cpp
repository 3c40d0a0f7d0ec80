// The firmware's regulators and state machines driving the motor model through
// the service console: field build-up and current regulation, run-down on N,
// reverse on a negative field, and a break pulse while driving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

// The vehicle held by its brake, so that the current settles without the back-EMF
// of an accelerating vehicle moving the operating point.
class HeldVehicle : public DriveBench {
 protected:
  void SetUp() override {
    DriveBench::SetUp();
    plant().set_load_torque(30.0);  // more than the motor gives at 100 A
  }

  // Mean of the model's armature current over `seconds`, sampled every 10 us.
  double mean_armature_current(double seconds) {
    double sum = 0.0;
    const int samples = static_cast<int>(seconds / 10e-6);
    for (int n = 0; n < samples; ++n) {
      run_for(10e-6);
      sum += plant().armature_current();
    }
    return sum / samples;
  }
};

TEST_F(HeldVehicle, ManualModeBuildsTheFieldToItsLimitAndSettlesTheArmatureOnTheReference) {
  drive_forward(40.0);
  run_for(0.4);
  const double reference = read("In_ref_kotva") / 1000.0;
  EXPECT_NEAR(reference, reference_of_byte(reference_byte(40.0)), 1e-9);
  const double field_limit = read("buzeni_max_ref") / 1000.0;
  EXPECT_EQ(read("buzeni_max"), read("buzeni_max_ref"));
  EXPECT_NEAR(plant().field_current(), field_limit, 0.02 * field_limit);
  EXPECT_NEAR(read("proud_buzeni") / 1000.0, field_limit, 0.02 * field_limit);
  EXPECT_NEAR(mean_armature_current(0.02), reference, 1.2);
  EXPECT_NEAR(read("proud_kotva") / 1000.0, reference, 1.5);
  EXPECT_EQ(plant().speed(), 0.0);
}

TEST_F(HeldVehicle, LeverNRunsDownAndStopsWithTheFieldOff) {
  drive_forward(40.0);
  run_for(0.2);
  std::vector<std::int64_t> states;
  board().every(vb::cycles_from_seconds(20e-6), [this, &states](vb::Cycle) {
    const std::int64_t state = read("stav");
    if (states.empty() || states.back() != state) states.push_back(state);
  });
  set_lever(2);
  ASSERT_TRUE(run_until([this] { return read("stav") == 0; }, 1.0));
  EXPECT_EQ(states, (std::vector<std::int64_t>{4, 6, 0}));
  run_for(0.5);  // the field freewheels down with its own time constant
  EXPECT_EQ(read("reg_kotva_en"), 0);
  EXPECT_EQ(read("reg_buzeni_en"), 0);
  EXPECT_EQ(read("buzeni_max"), 0);
  EXPECT_LT(std::fabs(plant().field_current()), 0.05);
  EXPECT_EQ(plant().armature_current(), 0.0);
  const vb::GateState gates = board().gates();
  EXPECT_FALSE(gates.armature_motoring || gates.armature_regen || gates.field_positive || gates.field_negative);
}

TEST_F(HeldVehicle, BreakPulseSwitchesTheArmatureOffAndTheDriveResumes) {
  drive_forward(40.0);
  run_for(0.3);
  const double reference = read("In_ref_kotva") / 1000.0;
  ASSERT_NEAR(mean_armature_current(0.005), reference, 1.2);

  bool motoring_during_break = false;
  board().set_break_input(true);
  for (int n = 0; n < 200; ++n) {  // 2 ms held
    run_for(10e-6);
    motoring_during_break |= board().gates().armature_motoring;
  }
  EXPECT_FALSE(motoring_during_break);
  EXPECT_EQ(read("reg_kotva_en"), 0);
  board().set_break_input(false);
  double lowest = plant().armature_current();
  for (int n = 0; n < 1000; ++n) {  // 10 ms: the message, then the regulators come back
    run_for(10e-6);
    lowest = std::min(lowest, plant().armature_current());
  }
  EXPECT_LT(lowest, 5.0);
  EXPECT_NE(console().find("Draku, shodili jsme menic break vstupem!"), std::string::npos);

  run_for(0.3);
  EXPECT_EQ(read("stav"), 4);
  EXPECT_EQ(read("reg_kotva_en"), 1);
  EXPECT_NEAR(mean_armature_current(0.01), reference, 1.2);
}

TEST_F(DriveBench, ReverseRunsTheMotorBackwardsOnANegativeField) {
  start_manual_mode();
  set_reference(40.0);
  set_lever(1);
  ASSERT_TRUE(run_until([this] { return read("stav") == 3; }, 1.0)) << console();
  run_for(1.0);
  EXPECT_EQ(read("reverzace"), 1);
  EXPECT_NEAR(plant().field_current(), -10.0, 0.3);
  EXPECT_GT(plant().armature_current(), 30.0);
  EXPECT_LT(plant().torque(), -3.0);
  EXPECT_LT(plant().speed(), -30.0);
  EXPECT_GT(extremes().top_speed, -1e-9);  // never forwards
  EXPECT_EQ(extremes().top_speed, 0.0);
}

}  // namespace
}  // namespace plant::closed_loop
