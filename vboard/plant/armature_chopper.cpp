/*
 * Advances the armature current through a chopper whose switches stay fixed over a step, in closed
 * form rather than by small increments. step asks conduction_path for the circuit the current
 * flows in, follow solves that first-order circuit until the time is up or a diode stops
 * conducting, and accumulate books the charge and squared current to the parts they passed.
 */
#include "armature_chopper.hpp"

#include "first_order.hpp"

namespace plant {

ArmatureChopper::ArmatureChopper(const PlantParameters& p)
    : inductance_(p.armature_inductance),
      resistance_(p.armature_resistance),
      switch_resistance_(p.switch_resistance),
      diode_drop_(p.diode_drop) {}

void ArmatureChopper::accumulate(const ChopperPath& path, double charge, double square, ArmatureFlows& flows) {
  flows.charge += charge;
  flows.square += square;
  if (path.on_bus) {
    flows.bus_charge += charge;
    flows.bus_square += square;
  }
  // The magnitude of the integral equals the integral of |i| only while the current keeps its
  // sign, which holds on diode paths because follow stops at zero.
  const double magnitude = charge < 0 ? -charge : charge;
  if (path.through_switch) flows.switch_square += square;
  if (path.through_diode) flows.diode_charge += magnitude;
  if (path.high_side && path.through_switch) flows.high_switch_square += square;
  if (path.high_side && path.through_diode) flows.high_diode_charge += magnitude;
}

bool ArmatureChopper::conduction_path(double current, bool motoring_on, bool regenerating_on, double emf,
                                      const LinkSource& bus, ChopperPath& path) const {
  const double r_bus = bus.resistance;
  // Tested before motoring_on so that with both switches on the armature sees the low switch.
  if (regenerating_on) {
    path = {-emf, resistance_ + switch_resistance_, -emf, resistance_ + switch_resistance_, false, true, false, false};
  } else if (motoring_on) {
    path = {bus.voltage - emf,
            resistance_ + r_bus + switch_resistance_,
            -emf,
            resistance_ + switch_resistance_,
            true,
            true,
            false,
            true};
  } else if (current > 0.0 || (current == 0.0 && emf < -diode_drop_)) {
    // From zero current the drive must be positive for this diode to start: an emf of -3 V with a
    // 1 V drop gives -1 + 3 = 2 V.
    path = {-diode_drop_ - emf, resistance_, -diode_drop_ - emf, resistance_, false, false, true, false};
  } else if (current < 0.0 || (current == 0.0 && emf > bus.voltage + diode_drop_)) {
    path = {
        bus.voltage + diode_drop_ - emf, resistance_ + r_bus, diode_drop_ - emf, resistance_, true, false, true, true};
  } else {
    return false;  // discontinuous conduction: the current stays at zero
  }
  return true;
}

double ArmatureChopper::follow(double& current, const ChopperPath& path, double duration, ArmatureFlows& flows) const {
  const double final_current = path.drive / path.resistance;
  const double tau = inductance_ / path.resistance;
  double length = duration;
  bool reaches_zero = false;
  // Only a diode blocks at zero; a switch carries the current on through a change of sign.
  if (path.through_diode) {
    const double crossing = first_order_zero_crossing(current, final_current, tau);
    if (crossing >= 0.0 && crossing < duration) {
      length = crossing;
      reaches_zero = true;
    }
  }
  const FirstOrderSegment segment = first_order_segment(current, final_current, tau, length, rises_.rise(length, tau));
  accumulate(path, segment.charge, segment.square, flows);
  // Exactly zero, since step and conduction_path compare the current with 0.0 and a rounding
  // remainder would select a diode again.
  current = reaches_zero ? 0.0 : segment.end_current;
  return length;
}

void ArmatureChopper::step(double& current, bool motoring_on, bool regenerating_on, double emf, const LinkSource& bus,
                           double duration, ArmatureFlows& flows) const {
  if (motoring_on && regenerating_on) {
    const double short_current = bus.voltage / (bus.resistance + 2.0 * switch_resistance_);
    flows.short_charge += short_current * duration;
    flows.short_square += short_current * short_current * duration;
    flows.short_time += duration;
  }

  double remaining = duration;
  // At most three pieces: conduction to zero, a blocked stretch, and conduction
  // in the other direction once the back-EMF leaves the blocking window.
  for (int piece = 0; piece < 3 && remaining > 0.0; ++piece) {
    ChopperPath path;
    if (!conduction_path(current, motoring_on, regenerating_on, emf, bus, path)) return;
    const double length = follow(current, path, remaining, flows);
    // Unless a diode ran out of current with time left, the step is complete.
    if (current != 0.0 || length == remaining) return;
    remaining -= length;
  }
}

}  // namespace plant
