// The vehicle control unit's speed controller: the armature current reference
// that makes the vehicle follow a speed reference, and the mechanical brake
// torque for what regeneration cannot take.
//
//   F_ff = m_eq*a_ref + F_road(v_ref)              (feed-forward)
//   F_pi = m_eq*(Kp*e + Ki*integral(e)),  e = v_ref - v
//   T    = (F_ff + F_pi) * r/G,   i_ref = T / k(i_f)
// m_eq = m + J_m*(G/r)^2 is the vehicle's mass with the motor's inertia;
// F_road = C_rr*m*g + 0.5*rho*CdA*v^2 + B*v*(G/r)^2 is the level road load; k(i_f)
// is the motor constant at the field current the controller reports (frame 5),
// from the motor's magnetisation curve. Kp and Ki are per unit of m_eq, so the
// error dynamics are e'' + Kp e' + Ki e = 0 whatever the vehicle: the defaults
// (3 1/s, 2 1/s^2) place both poles at -1 and -2 rad/s, well below the 10-ms
// update and the current loop.
// The current is limited to the controller's reference range; a braking force
// beyond it, and all of it below `regeneration_fade` speeds (where the motor's
// back-EMF is too small to brake), goes to the mechanical brake. The integral
// stops while the current is at its motoring limit (no wind-up).
#pragma once

#include "field_magnetics.hpp"
#include "plant_parameters.hpp"

namespace plant {

struct SpeedControllerSettings {
  double kp = 3.0;                  // 1/s
  double ki = 2.0;                  // 1/s^2
  double current_limit = 100.0;     // A, both ways: the controller's reference range
  double regeneration_fade = 3.0;   // km/h: below, regeneration hands over to the brake
  double regeneration_floor = 1.0;  // km/h: below, the brake alone
  double minimum_field = 1.0;       // A: the lowest field the controller weakens to
};

struct SpeedCommand {
  double armature_current = 0.0;  // A, the reference for frame 0
  double brake_torque = 0.0;      // N m at the motor shaft, opposing the motion
  double feed_forward = 0.0;      // N, the feed-forward force
  double correction = 0.0;        // N, the PI force
};

class SpeedController {
 public:
  SpeedController(const PlantParameters& vehicle, const SpeedControllerSettings& settings = {});

  // One step of `dt` seconds: reference speed (m/s) and acceleration (m/s^2),
  // measured speed (m/s), the field current the controller reports (A).
  SpeedCommand step(double reference, double acceleration, double speed, double field_current, double dt);
  void reset() { integral_ = 0.0; }

  double equivalent_mass() const { return equivalent_mass_; }
  double road_load(double speed) const;  // N on the level, at `speed` (m/s) > 0

 private:
  SpeedControllerSettings settings_;
  FieldMagnetics magnetics_;
  double lever_arm_;        // r/G
  double equivalent_mass_;  // kg
  double rolling_force_;    // N
  double drag_factor_;      // N/(m/s)^2
  double viscous_force_;    // N/(m/s)
  double integral_ = 0.0;   // m/s (of Ki * integral of e)
};

}  // namespace plant
