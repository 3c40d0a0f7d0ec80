/*
 * Turns text into the numeric settings of the simulated drive, checks them and writes them back as
 * text. One table ties each name to a struct member, its unit, meaning and range; the setter and
 * the printer both walk it, so a new row is at once settable and printed. A file goes line by line
 * through apply_assignment to set_parameter, which judges one value on its own. Rules that join
 * several values live in validate, which no setter calls: the caller runs it once everything is
 * set. Failures return false with a message in error, which success leaves untouched.
 */
#include "plant_parameters.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plant {

namespace {

using P = PlantParameters;

// The position of a word is the value stored in the member, so the order must match GatePull:
// "down" is 0, "none" is 1. The null pointer ends the search in set_parameter; without it the loop
// would run off the array.
const char* const gate_pull_choices[] = {"down", "none", nullptr};

// Each parameter's range holds every drive this model describes, by orders of
// magnitude beyond this one, and keeps out magnitudes that are no physics (a
// 1e20-V battery, whose states leave what a double holds). Zero stays in where
// an ideal part is a model (a 0-ohm switch), and with it tiny values: what still
// overflows, the judge reports as non-finite.
// Temperatures: above -200 degC the windings' resistance (0.393 %/K, zero at
// -234.5 degC) stays positive; below 1000 degC the copper is solid.
constexpr double kColdest = -200.0;  // degC
constexpr double kHottest = 1000.0;  // degC
// The seed becomes the generator's 64-bit state (validate() asks for a whole number below 2^64).
constexpr double kLargestSeed = 18446744073709551615.0;

// Formats the bounds for messages and for describe. %g gives at most six significant digits, so
// the longest result, such as -1.23457e+308, fits the buffer with room to spare.
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The carriage return counts as blank, so files with CRLF line ends parse like those with LF. Text
// of blanks alone returns early, because npos is no valid start for substr; otherwise last - first
// + 1 keeps both end characters: "  48 " has first 2 and last 3, giving "48".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Row order is the order of describe's output. The bounds are those of a single value, both ends
// included; a 0 here may still be refused by validate, as for battery_voltage.
const std::vector<ParameterInfo>& parameter_table() {
  // Built at the first call and kept until the program ends, so the returned reference stays valid
  // and callers may hold pointers to its rows.
  static const std::vector<ParameterInfo> table = {
      {"battery_voltage", "V", "battery open-circuit voltage", &P::battery_voltage, 0, 1000},
      {"battery_resistance", "ohm", "battery internal resistance", &P::battery_resistance, 0, 10},
      {"link_capacitance", "F", "DC link capacitor across the stages' bus (0: none)", &P::link_capacitance, 0, 10},
      {"link_esr", "ohm", "series resistance of the DC link capacitor", &P::link_esr, 0, 10},
      {"supply_voltage", "V", "controller supply (VDD) from its regulator on the bus", &P::supply_voltage, 0, 3.6},
      {"supply_dropout", "V", "the supply regulator's dropout: VDD is the bus less this below 3.3 V + dropout",
       &P::supply_dropout, 0, 100},
      {"switch_resistance", "ohm", "on-resistance of each armature chopper switch", &P::switch_resistance, 0, 10},
      {"diode_drop", "V", "forward drop of the chopper's freewheel diodes", &P::diode_drop, 0, 10},
      {"switch_on_delay", "s", "gate rising edge to conduction, every power switch with its driver",
       &P::switch_on_delay, 0, 1e-3},
      {"switch_off_time", "s", "gate falling edge to the end of conduction, every power switch", &P::switch_off_time, 0,
       1e-3},
      {"field_driver_dead_time", "s", "field bridge drivers: dead time before a leg's gate rises",
       &P::field_driver_dead_time, 0, 1e-3},
      {"gate_pull", "down|none", "undriven gate line: held off by pull-downs, or undefined", &P::gate_pull, 0, 1,
       gate_pull_choices},
      {"max_armature_current", "A", "rating: peak armature current, either direction", &P::max_armature_current, 0,
       1e5},
      {"max_field_current", "A", "rating: peak field current, either direction", &P::max_field_current, 0, 1e4},
      {"max_bus_voltage", "V", "rating: highest bus voltage of the power stages", &P::max_bus_voltage, 0, 1e4},
      {"max_motor_speed", "rad/s", "rating: highest motor speed, either direction", &P::max_motor_speed, 0, 1e4},
      {"ambient_temperature", "degC", "ambient of the motor and the power stage", &P::ambient_temperature, kColdest,
       kHottest},
      {"armature_initial_temperature", "degC", "armature winding's temperature at the start",
       &P::armature_initial_temperature, kColdest, kHottest},
      {"field_initial_temperature", "degC", "field winding's temperature at the start", &P::field_initial_temperature,
       kColdest, kHottest},
      {"armature_continuous_current", "A", "thermal rating: armature current for ever", &P::armature_continuous_current,
       0, 1e5},
      {"armature_short_time_current", "A", "thermal rating: armature current for armature_short_time from cold",
       &P::armature_short_time_current, 0, 1e5},
      {"armature_short_time", "s", "thermal rating: how long the short-time armature current lasts",
       &P::armature_short_time, 0, 1e5},
      {"armature_max_temperature", "degC", "rating: armature winding's temperature limit", &P::armature_max_temperature,
       kColdest, kHottest},
      {"field_continuous_current", "A", "thermal rating: field current for ever", &P::field_continuous_current, 0, 1e4},
      {"field_short_time_current", "A", "thermal rating: field current for field_short_time from cold",
       &P::field_short_time_current, 0, 1e4},
      {"field_short_time", "s", "thermal rating: how long the short-time field current lasts", &P::field_short_time, 0,
       1e5},
      {"field_max_temperature", "degC", "rating: field winding's temperature limit", &P::field_max_temperature,
       kColdest, kHottest},
      {"switch_continuous_current", "A", "thermal rating: current for ever through one side of the chopper",
       &P::switch_continuous_current, 0, 1e5},
      {"switch_short_time_current", "A", "thermal rating: current through one side for switch_short_time from cold",
       &P::switch_short_time_current, 0, 1e5},
      {"switch_short_time", "s", "thermal rating: how long the short-time switch current lasts", &P::switch_short_time,
       0, 1e5},
      {"switch_max_temperature", "degC", "rating: temperature limit of each side of the chopper",
       &P::switch_max_temperature, kColdest, kHottest},
      {"armature_resistance", "ohm", "armature winding and brush resistance (at 20 degC)", &P::armature_resistance, 0,
       100},
      {"armature_inductance", "H", "armature inductance", &P::armature_inductance, 0, 10},
      {"field_resistance", "ohm", "field winding resistance (at 20 degC)", &P::field_resistance, 0, 1000},
      {"field_switch_resistance", "ohm", "on-resistance of each field bridge switch", &P::field_switch_resistance, 0,
       10},
      {"field_inductance", "H", "unsaturated incremental field inductance (at 0 A)", &P::field_inductance, 0, 100},
      {"field_leakage_inductance", "H", "field inductance that does not saturate", &P::field_leakage_inductance, 0,
       100},
      {"field_saturation_current", "A", "knee of the magnetisation curve (tanh scale)", &P::field_saturation_current, 0,
       1e4},
      {"motor_constant", "V s/rad", "back-EMF and torque constant at the rated field current", &P::motor_constant, 0,
       100},
      {"rated_field_current", "A", "field current at which motor_constant holds", &P::rated_field_current, 0, 1e4},
      {"motor_inertia", "kg m^2", "rotor and gearbox inertia at the motor shaft", &P::motor_inertia, 0, 1000},
      {"motor_viscous_friction", "N m s/rad", "viscous friction at the motor shaft", &P::motor_viscous_friction, 0,
       100},
      {"vehicle_mass", "kg", "vehicle mass with driver", &P::vehicle_mass, 0, 1e6},
      {"wheel_radius", "m", "driven wheel radius", &P::wheel_radius, 0, 10},
      {"gear_ratio", "1", "motor speed over wheel speed", &P::gear_ratio, 0, 1000},
      {"rolling_resistance", "1", "rolling resistance coefficient", &P::rolling_resistance, 0, 1},
      {"drag_area", "m^2", "aerodynamic drag coefficient times frontal area", &P::drag_area, 0, 100},
      {"air_density", "kg/m^3", "air density", &P::air_density, 0, 10},
      {"initial_speed", "rad/s", "motor speed at the start of the run", &P::initial_speed, -1e4, 1e4},
      {"adc_reference", "V", "ADC full-scale voltage", &P::adc_reference, 0, 3.6},
      {"sensor_noise", "counts", "standard deviation of the current sensors' noise (0: none)", &P::sensor_noise, 0,
       4096},
      {"noise_seed", "1", "seed of the sensor noise generator (integer)", &P::noise_seed, 0, kLargestSeed},
      {"armature_sensor_offset", "A", "armature current sensor: reads this much above the current",
       &P::armature_sensor_offset, -1000, 1000},
      {"armature_sensor_gain_error", "1", "armature current sensor: relative gain error (0.02 reads 2 % high)",
       &P::armature_sensor_gain_error, -1, 1},
      {"field_sensor_offset", "A", "field current sensor: reads this much above the current", &P::field_sensor_offset,
       -100, 100},
      {"field_sensor_gain_error", "1", "field current sensor: relative gain error", &P::field_sensor_gain_error, -1, 1},
      {"max_step", "s", "longest integration step of the slow states", &P::max_step, 0, 0.01},
  };
  return table;
}

// Finds the row by exact, case-sensitive name and writes through its member pointer. The write
// comes after every check, so a failed call leaves parameters as they were.
bool set_parameter(PlantParameters& parameters, const std::string& name, const std::string& value, std::string& error) {
  for (const auto& info : parameter_table()) {
    if (name != info.name) continue;
    const std::string text = trim(value);
    if (info.choices != nullptr) {
      // Words must match whole: "none" stores 1, while "1" or "None" is refused.
      for (int index = 0; info.choices[index] != nullptr; ++index) {
        if (text == info.choices[index]) {
          parameters.*info.member = index;
          return true;
        }
      }
      // The unit column of a choice row holds the list of its words, so the message reads
      // "expected down|none".
      error = "parameter " + name + ": expected " + info.unit + ", got '" + value + "'";
      return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would make a good number look bad.
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    // The empty test is needed because strtod on "" stops at the terminator and returns 0, which
    // would otherwise pass as a number. The end test refuses trailing text such as "48 V", and
    // isfinite refuses the "inf" and "nan" that strtod accepts.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(number)) {
      error = "parameter " + name + ": not a number: '" + value + "'";
      return false;
    }
    // Both bounds are allowed values. For battery_voltage, 1000 passes and 1200 gives "parameter
    // battery_voltage: 1200 is outside 0 to 1000 V".
    if (!(number >= info.low && number <= info.high)) {
      // The table writes "1" for a dimensionless quantity; printed as a unit it would turn "0 to
      // 1" into "0 to 1 1".
      const std::string unit = std::string(info.unit) == "1" ? "" : std::string(" ") + info.unit;
      error = "parameter " + name + ": " + text + " is outside " + number_text(info.low) + " to " +
              number_text(info.high) + unit;
      return false;
    }
    parameters.*info.member = number;
    return true;
  }
  error = "unknown parameter '" + name + "'";
  return false;
}

// Splits at the first '='. Any further one stays in the value, so "max_step=1=2" fails as not a
// number. The name is trimmed here since set_parameter compares it exactly; the value is trimmed
// there.
bool apply_assignment(PlantParameters& parameters, const std::string& assignment, std::string& error) {
  const auto equals = assignment.find('=');
  if (equals == std::string::npos) {
    error = "expected name=value, got '" + assignment + "'";
    return false;
  }
  return set_parameter(parameters, trim(assignment.substr(0, equals)), assignment.substr(equals + 1), error);
}

// Applies lines in order onto what parameters already holds: names not in the file keep their
// values, and a repeated name takes its last one. Reading stops at the first bad line, with the
// assignments before it already made.
bool load_parameter_file(PlantParameters& parameters, const std::string& path, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot open parameter file " + path;
    return false;
  }
  std::string line;
  // Counts blank and comment lines too, so the number in a message is the line's place in the
  // file.
  for (int number = 1; std::getline(file, line); ++number) {
    // The comment goes before the blank test, so a line holding just a comment is skipped instead
    // of failing for want of '='.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (trim(line).empty()) continue;
    if (!apply_assignment(parameters, line, error)) {
      // Puts the place in front of the setter's message, as in "drive.txt:3: unknown parameter
      // 'x'".
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

// Run this after the last assignment, not between them: raising armature_continuous_current to 320
// before armature_short_time_current, still 300, is a passing state that would be refused. It
// stops at the first rule broken. Some rules repeat the table's bounds, because a struct can also
// be filled without set_parameter.
bool validate(const PlantParameters& p, std::string& error) {
  struct Check {
    double value;
    const char* name;
  };
  // The table lets these be zero; here they may not be.
  const Check positive[] = {
      {p.max_armature_current, "max_armature_current"},
      {p.max_field_current, "max_field_current"},
      {p.max_bus_voltage, "max_bus_voltage"},
      {p.max_motor_speed, "max_motor_speed"},
      {p.battery_voltage, "battery_voltage"},
      {p.armature_resistance, "armature_resistance"},
      {p.armature_inductance, "armature_inductance"},
      {p.field_resistance, "field_resistance"},
      {p.field_inductance, "field_inductance"},
      {p.field_saturation_current, "field_saturation_current"},
      {p.rated_field_current, "rated_field_current"},
      {p.motor_inertia, "motor_inertia"},
      {p.wheel_radius, "wheel_radius"},
      {p.gear_ratio, "gear_ratio"},
      {p.adc_reference, "adc_reference"},
      {p.max_step, "max_step"},
      {p.supply_voltage, "supply_voltage"},
  };
  for (const auto& check : positive) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(check.value > 0.0)) {
      error = std::string(check.name) + " must be positive";
      return false;
    }
  }
  // Zero passes for these: link_capacitance 0 means no capacitor, sensor_noise 0 no noise.
  const Check non_negative[] = {
      {p.battery_resistance, "battery_resistance"},
      {p.switch_resistance, "switch_resistance"},
      {p.link_capacitance, "link_capacitance"},
      {p.link_esr, "link_esr"},
      {p.supply_dropout, "supply_dropout"},
      {p.diode_drop, "diode_drop"},
      {p.field_switch_resistance, "field_switch_resistance"},
      {p.field_leakage_inductance, "field_leakage_inductance"},
      {p.motor_constant, "motor_constant"},
      {p.motor_viscous_friction, "motor_viscous_friction"},
      {p.vehicle_mass, "vehicle_mass"},
      {p.rolling_resistance, "rolling_resistance"},
      {p.drag_area, "drag_area"},
      {p.air_density, "air_density"},
      {p.sensor_noise, "sensor_noise"},
      {p.switch_on_delay, "switch_on_delay"},
      {p.switch_off_time, "switch_off_time"},
      {p.field_driver_dead_time, "field_driver_dead_time"},
  };
  for (const auto& check : non_negative) {
    if (check.value < 0.0) {
      error = std::string(check.name) + " must not be negative";
      return false;
    }
  }
  // The seed becomes the generator's 64-bit state.
  if (!(p.noise_seed >= 0.0 && p.noise_seed < 18446744073709551616.0 && p.noise_seed == std::floor(p.noise_seed))) {
    // The table's upper bound, 2^64 - 1, has no exact double and rounds to 2^64, so set_parameter
    // accepts 2^64 itself; the strict comparison above is what refuses it.
    error = "noise_seed must be a whole number from 0 to 2^64 - 1";
    return false;
  }
  for (const auto& check : {Check{p.armature_sensor_gain_error, "armature_sensor_gain_error"},
                            Check{p.field_sensor_gain_error, "field_sensor_gain_error"}}) {
    // A sensor reads (1 + gain error) x current + offset, so at -1, which the table admits, the
    // current drops out and the offset alone remains.
    if (!(check.value > -1.0)) {
      error = std::string(check.name) + " must be above -1 (a sensor that still reads the current)";
      return false;
    }
  }
  // The part's name also builds the parameter names in the messages, so it must equal their prefix
  // in the table.
  struct Thermal {
    double continuous, short_time_current, short_time, max_temperature;
    const char* part;
  };
  for (const Thermal& t : {Thermal{p.armature_continuous_current, p.armature_short_time_current, p.armature_short_time,
                                   p.armature_max_temperature, "armature"},
                           Thermal{p.field_continuous_current, p.field_short_time_current, p.field_short_time,
                                   p.field_max_temperature, "field"},
                           Thermal{p.switch_continuous_current, p.switch_short_time_current, p.switch_short_time,
                                   p.switch_max_temperature, "switch"}}) {
    // The short-time current must be the larger: a first-order model reaches its limit in a finite
    // time just above the continuous current. The defaults for the armature pass with 0 < 110 <
    // 300 A and 60 s.
    if (!(t.continuous > 0.0 && t.short_time_current > t.continuous && t.short_time > 0.0)) {
      error = std::string(t.part) + "'s thermal rating needs 0 < " + t.part + "_continuous_current < " + t.part +
              "_short_time_current and a positive " + t.part + "_short_time";
      return false;
    }
    // The ratings are taken from ambient, so a limit at or below it would leave no temperature
    // rise for any current.
    if (!(t.max_temperature > p.ambient_temperature)) {
      error = std::string(t.part) + "_max_temperature must lie above ambient_temperature";
      return false;
    }
  }
  // With both at zero the switches lose no power at any current, and their current ratings could
  // not be turned into heating.
  if (!(p.switch_resistance > 0.0 || p.diode_drop > 0.0)) {
    error = "the switches' thermal model needs switch_resistance or diode_drop above zero";
    return false;
  }
  if (p.supply_voltage > 3.6) {
    error = "supply_voltage must not exceed the chip's 3.6 V";
    return false;
  }
  // An ideal source straight across an ideal capacitor has a zero time constant and unbounded
  // charging current. The defaults give (0.040 + 0.003) ohm x 6.8 mF, about 0.29 ms.
  if (p.link_capacitance > 0.0 && !(p.battery_resistance + p.link_esr > 0.0)) {
    error = "a link capacitor needs battery_resistance or link_esr above zero";
    return false;
  }
  // The leakage is a part of the unsaturated inductance, and the rest is what saturates: 0.060 -
  // 0.006 = 0.054 H by default. A larger leakage would make that rest negative; equality leaves it
  // at zero.
  if (p.field_leakage_inductance > p.field_inductance) {
    error = "field_leakage_inductance must not exceed field_inductance";
    return false;
  }
  return true;
}

// Unit, meaning and range follow a '#', so load_parameter_file skips them when it reads this text
// back.
std::string describe(const PlantParameters& parameters) {
  std::ostringstream out;
  for (const auto& info : parameter_table()) {
    // A row must fit in 199 characters: snprintf would cut a longer one and lose its newline, and
    // the next parameter would then vanish into this one's comment.
    char line[200];
    // Writes the word and not its index, since the word is what set_parameter accepts. The member
    // is used as an index unchecked, so it must hold the position of one of the words, as
    // set_parameter stores it.
    if (info.choices != nullptr) {
      std::snprintf(line, sizeof line, "%-28s = %-12s # %s, %s\n", info.name,
                    info.choices[static_cast<int>(parameters.*info.member)], info.unit, info.meaning);
    } else {
      std::snprintf(line, sizeof line, "%-28s = %-12.6g # %s, %s; %s to %s\n", info.name, parameters.*info.member,
                    info.unit, info.meaning, number_text(info.low).c_str(), number_text(info.high).c_str());
    }
    out << line;
  }
  return out.str();
}

}  // namespace plant
