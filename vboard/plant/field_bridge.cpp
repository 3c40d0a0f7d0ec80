/*
 * Advances the field current over one step of constant bridge polarity as an exponential segment.
 * plan fixes the time constant and the rise from the expected bus, and finish applies them at the
 * bus voltage finally found, starting from the current stored in the plan. step does both at one
 * voltage.
 */
#include "field_bridge.hpp"

#include "first_order.hpp"

namespace plant {

FieldBridge::FieldBridge(const PlantParameters& p, const FieldMagnetics& magnetics)
    : magnetics_(magnetics),
      switch_resistance_(p.field_switch_resistance),
      circuit_resistance_(p.field_resistance + 2.0 * p.field_switch_resistance) {}

FieldBridge::Plan FieldBridge::plan(double current, double start_inductance, int polarity, const LinkSource& bus,
                                    double duration) const {
  const bool on_bus = polarity != 0;
  const double resistance = circuit_resistance_ + (on_bus ? bus.resistance : 0.0);
  const double drive = polarity * bus.voltage;
  const double slope = (drive - resistance * current) / start_inductance;
  // Half the step's predicted change is added first: 2 A falling at 100 A/s for 10 us is looked up
  // at 1.9995 A.
  const double inductance = magnetics_.incremental_inductance(current + 0.5 * slope * duration);
  const double tau = inductance / resistance;
  const double rise = rises_.rise(duration, tau);
  // The charge i_inf*T + (i0 - i_inf)*tau*rise with i_inf = s*V/R, times s (s*s = 1).
  const double charge_per_volt = on_bus ? (duration - tau * rise) / resistance : 0.0;
  // With V = 0 the current decays towards zero, which leaves s*i0*tau*rise as the charge at zero
  // volts; freewheeling makes both charge terms zero.
  return {current, tau, rise, resistance, duration, polarity, polarity * current * tau * rise, charge_per_volt};
}

void FieldBridge::finish(const Plan& plan, double& current, double bus_voltage, FieldFlows& flows) const {
  const FirstOrderSegment segment = first_order_segment(
      plan.start_current, plan.polarity * bus_voltage / plan.resistance, plan.tau, plan.duration, plan.rise);
  flows.square += segment.square;
  // Freewheeling current still heats the winding, so it counts in square but takes nothing from
  // the bus.
  if (plan.polarity != 0) {
    flows.bus_charge += plan.polarity * segment.charge;
    flows.bus_square += segment.square;
  }
  current = segment.end_current;
}

void FieldBridge::step(double& current, double start_inductance, int polarity, const LinkSource& bus, double duration,
                       FieldFlows& flows) const {
  finish(plan(current, start_inductance, polarity, bus, duration), current, bus.voltage, flows);
}

}  // namespace plant
