#include "dc_link.hpp"

namespace plant {

DcLink::DcLink(const PlantParameters& p)
    : capacitance_(p.link_capacitance),
      esr_(p.link_esr),
      battery_resistance_(p.battery_resistance),
      voltage_(p.battery_voltage) {}

DcLink::Branches DcLink::branches(double midpoint, double battery_voltage, bool connected) const {
  if (!has_capacitor()) return {0.0, 1.0, 0.0};
  if (!connected) return {0.0, 0.0, 1.0};
  const double series = battery_resistance_ + esr_;
  return {(battery_voltage - midpoint) / series, esr_ / series, battery_resistance_ / series};
}

LinkSource DcLink::source(double midpoint, double battery_voltage, bool connected) const {
  if (!has_capacitor()) return {battery_voltage, battery_resistance_};
  if (!connected) return {midpoint, esr_};
  const double series = battery_resistance_ + esr_;
  return {(battery_voltage * esr_ + midpoint * battery_resistance_) / series, battery_resistance_ * esr_ / series};
}

double DcLink::midpoint(double battery_voltage, bool connected, double load_charge, double duration) const {
  if (!has_capacitor()) return voltage_;
  const double c2 = 2.0 * capacitance_;
  if (!connected) return voltage_ - load_charge / c2;
  const double series = battery_resistance_ + esr_;
  const double gamma = battery_resistance_ / series;
  return (voltage_ + (battery_voltage * duration / series - gamma * load_charge) / c2) /
         (1.0 + duration / (series * c2));
}

LinkFlows DcLink::finish_step(double midpoint, double battery_voltage, bool connected, double load_charge,
                              double load_square, double duration) {
  const Branches b = branches(midpoint, battery_voltage, connected);
  LinkFlows flows;
  flows.battery_charge = b.alpha * duration + b.beta * load_charge;
  flows.battery_loss = battery_resistance_ * (b.alpha * b.alpha * duration + 2.0 * b.alpha * b.beta * load_charge +
                                              b.beta * b.beta * load_square);
  if (!has_capacitor()) return flows;
  flows.capacitor_charge = b.alpha * duration - b.gamma * load_charge;
  flows.capacitor_square =
      b.alpha * b.alpha * duration - 2.0 * b.alpha * b.gamma * load_charge + b.gamma * b.gamma * load_square;
  flows.esr_loss = esr_ * flows.capacitor_square;
  flows.capacitor_energy = midpoint * flows.capacitor_charge;
  voltage_ += flows.capacitor_charge / capacitance_;
  return flows;
}

double DcLink::capacitor_current(double midpoint, double battery_voltage, bool connected, double load_current) const {
  const Branches b = branches(midpoint, battery_voltage, connected);
  return has_capacitor() ? b.alpha - b.gamma * load_current : 0.0;
}

}  // namespace plant
