/*
 * Registers the script commands that act on the drive model or judge it. Each command gets two
 * functions: a check that parses the arguments before the run and throws if they are bad, and an
 * action that looks up the wired model at its time in the run and parses any arguments again.
 * Check and action share the parsers below, so a spelling accepted by one is read the same way by
 * the other. A parser reports a bad argument by its index in a ScriptArgumentError, and a missing
 * one by a plain runtime_error. The three peak commands work on extremes the port adapter keeps
 * since the last mark.
 */
#include "plant_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../board_io.hpp"
#include "operator_inputs.hpp"

namespace plant {

namespace {

// Index 1 in the error is the first surplus argument; with no argument at all there is no index to
// point at, hence the other exception type. The result refers into `args` and is valid only as
// long as that vector.
const std::string& one_argument(const char* command, const std::vector<std::string>& args) {
  if (args.size() > 1) throw vb::ScriptArgumentError(1, std::string(command) + ": expected one argument");
  if (args.empty()) throw std::runtime_error(std::string(command) + ": expected one argument");
  return args[0];
}

// The pedal and lever are voltages on ADC pins: 0 V to the reference.
double pin_volts(const char* command, const std::optional<double>& volts, double reference, const char* expected) {
  // An empty optional means the text could not be read as a value at all, as opposed to a value
  // out of range below.
  if (!volts) throw vb::ScriptArgumentError(0, std::string(command) + ": expected " + expected);
  // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused as
  // well. The 1e-9 V margin keeps a full-scale value that rounding put just above the reference
  // from being rejected.
  if (!(*volts >= 0.0 && *volts <= reference + 1e-9)) {
    throw vb::ScriptArgumentError(0, std::string(command) + ": " + std::to_string(*volts) + " V is outside 0 to " +
                                         std::to_string(reference) + " V");
  }
  return *volts;
}

// The reference goes in twice: to convert a percentage to volts, and as the upper limit of the
// result.
double pedal_of(const std::vector<std::string>& args, double reference) {
  return pin_volts("pedal", pedal_volts(one_argument("pedal", args), reference), reference,
                   "volts or a percentage (0 to 100 %)");
}

// A lever letter becomes a voltage that depends on the reference, and then passes the same range
// test as a voltage typed directly.
double lever_of(const std::vector<std::string>& args, double reference) {
  return pin_volts("lever", lever_volts(one_argument("lever", args), reference), reference, "P, R, N, D or volts");
}

// Sets no limits on the number: a caller that needs a range has to test the result itself.
double number_of(const char* command, const std::vector<std::string>& args, const char* unit, const char* expected) {
  const auto value = number_with_unit(one_argument(command, args), unit);
  if (!value) throw vb::ScriptArgumentError(0, std::string(command) + ": expected " + expected);
  return *value;
}

// The reference of the model in this run, with any parameter changes, as opposed to the default
// one used before the run.
double reference_of(const PlantPortAdapter& port) { return port.plant().parameters().adc_reference; }

// Vehicle speed in km/h per rad/s at the motor shaft.
double km_h_per_rad_s(const PlantPortAdapter& port) {
  const PlantParameters& p = port.plant().parameters();
  // Motor speed divided by the gear ratio is wheel speed, times the radius is m/s, times 3.6 is
  // km/h. With a radius of 0.25 m and a ratio of 10 the factor is 0.09, so 100 rad/s is 9 km/h.
  return p.wheel_radius / p.gear_ratio * 3.6;
}

// `battery VOLTS`, `battery VOLTS ramp SECONDS` (s or ms), `battery disconnect`, `battery connect`.
struct BatteryCommand {
  // The two numbers below count only for `voltage`; a ramp time of 0 means a step.
  enum Kind { voltage, disconnect, connect } kind = voltage;
  double volts = 0.0;
  double ramp_seconds = 0.0;
};

// Parses without touching the model, so the check before the run can use it too. For example 60,
// ramp, 500ms gives 60 V and 0.5 s, while 60 alone leaves the ramp time at 0.
BatteryCommand battery_of(const std::vector<std::string>& args) {
  constexpr const char* usage = "battery: expected VOLTS, VOLTS ramp SECONDS, disconnect or connect";
  if (args.empty()) throw std::runtime_error(usage);
  BatteryCommand command;
  // The two words are tried before the number, since anything else in first place must be a
  // voltage.
  if (args[0] == "disconnect" || args[0] == "connect") {
    if (args.size() > 1) throw vb::ScriptArgumentError(1, std::string("battery ") + args[0] + ": no argument expected");
    command.kind = args[0] == "disconnect" ? BatteryCommand::disconnect : BatteryCommand::connect;
    return command;
  }
  const auto volts = number_with_unit(args[0], "V");
  if (!volts) throw vb::ScriptArgumentError(0, usage);
  if (*volts < 0.0) throw vb::ScriptArgumentError(0, "battery: the open-circuit voltage cannot be negative");
  command.volts = *volts;
  if (args.size() == 1) return command;
  if (args[1] != "ramp") throw vb::ScriptArgumentError(1, usage);
  // With the duration missing the error points at the word `ramp` (index 1), the last argument
  // there is; with too many it points at the first surplus one (index 3).
  if (args.size() != 3) throw vb::ScriptArgumentError(args.size() < 3 ? 1 : 3, "battery: ramp takes one duration");
  // Seconds are tried first and milliseconds only if that fails, so 500ms is read as 500 by the
  // second attempt and scaled to 0.5.
  auto seconds = number_with_unit(args[2], "s");
  if (!seconds) {
    seconds = number_with_unit(args[2], "ms");
    if (seconds) *seconds *= 1e-3;
  }
  // A ramp of 0 s is refused rather than taken as a step, which is written without `ramp`. The
  // negated comparison also refuses a NaN.
  if (!seconds || !(*seconds > 0.0)) throw vb::ScriptArgumentError(2, "battery: expected a ramp time above 0 s");
  command.ramp_seconds = *seconds;
  return command;
}

// `allow HAZARD[,HAZARD...]`: the names `--allow` takes.
std::vector<Hazard> hazards_of(const std::vector<std::string>& args) {
  // The whole list is parsed before the caller sees any of it, so one unknown name means that none
  // of the list is allowed.
  std::vector<Hazard> hazards;
  std::string error;
  if (!hazards_from_list(one_argument("allow", args), hazards, error)) {
    throw vb::ScriptArgumentError(0, "allow: " + error);
  }
  return hazards;
}

void apply_battery(Plant& plant, const BatteryCommand& command) {
  switch (command.kind) {
    case BatteryCommand::voltage:
      plant.set_battery_voltage(command.volts, command.ramp_seconds);
      break;
    case BatteryCommand::disconnect:
      // Depends on the model's parameters, which the check before the run does not look at: such a
      // script passes the check and stops here. Testing first gives a message in the script's
      // terms instead of the plant's std::logic_error.
      if (!(plant.parameters().link_capacitance > 0.0)) {
        throw std::runtime_error("battery disconnect: there is no link capacitor (link_capacitance 0)");
      }
      plant.set_battery_connected(false);
      break;
    case BatteryCommand::connect:
      plant.set_battery_connected(true);
      break;
  }
}

}  // namespace

// `port` and `wired` are copied into the stored functions and called only when a command is
// checked or run, so the commands can be registered before the model exists.
void add_plant_commands(vb::ScriptRunner& script, PortLookup port, WiredCheck wired) {
  // Checked before the run: the model must be wired and the argument valid
  // (voltages against the default reference; the run checks the real one).
  const auto check = [wired](const char* command, auto parse) {
    // The result of `parse` is discarded; only its exceptions matter. An empty `wired` skips the
    // first test.
    return [wired, command, parse](const std::vector<std::string>& args) {
      if (wired && !wired())
        throw std::runtime_error(std::string(command) + " needs the drive model (--plant, --param or --trace)");
      parse(args);
    };
  };
  const double default_reference = PlantParameters{}.adc_reference;
  script.add_command("pedal", "VOLTS | PERCENT%: throttle pedal voltage (PA4)",
                     check("pedal", [default_reference](const auto& args) { pedal_of(args, default_reference); }),
                     [port](vb::BoardIo&, const std::vector<std::string>& args) {
                       PlantPortAdapter& wired_port = port("pedal");
                       wired_port.drive_pedal(pedal_of(args, reference_of(wired_port)));
                     });
  script.add_command("lever", "P|R|N|D | VOLTS: gear lever voltage (PA3)",
                     check("lever", [default_reference](const auto& args) { lever_of(args, default_reference); }),
                     [port](vb::BoardIo&, const std::vector<std::string>& args) {
                       PlantPortAdapter& wired_port = port("lever");
                       wired_port.drive_lever(lever_of(args, reference_of(wired_port)));
                     });
  script.add_command("load", "NM: load torque at the motor shaft, opposing the motion (a brake)",
                     check("load", [](const auto& args) { number_of("load", args, "Nm", "a torque in N m"); }),
                     [port](vb::BoardIo&, const std::vector<std::string>& args) {
                       const double torque = number_of("load", args, "Nm", "a torque in N m");
                       port("load").plant().set_load_torque(torque);
                     });
  script.add_command("mark-peaks", ": the peaks that print-peaks and expect-peak see are measured from here on",
                     check("mark-peaks",
                           [](const auto& args) {
                             if (!args.empty()) throw vb::ScriptArgumentError(0, "mark-peaks: expected no argument");
                           }),
                     [port](vb::BoardIo& board, const std::vector<std::string>&) {
                       // The board's time is stored with the mark, for print-peaks to show as the
                       // start of its interval.
                       port("mark-peaks").mark_extremes(vb::seconds_from_cycles(board.now()));
                     });
  script.add_command(
      "print-peaks", ": the armature and field current, bus voltage and speed peaks since the mark (stderr)",
      check("print-peaks",
            [](const auto& args) {
              if (!args.empty()) throw vb::ScriptArgumentError(0, "print-peaks: expected no argument");
            }),
      [port](vb::BoardIo& board, const std::vector<std::string>&) {
        const PlantPortAdapter& wired_port = port("print-peaks");
        const RunExtremes& x = wired_port.extremes_since_mark();
        // Goes to stderr, apart from the run's summary on standard output. The currents keep their
        // signs, and the speeds are stored in rad/s at the motor and converted here.
        std::fprintf(stderr,
                     "[%12.6f s] since %.3f s: armature %+.1f A and %+.1f A, field %+.2f A, "
                     "bus %.1f V, speed %.2f to %.2f km/h\n",
                     vb::seconds_from_cycles(board.now()), wired_port.mark_seconds(), x.peak_armature,
                     x.peak_regenerating, x.peak_field, x.peak_bus_voltage,
                     x.top_reverse_speed * km_h_per_rad_s(wired_port), x.top_speed * km_h_per_rad_s(wired_port));
      });
  script.add_command(
      "expect-peak", "AMPS: stop the run as failed if the armature current's magnitude passed AMPS since the mark",
      check("expect-peak", [](const auto& args) { number_of("expect-peak", args, "A", "a current in A"); }),
      [port](vb::BoardIo&, const std::vector<std::string>& args) {
        const double limit = number_of("expect-peak", args, "A", "a current in A");
        const RunExtremes& x = port("expect-peak").extremes_since_mark();
        // The regenerating peak is a negative current, so it is negated to compare magnitudes.
        // With peaks of +180 A and -220 A the result is 220 A, which fails a limit of 200 A; a
        // peak equal to the limit passes.
        const double peak = std::max(x.peak_armature, -x.peak_regenerating);
        if (peak > limit) {
          throw std::runtime_error("expectation failed: armature current peak " + std::to_string(peak) +
                                   " A since the mark, expected at most " + args[0]);
        }
      });
  script.add_command("grade", "PERCENT: road grade, positive uphill",
                     check("grade", [](const auto& args) { number_of("grade", args, "%", "a percentage"); }),
                     [port](vb::BoardIo&, const std::vector<std::string>& args) {
                       const double grade = number_of("grade", args, "%", "a percentage");
                       port("grade").plant().set_grade_percent(grade);
                     });
  script.add_command("allow",
                     "HAZARD[,HAZARD...]: from this time on, the hazards are counted and warned about and the run "
                     "goes on (a scenario's own --allow)",
                     check("allow", [](const auto& args) { hazards_of(args); }),
                     [port](vb::BoardIo&, const std::vector<std::string>& args) {
                       // The list is parsed once, before the first pass of the loop, and the
                       // temporary vector lives until the loop ends.
                       for (Hazard hazard : hazards_of(args)) port("allow").judge().allow(hazard);
                     });
  script.add_command("battery",
                     "VOLTS [ramp SECONDS] | disconnect | connect: the battery's open-circuit voltage (a step, or "
                     "a linear ramp), or the battery off the link (the link capacitor alone feeds the stages)",
                     check("battery", [](const auto& args) { battery_of(args); }),
                     [port](vb::BoardIo& board, const std::vector<std::string>& args) {
                       // The plant up to this instant first: a step or a ramp starts now.
                       PlantPortAdapter& wired_port = port("battery");
                       // The time since the plant's last instant must be integrated with the old
                       // battery state; otherwise the change would reach back to that instant.
                       wired_port.advance_to(board.now(), board.gates());
                       apply_battery(wired_port.plant(), battery_of(args));
                     });
}

}  // namespace plant
