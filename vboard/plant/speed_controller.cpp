/*
 * Turns a speed reference into an armature current and, when braking, a mechanical torque for what
 * that current does not cover. The constructor reduces the vehicle to constants; step sums forces,
 * converts them to amps and splits them. Only the integral carries over between steps, so reset
 * clears all history.
 */
#include "speed_controller.hpp"

#include <algorithm>
#include <cmath>

namespace plant {

namespace {
constexpr double gravity = 9.81;  // m/s^2
}

SpeedController::SpeedController(const PlantParameters& p, const SpeedControllerSettings& settings)
    : settings_(settings),
      magnetics_(p),
      lever_arm_(p.wheel_radius / p.gear_ratio),
      equivalent_mass_(p.vehicle_mass + p.motor_inertia / (lever_arm_ * lever_arm_)),
      rolling_force_(p.rolling_resistance * p.vehicle_mass * gravity),
      drag_factor_(0.5 * p.air_density * p.drag_area),
      viscous_force_(p.motor_viscous_friction / (lever_arm_ * lever_arm_)) {}

double SpeedController::road_load(double speed) const {
  return rolling_force_ + drag_factor_ * speed * speed + viscous_force_ * speed;
}

SpeedCommand SpeedController::step(double reference, double acceleration, double speed, double field_current,
                                   double dt) {
  SpeedCommand command;
  const double error = reference - speed;
  // At a zero reference the road load is left out, so that a stopped vehicle is not pushed
  // forward.
  command.feed_forward = equivalent_mass_ * acceleration + (reference > 0.0 ? road_load(reference) : 0.0);
  // The floor on the field keeps the divisor below from vanishing with the field current.
  const double k = magnetics_.motor_constant(std::max(std::fabs(field_current), settings_.minimum_field));
  const double limit = settings_.current_limit;

  const double force = command.feed_forward + equivalent_mass_ * (settings_.kp * error + integral_);
  const double wanted = force * lever_arm_ / k;  // A
  const bool at_motoring_limit = wanted >= limit && error > 0.0;
  // Updated after use, so it acts from the next step. At the limit a negative error still
  // integrates and unwinds the sum.
  if (!at_motoring_limit) integral_ += settings_.ki * error * dt;
  command.correction = force - command.feed_forward;

  if (wanted >= 0.0) {
    command.armature_current = std::min(wanted, limit);
    return command;
  }
  // Braking: regeneration as far as the speed and the current range allow.
  const double km_h = speed * 3.6;
  // With the default settings 2 km/h gives 0.5: a wanted -40 A becomes -20 A, and the brake takes
  // 20 A * k.
  const double share = std::clamp(
      (km_h - settings_.regeneration_floor) / (settings_.regeneration_fade - settings_.regeneration_floor), 0.0, 1.0);
  command.armature_current = std::max(wanted * share, -limit);
  command.brake_torque = (command.armature_current - wanted) * k;
  return command;
}

}  // namespace plant
