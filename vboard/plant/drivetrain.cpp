#include "drivetrain.hpp"

#include <cmath>

namespace plant {

namespace {
constexpr double gravity = 9.81;  // m/s^2
}

Drivetrain::Drivetrain(const PlantParameters& p)
    : inertia_(p.motor_inertia + p.vehicle_mass * (p.wheel_radius / p.gear_ratio) * (p.wheel_radius / p.gear_ratio)),
      lever_arm_(p.wheel_radius / p.gear_ratio),
      viscous_(p.motor_viscous_friction),
      aero_factor_(0.5 * p.air_density * p.drag_area * lever_arm_ * lever_arm_ * lever_arm_),
      mass_(p.vehicle_mass),
      rolling_(p.rolling_resistance) {
  set_grade_percent(0.0);
}

void Drivetrain::set_grade_percent(double percent) {
  const double angle = std::atan(percent / 100.0);
  grade_torque_ = mass_ * gravity * std::sin(angle) * lever_arm_;
  rolling_torque_ = rolling_ * mass_ * gravity * std::cos(angle) * lever_arm_;
}

double Drivetrain::step(double& omega, double motor_torque, double duration, MechanicalFlows& flows) const {
  const double friction = rolling_torque_ + load_torque_;
  const double driving = motor_torque - grade_torque_;
  if (omega == 0.0 && std::fabs(driving) <= friction) return 0.0;  // held at standstill

  // Direction in which friction acts: against the motion, or against the
  // driving torque when starting from standstill.
  const double direction = omega != 0.0 ? (omega > 0.0 ? 1.0 : -1.0) : (driving > 0.0 ? 1.0 : -1.0);
  const double smooth = viscous_ * omega + aero_factor_ * omega * std::fabs(omega);
  const double acceleration = (driving - smooth - direction * friction) / inertia_;
  double next = omega + acceleration * duration;
  double moving_time = duration;
  if (omega != 0.0 && (next > 0.0) != (omega > 0.0)) {
    // Friction stops the shaft within the step: stop at zero, not beyond.
    moving_time = -omega / acceleration;
    next = 0.0;
  }
  // Work over the step at the mean speed, so kinetic energy and work agree:
  // J*(w1^2 - w0^2)/2 = sum of torques * (w0 + w1)/2 * t.
  const double travel = 0.5 * (omega + next) * moving_time;  // rad
  flows.friction_work += (viscous_ * omega) * travel + direction * friction * travel;
  flows.aero_work += aero_factor_ * omega * std::fabs(omega) * travel;
  flows.grade_work += grade_torque_ * travel;
  omega = next;
  return acceleration;
}

}  // namespace plant
