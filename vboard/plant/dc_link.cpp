/*
 * Turns the capacitor's voltage, the battery's voltage and the connection state into the branch
 * currents and the source the stages see. These functions take the capacitor's voltage as an
 * argument and leave the stored one alone.
 */
#include "dc_link.hpp"

namespace plant {

DcLink::DcLink(const PlantParameters& p)
    : capacitance_(p.link_capacitance),
      esr_(p.link_esr),
      battery_resistance_(p.battery_resistance),
      voltage_(p.battery_voltage) {}

DcLink::Branches DcLink::branches(double capacitor_voltage, double battery_voltage, bool connected) const {
  // The two special cases return before the division. Without a capacitor the battery carries the
  // whole load (beta 1); disconnected, the capacitor does (gamma 1). With R_b 0.03 and ESR 0.01
  // ohm, beta is 0.25 and gamma 0.75.
  if (!has_capacitor()) return {0.0, 1.0, 0.0};
  if (!connected) return {0.0, 0.0, 1.0};
  const double series = battery_resistance_ + esr_;
  return {(battery_voltage - capacitor_voltage) / series, esr_ / series, battery_resistance_ / series};
}

LinkSource DcLink::source(double capacitor_voltage, double battery_voltage, bool connected) const {
  if (!has_capacitor()) return {battery_voltage, battery_resistance_};
  if (!connected) return {capacitor_voltage, esr_};
  const double series = battery_resistance_ + esr_;
  return {(battery_voltage * esr_ + capacitor_voltage * battery_resistance_) / series,
          battery_resistance_ * esr_ / series};
}

LinkFlows DcLink::battery_flows(double load_charge, double load_square) const {
  LinkFlows flows;
  flows.battery_charge = load_charge;
  flows.battery_loss = battery_resistance_ * load_square;
  return flows;
}

double DcLink::capacitor_current(double capacitor_voltage, double battery_voltage, bool connected,
                                 double load_current) const {
  const Branches b = branches(capacitor_voltage, battery_voltage, connected);
  return has_capacitor() ? b.alpha - b.gamma * load_current : 0.0;
}

}  // namespace plant
