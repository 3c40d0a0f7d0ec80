#include "field_bridge.hpp"

#include "first_order.hpp"

namespace plant {

FieldBridge::FieldBridge(const PlantParameters& p, const FieldMagnetics& magnetics)
    : magnetics_(magnetics),
      switch_resistance_(p.field_switch_resistance),
      circuit_resistance_(p.field_resistance + 2.0 * p.field_switch_resistance) {}

void FieldBridge::step(double& current, double start_inductance, int polarity, const LinkSource& bus, double duration,
                       FieldFlows& flows) const {
  const bool on_bus = polarity != 0;
  const double resistance = circuit_resistance_ + (on_bus ? bus.resistance : 0.0);
  const double drive = polarity * bus.voltage;
  const double slope = (drive - resistance * current) / start_inductance;
  const double inductance = magnetics_.incremental_inductance(current + 0.5 * slope * duration);
  const double tau = inductance / resistance;
  const FirstOrderSegment segment =
      first_order_segment(current, drive / resistance, tau, duration, rises_.rise(duration, tau));
  flows.square += segment.square;
  if (on_bus) {
    flows.bus_charge += polarity * segment.charge;
    flows.bus_square += segment.square;
  }
  current = segment.end_current;
}

}  // namespace plant
