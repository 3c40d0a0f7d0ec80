// The vehicle control unit's speed controller: feed-forward from road load and
// inertia, the PI on the speed error, the current range and the hand-over of
// braking to the mechanical brake.
#include <gtest/gtest.h>

#include <cmath>

#include "field_magnetics.hpp"
#include "speed_controller.hpp"

namespace plant {
namespace {

class SpeedControllerTest : public ::testing::Test {
 protected:
  PlantParameters p;
  FieldMagnetics magnetics{p};
  double lever_arm() const { return p.wheel_radius / p.gear_ratio; }
  // Current for a force at the wheel at the rated field.
  double amps(double newtons) const { return newtons * lever_arm() / magnetics.motor_constant(10.0); }
};

TEST_F(SpeedControllerTest, OnTheReferenceTheCurrentIsTheFeedForwardOfRoadLoadAndInertia) {
  SpeedController speed(p);
  const double mass = p.vehicle_mass + p.motor_inertia / (lever_arm() * lever_arm());
  EXPECT_NEAR(speed.equivalent_mass(), mass, 1e-9);
  const double v = 30.0 / 3.6;
  const double road = p.rolling_resistance * p.vehicle_mass * 9.81 + 0.5 * p.air_density * p.drag_area * v * v +
                      p.motor_viscous_friction * v / (lever_arm() * lever_arm());
  EXPECT_NEAR(speed.road_load(v), road, 1e-9);
  const SpeedCommand steady = speed.step(v, 0.0, v, 10.0, 0.01);
  EXPECT_NEAR(steady.armature_current, amps(road), 1e-9);
  EXPECT_EQ(steady.brake_torque, 0.0);
  const SpeedCommand accelerating = speed.step(v, 0.5, v, 10.0, 0.01);
  EXPECT_NEAR(accelerating.armature_current, amps(road + 0.5 * mass), 1e-9);
  // A weakened field asks for more current for the same force.
  EXPECT_GT(speed.step(v, 0.0, v, 5.0, 0.01).armature_current, steady.armature_current * 1.5);
}

TEST_F(SpeedControllerTest, ErrorIsCorrectedProportionallyAndIntegratedButNotWoundUpAtTheLimit) {
  SpeedControllerSettings settings;
  SpeedController speed(p, settings);
  const double v = 20.0 / 3.6, e = 0.5;
  const double first = speed.step(v, 0.0, v - e, 10.0, 0.01).armature_current;
  EXPECT_NEAR(first - amps(speed.road_load(v)), amps(speed.equivalent_mass() * settings.kp * e), 1e-9);
  const double second = speed.step(v, 0.0, v - e, 10.0, 0.01).armature_current;
  EXPECT_NEAR(second - first, amps(speed.equivalent_mass() * settings.ki * e * 0.01), 1e-9);

  // Far behind: held at the limit, and the integral does not grow meanwhile.
  SpeedController saturated(p, settings);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(saturated.step(v, 1.0, 0.0, 10.0, 0.01).armature_current, 100.0);
  EXPECT_LT(saturated.step(v, 0.0, v, 10.0, 0.01).armature_current, amps(speed.road_load(v)) + 1.0);
}

TEST_F(SpeedControllerTest, BrakingRegeneratesWithinTheRangeAndTheBrakeTakesTheRestAndTheLastKmH) {
  SpeedController speed(p);
  const double mass = speed.equivalent_mass();
  struct Case {
    double km_h, deceleration, regenerated_share;
  };
  // 20 km/h: all by regeneration; 2 km/h: half (between 1 and 3 km/h); 0.5 km/h: the brake alone.
  for (const Case c : {Case{20.0, 0.9, 1.0}, Case{2.0, 0.9, 0.5}, Case{0.5, 0.9, 0.0}}) {
    SCOPED_TRACE(c.km_h);
    speed.reset();
    const double v = c.km_h / 3.6;
    const SpeedCommand command = speed.step(v, -c.deceleration, v, 10.0, 0.01);
    const double wanted = amps(speed.road_load(v) - mass * c.deceleration);
    EXPECT_NEAR(command.armature_current, wanted * c.regenerated_share, 1e-9);
    EXPECT_NEAR(command.brake_torque, -wanted * (1.0 - c.regenerated_share) * magnetics.motor_constant(10.0), 1e-9);
  }
  // Beyond the current range the brake takes the excess.
  speed.reset();
  const double v = 30.0 / 3.6;
  const SpeedCommand hard = speed.step(v, -8.0, v, 10.0, 0.01);
  EXPECT_EQ(hard.armature_current, -100.0);
  const double wanted = amps(speed.road_load(v) - mass * 8.0);
  EXPECT_NEAR(hard.brake_torque, (-100.0 - wanted) * magnetics.motor_constant(10.0), 1e-9);
}

}  // namespace
}  // namespace plant
