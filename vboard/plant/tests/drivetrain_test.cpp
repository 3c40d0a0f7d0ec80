// The vehicle on the shaft: coast-down that stops at zero and stays, a load that
// holds the vehicle, a grade that rolls it back, and the road-load balance.
#include <gtest/gtest.h>

#include <cmath>

#include "drivetrain.hpp"

namespace plant {
namespace {

double run(const Drivetrain& d, double& omega, double torque, double seconds, MechanicalFlows& f, double step = 10e-6) {
  for (int n = 0; n < static_cast<int>(seconds / step); ++n) d.step(omega, torque, step, f);
  return omega;
}

TEST(Drivetrain, CoastsDownToStandstillAndStaysThere) {
  const PlantParameters p;
  Drivetrain d(p);
  double omega = 100.0;
  MechanicalFlows f;
  run(d, omega, 0.0, 60.0, f);
  EXPECT_EQ(omega, 0.0);
  // All kinetic energy went into friction and drag.
  EXPECT_NEAR(f.friction_work + f.aero_work, 0.5 * d.inertia() * 100.0 * 100.0, 1e-6 * 5000);
  run(d, omega, 0.0, 1.0, f);
  EXPECT_EQ(omega, 0.0);
}

TEST(Drivetrain, LoadTorqueAndGradeDecideWhetherTheVehicleMoves) {
  const PlantParameters p;
  const double arm = p.wheel_radius / p.gear_ratio;
  const double rolling = p.rolling_resistance * p.vehicle_mass * 9.81 * arm;
  struct Case {
    double grade_percent, load, torque;
    int direction;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.9 * rolling, 0},  // below the rolling resistance
      {0.0, 0.0, 1.5 * rolling, 1},
      {0.0, 2.0, 1.5 * rolling, 0},    // a brake load holds it
      {0.0, 0.0, -1.5 * rolling, -1},  // backwards
      {10.0, 0.0, 0.0, -1},            // rolls back down a steep grade
      {1.0, 0.0, 0.0, 0},              // a slight grade does not overcome rolling
  };
  for (const Case& c : cases) {
    Drivetrain d(p);
    d.set_grade_percent(c.grade_percent);
    d.set_load_torque(c.load);
    double omega = 0.0;
    MechanicalFlows f;
    run(d, omega, c.torque, 0.5, f);
    const int direction = omega > 0 ? 1 : (omega < 0 ? -1 : 0);
    EXPECT_EQ(direction, c.direction) << c.grade_percent << " % " << c.load << " N m " << c.torque;
  }
}

TEST(Drivetrain, SettlesWhereTheMotorTorqueMeetsTheRoadLoad) {
  const PlantParameters p;
  Drivetrain d(p);
  const double arm = p.wheel_radius / p.gear_ratio;
  const double torque = 3.0;
  double omega = 0.0;
  MechanicalFlows f;
  run(d, omega, torque, 600.0, f, 1e-3);  // settles over minutes
  const double v = omega * arm;
  const double road = (p.rolling_resistance * p.vehicle_mass * 9.81 + 0.5 * p.air_density * p.drag_area * v * v) * arm +
                      p.motor_viscous_friction * omega;
  EXPECT_NEAR(road, torque, 0.01 * torque);
}

}  // namespace
}  // namespace plant
