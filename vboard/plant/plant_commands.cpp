#include "plant_commands.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "operator_inputs.hpp"

namespace plant {

namespace {

const std::string& one_argument(const char* command, const std::vector<std::string>& args) {
    if (args.size() > 1) throw vb::ScriptArgumentError(1, std::string(command) + ": expected one argument");
    if (args.empty()) throw std::runtime_error(std::string(command) + ": expected one argument");
    return args[0];
}

// The pedal and lever are voltages on ADC pins: 0 V to the reference.
double pin_volts(const char* command, const std::optional<double>& volts, double reference, const char* expected) {
    if (!volts) throw vb::ScriptArgumentError(0, std::string(command) + ": expected " + expected);
    if (!(*volts >= 0.0 && *volts <= reference + 1e-9)) {
        throw vb::ScriptArgumentError(0, std::string(command) + ": " + std::to_string(*volts) +
                                             " V is outside 0 to " + std::to_string(reference) + " V");
    }
    return *volts;
}

double pedal_of(const std::vector<std::string>& args, double reference) {
    return pin_volts("pedal", pedal_volts(one_argument("pedal", args), reference), reference,
                     "volts or a percentage (0 to 100 %)");
}

double lever_of(const std::vector<std::string>& args, double reference) {
    return pin_volts("lever", lever_volts(one_argument("lever", args), reference), reference, "P, R, N, D or volts");
}

double number_of(const char* command, const std::vector<std::string>& args, const char* unit, const char* expected) {
    const auto value = number_with_unit(one_argument(command, args), unit);
    if (!value) throw vb::ScriptArgumentError(0, std::string(command) + ": expected " + expected);
    return *value;
}

double reference_of(const PlantPortAdapter& port) { return port.plant().parameters().adc_reference; }

}  // namespace

void add_plant_commands(vb::ScriptRunner& script, PortLookup port, WiredCheck wired) {
    // Checked before the run: the model must be wired and the argument valid
    // (voltages against the default reference; the run checks the real one).
    const auto check = [wired](const char* command, auto parse) {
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
    script.add_command("grade", "PERCENT: road grade, positive uphill",
                       check("grade", [](const auto& args) { number_of("grade", args, "%", "a percentage"); }),
                       [port](vb::BoardIo&, const std::vector<std::string>& args) {
                           const double grade = number_of("grade", args, "%", "a percentage");
                           port("grade").plant().set_grade_percent(grade);
                       });
    const auto battery_volts = [](const std::vector<std::string>& args) {
        const double volts = number_of("battery", args, "V", "the open-circuit voltage in V");
        if (!(volts > 0.0)) throw vb::ScriptArgumentError(0, "battery: the voltage must be positive");
        return volts;
    };
    script.add_command("battery", "VOLTS: the battery's open-circuit voltage from now on",
                       check("battery", battery_volts),
                       [port, battery_volts](vb::BoardIo&, const std::vector<std::string>& args) {
                           port("battery").plant().set_battery_voltage(battery_volts(args));
                       });
}

}  // namespace plant
