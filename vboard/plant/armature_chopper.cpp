#include "armature_chopper.hpp"

#include "first_order.hpp"

namespace plant {

ArmatureChopper::ArmatureChopper(const PlantParameters& p)
    : inductance_(p.armature_inductance),
      resistance_(p.armature_resistance),
      switch_resistance_(p.switch_resistance),
      diode_drop_(p.diode_drop) {}

namespace {

// One conduction path of the chopper: L di/dt = drive - resistance * i.
struct Path {
  double drive;
  double resistance;
  bool on_bus;
  bool through_switch;
  bool through_diode;
  bool high_side;  // the motoring switch or the high diode
};

void accumulate(const Path& path, const FirstOrderSegment& segment, ArmatureFlows& flows) {
  flows.charge += segment.charge;
  flows.square += segment.square;
  if (path.on_bus) {
    flows.bus_charge += segment.charge;
    flows.bus_square += segment.square;
  }
  const double magnitude = segment.charge < 0 ? -segment.charge : segment.charge;
  if (path.through_switch) flows.switch_square += segment.square;
  if (path.through_diode) flows.diode_charge += magnitude;
  if (path.high_side && path.through_switch) flows.high_switch_square += segment.square;
  if (path.high_side && path.through_diode) flows.high_diode_charge += magnitude;
}

}  // namespace

void ArmatureChopper::step(double& current, bool motoring_on, bool regenerating_on, double emf, const LinkSource& bus,
                           double duration, ArmatureFlows& flows) const {
  const double unloaded_bus_voltage = bus.voltage;
  const double r_bus = bus.resistance;
  if (motoring_on && regenerating_on) {
    const double short_current = unloaded_bus_voltage / (r_bus + 2.0 * switch_resistance_);
    flows.short_charge += short_current * duration;
    flows.short_time += duration;
  }

  double remaining = duration;
  // At most three pieces: conduction to zero, a blocked stretch, and conduction
  // in the other direction once the back-EMF leaves the blocking window.
  for (int piece = 0; piece < 3 && remaining > 0.0; ++piece) {
    Path path{};
    if (regenerating_on) {
      path = {-emf, resistance_ + switch_resistance_, false, true, false, false};
    } else if (motoring_on) {
      path = {unloaded_bus_voltage - emf, resistance_ + r_bus + switch_resistance_, true, true, false, true};
    } else if (current > 0.0 || (current == 0.0 && emf < -diode_drop_)) {
      path = {-diode_drop_ - emf, resistance_, false, false, true, false};
    } else if (current < 0.0 || (current == 0.0 && emf > unloaded_bus_voltage + diode_drop_)) {
      path = {unloaded_bus_voltage + diode_drop_ - emf, resistance_ + r_bus, true, false, true, true};
    } else {
      return;  // discontinuous conduction: the current stays at zero
    }

    const double final_current = path.drive / path.resistance;
    const double tau = inductance_ / path.resistance;
    double length = remaining;
    bool reaches_zero = false;
    if (path.through_diode) {
      const double crossing = first_order_zero_crossing(current, final_current, tau);
      if (crossing >= 0.0 && crossing < remaining) {
        length = crossing;
        reaches_zero = true;
      }
    }
    const FirstOrderSegment segment =
        first_order_segment(current, final_current, tau, length, rises_.rise(length, tau));
    accumulate(path, segment, flows);
    current = reaches_zero ? 0.0 : segment.end_current;
    remaining -= length;
    if (!reaches_zero) return;
  }
}

}  // namespace plant
