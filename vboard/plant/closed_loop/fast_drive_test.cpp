// At speed: the field-weakening loop takes the motor beyond base speed, and a
// negative reference brakes the vehicle and charges the battery.
#include <gtest/gtest.h>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

// The vehicle already rolling at 80 % of the base speed at 100 A.
class RollingVehicle : public DriveBench {
 protected:
  PlantParameters parameters() const override {
    PlantParameters p;
    p.initial_speed = 0.8 * base_speed_at(p, 100.0);
    return p;
  }
  static double base_speed_at(const PlantParameters& p, double amps) {
    const FieldMagnetics magnetics(p);
    return (p.battery_voltage - amps * (p.armature_resistance + p.battery_resistance + p.switch_resistance)) /
           magnetics.motor_constant(10.0);
  }
};

TEST_F(RollingVehicle, FieldWeakensAndTheSpeedRisesAboveBaseSpeed) {
  drive_forward(100.0);
  const double base = base_speed(100.0);
  ASSERT_LT(plant().speed(), base);
  ASSERT_TRUE(run_until([&] { return plant().speed() > 1.2 * base; }, 5.0))
      << "speed " << plant().speed() << " rad/s, base " << base;
  EXPECT_LT(read("In_ref_buzeni"), static_cast<std::int64_t>(read("buzeni_max")) - 1000);
  EXPECT_GE(read("In_ref_buzeni"), read("buzeni_min"));
  EXPECT_LT(plant().field_current(), 9.0);
  EXPECT_GT(read("Out_kotva"), 150000);  // the armature chopper near full duty
  EXPECT_GT(plant().armature_current(), 80.0);
}

TEST_F(RollingVehicle, NegativeReferenceReturnsEnergyToTheBattery) {
  drive_forward(-60.0);
  const double speed_before = plant().speed();
  const double charge_before = plant().battery_charge();
  const double returned_before = plant().energy().battery_in;
  run_for(1.0);
  EXPECT_LT(plant().speed(), speed_before - 50.0);
  EXPECT_NEAR(plant().armature_current(), reference_of_byte(reference_byte(-60.0)), 5.0);
  EXPECT_LT(read("Out_kotva"), 0);  // the regenerating switch works
  // Net charge and energy flow back into the battery, field supply included.
  EXPECT_LT(plant().battery_charge() - charge_before, -20.0);
  EXPECT_GT(plant().energy().battery_in - returned_before, 1000.0);
}

}  // namespace
}  // namespace plant::closed_loop
