// The model's script commands: pedal, lever, load, grade. `port` gives the
// wired model (or throws when there is none, naming the command).
#pragma once

#include <functional>

#include "../board_io.hpp"
#include "plant_port.hpp"

namespace plant {

using PortLookup = std::function<PlantPortAdapter&(const char* command)>;

void add_plant_commands(vb::ScriptRunner& script, PortLookup port);

}  // namespace plant
