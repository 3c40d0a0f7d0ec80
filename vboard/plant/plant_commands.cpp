#include "plant_commands.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "operator_inputs.hpp"

namespace plant {

namespace {

const std::string& one_argument(const char* command, const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::runtime_error(std::string(command) + ": expected one argument");
    return args[0];
}

double reference_of(const PlantPortAdapter& port) { return port.plant().parameters().adc_reference; }

}  // namespace

void add_plant_commands(vb::ScriptRunner& script, PortLookup port) {
    script.add_command("pedal", "VOLTS | PERCENT%: throttle pedal voltage (PA4)",
                       [port](vb::BoardIo&, const std::vector<std::string>& args) {
                           PlantPortAdapter& wired = port("pedal");
                           const auto volts = pedal_volts(one_argument("pedal", args), reference_of(wired));
                           if (!volts) throw std::runtime_error("pedal: expected volts or a percentage");
                           wired.drive_pedal(*volts);
                       });
    script.add_command("lever", "P|R|N|D | VOLTS: gear lever voltage (PA3)",
                       [port](vb::BoardIo&, const std::vector<std::string>& args) {
                           PlantPortAdapter& wired = port("lever");
                           const auto volts = lever_volts(one_argument("lever", args), reference_of(wired));
                           if (!volts) throw std::runtime_error("lever: expected P, R, N, D or volts");
                           wired.drive_lever(*volts);
                       });
    script.add_command("load", "NM: load torque at the motor shaft, opposing the motion (a brake)",
                       [port](vb::BoardIo&, const std::vector<std::string>& args) {
                           const auto torque = number_with_unit(one_argument("load", args), "Nm");
                           if (!torque) throw std::runtime_error("load: expected a torque in N m");
                           port("load").plant().set_load_torque(*torque);
                       });
    script.add_command("grade", "PERCENT: road grade, positive uphill",
                       [port](vb::BoardIo&, const std::vector<std::string>& args) {
                           const auto grade = number_with_unit(one_argument("grade", args), "%");
                           if (!grade) throw std::runtime_error("grade: expected a percentage");
                           port("grade").plant().set_grade_percent(*grade);
                       });
}

}  // namespace plant
