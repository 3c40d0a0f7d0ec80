// The motor shaft with the vehicle behind the gearbox, all referred to the
// motor shaft (omega in rad/s, positive forwards):
//   J_eq domega/dt = T_em - B*omega - T_aero - T_grade - T_friction
//   J_eq     = J_m + m*(r/G)^2
//   T_aero   = 0.5*rho*CdA*v*|v| * r/G,    v = omega*r/G
//   T_grade  = m*g*sin(theta) * r/G        (signed: uphill opposes forwards)
//   T_friction = (C_rr*m*g*cos(theta)) * r/G + T_load, opposing the motion;
//              at standstill it holds the shaft up to its size (no creeping
//              back and forth around zero).
// T_load is the extra load torque of the scenario (a brake, a towed load).
#pragma once

#include "plant_parameters.hpp"

namespace plant {

struct MechanicalFlows {
  double friction_work = 0.0;  // J, viscous, rolling and load friction
  double aero_work = 0.0;      // J
  double grade_work = 0.0;     // J, potential energy gained (negative downhill)
};

class Drivetrain {
 public:
  explicit Drivetrain(const PlantParameters& p);

  void set_load_torque(double newton_metres) { load_torque_ = newton_metres < 0 ? -newton_metres : newton_metres; }
  void set_grade_percent(double percent);

  double inertia() const { return inertia_; }
  double vehicle_speed(double omega) const { return omega * lever_arm_; }  // m/s

  // Advances omega over `duration` under the motor torque; returns the
  // acceleration used, which the caller may use to predict the next step.
  double step(double& omega, double motor_torque, double duration, MechanicalFlows& flows) const;

 private:
  double inertia_;
  double lever_arm_;  // r/G: metres of travel per radian of the motor
  double viscous_;
  double aero_factor_;  // T_aero = aero_factor * omega*|omega|
  double mass_;
  double rolling_;
  double grade_torque_ = 0.0;
  double rolling_torque_ = 0.0;
  double load_torque_ = 0.0;
};

}  // namespace plant
