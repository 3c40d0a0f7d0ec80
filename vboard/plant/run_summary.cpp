/*
 * Formats the closing report of a run from the port's extremes, the plant's energy ledger, the
 * pulse widths and the judge's summary. It only reads the port, so it can be called at any point
 * of a run. Start values that no measurement has replaced yet are kept out of the text by
 * sentinels and minimums. The comparison with the ratings is gathered as numbers first and turned
 * into text separately, so the numbers can be used on their own.
 */
#include "run_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plant {

namespace {

std::string nanoseconds(double cycles) {
  // `none` is the start value of the shortest widths, so it means that no such pulse or gap was
  // measured. Otherwise 25.6 cycles at 64 MHz print as 400 ns.
  if (cycles >= PulseWidths::none) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ns", cycles * 1e9 / static_cast<double>(vb::kCoreHz));
  return text;
}

std::string pulses_line(const PlantPortAdapter& port) {
  const PulseWidths& w = port.pulse_widths();
  const PlantParameters& p = port.plant().parameters();
  char line[320];
  std::snprintf(line, sizeof line,
                "pulses           armature shortest pulse %s, gap %s (the switches need %.0f ns); field %u "
                "shorter than the drivers' %.0f-ns dead time (swallowed), shortest %s\n",
                nanoseconds(w.armature_shortest_pulse()).c_str(), nanoseconds(w.armature_shortest_gap()).c_str(),
                (p.switch_on_delay + p.switch_off_time) * 1e9, w.field_swallowed(), p.field_driver_dead_time * 1e9,
                nanoseconds(w.field_shortest()).c_str());
  return line;
}

}  // namespace

std::string run_summary(const PlantPortAdapter& port, const std::string& trace_path, unsigned power_resets) {
  const Plant& plant = port.plant();
  const RunExtremes& x = port.extremes();
  const EnergyLedger e = plant.energy();
  const double rpm = 60.0 / (2.0 * M_PI);
  // Motor speed over gear ratio is wheel speed; times the radius it is m/s, and 3.6 makes it km/h.
  // A 0.2-m wheel behind a ratio of 10 gives 0.072, so 300 rad/s are 21.6 km/h.
  const double km_h = 3.6 * plant.parameters().wheel_radius / plant.parameters().gear_ratio;
  // Both directions are added, so that energy recovered does not shrink the base of the balance
  // error: 100 kJ out, 20 kJ in and an imbalance of 0.12 kJ give 0.1 %. It is zero until energy
  // has flowed, which the division below guards against.
  const double throughput = e.battery_out + e.battery_in;
  // The battery's loss has its own figure in the same line and is taken out here so that it does
  // not appear twice.
  const double stage_losses = e.electrical_losses() - e.battery_loss;
  char text[1024];
  std::snprintf(text, sizeof text,
                "\n--- drive summary after %.3f s ---\n"
                "top speed        %.1f rad/s, %.0f rpm, %.1f km/h forwards; %.1f km/h backwards\n"
                "peak currents    armature %+.1f A and %+.1f A, field %+.2f A\n"
                "battery          %.2f kJ out, %.2f kJ back in at its terminals (%.2f Wh net)\n"
                "losses           %.2f kJ in the battery, %.2f kJ in the motor and power stages\n"
                "to the vehicle   %.2f kJ (road load, friction, kinetic energy); energy balance error %.4f %%\n",
                plant.time(), x.top_speed, x.top_speed * rpm, x.top_speed * km_h, std::fabs(x.top_reverse_speed) * km_h,
                x.peak_armature, x.peak_regenerating, x.peak_field, e.battery_out * 1e-3, e.battery_in * 1e-3,
                (e.battery_out - e.battery_in) / 3600.0, e.battery_loss * 1e-3, stage_losses * 1e-3,
                e.mechanical() * 1e-3, throughput > 0.0 ? 100.0 * std::fabs(e.imbalance()) / throughput : 0.0);
  std::string summary = text;
  if (plant.parameters().link_capacitance > 0.0) {
    char line[256];
    // Before the first piece the lowest bus voltage is still 1e9, and the minimum then shows the
    // peak's start value of 0 instead.
    std::snprintf(line, sizeof line,
                  "dc link          capacitor ripple current %.1f A r.m.s., peak %.1f A; voltage %.1f to %.1f V\n",
                  plant.link_ripple_current(), plant.peak_link_capacitor_current(),
                  std::min(x.lowest_bus_voltage, x.peak_bus_voltage), x.peak_bus_voltage);
    summary += line;
  }
  {
    char line[256];
    // The present supply replaces the start value of 1e9 if the port has not advanced yet.
    std::snprintf(line, sizeof line, "supply           VDD lowest %.2f V; %u brown-out reset%s\n",
                  std::min(x.lowest_supply_voltage, plant.supply_voltage()), power_resets,
                  power_resets == 1 ? "" : "s");
    summary += line;
  }
  summary += pulses_line(port);
  summary += worst_vs_rating_line(worst_vs_rating(port));
  summary += "hazards          " + port.judge().summary() + "\n";
  if (!trace_path.empty()) summary += "trace            " + trace_path + "\n";
  return summary;
}

WorstVsRating worst_vs_rating(const PlantPortAdapter& port) {
  const RunExtremes& x = port.extremes();
  const PlantParameters& p = port.plant().parameters();
  WorstVsRating w;
  // The reverse extremes are stored as zero or negative, so negating them gives magnitudes: 180 A
  // motoring and -220 A regenerating make a worst case of 220 A.
  w.armature = std::max(x.peak_armature, -x.peak_regenerating);
  w.armature_rating = p.max_armature_current;
  w.field = std::fabs(x.peak_field);
  w.field_rating = p.max_field_current;
  w.bus = x.peak_bus_voltage;
  w.bus_rating = p.max_bus_voltage;
  w.speed = std::max(x.top_speed, -x.top_reverse_speed);
  w.speed_rating = p.max_motor_speed;
  for (unsigned part = 0; part < thermal_parts; ++part) {
    w.temperature[part] = port.plant().thermal(static_cast<ThermalPart>(part)).peak();
    w.temperature_rating[part] = port.plant().max_temperature(static_cast<ThermalPart>(part));
  }
  return w;
}

std::string worst_vs_rating_line(const WorstVsRating& w) {
  char line[256];
  std::snprintf(line, sizeof line,
                "worst vs rating  armature %.1f A of %.0f A, field %.2f A of %.1f A, bus %.1f V of %.1f V, "
                "speed %.1f rad/s of %.0f rad/s\n",
                w.armature, w.armature_rating, w.field, w.field_rating, w.bus, w.bus_rating, w.speed, w.speed_rating);
  char temperatures[256];
  // Indexes 0 to 3 are printed as armature, field, high side and low side, so this text must
  // follow the order of ThermalPart. The single limit shown for the two chopper sides is that of
  // index 2.
  std::snprintf(temperatures, sizeof temperatures,
                "temperatures     peak armature %.1f of %.0f degC, field %.1f of %.0f degC, chopper high side %.1f "
                "and low side %.1f of %.0f degC\n",
                w.temperature[0], w.temperature_rating[0], w.temperature[1], w.temperature_rating[1], w.temperature[2],
                w.temperature[3], w.temperature_rating[2]);
  return std::string(line) + temperatures;
}

}  // namespace plant
