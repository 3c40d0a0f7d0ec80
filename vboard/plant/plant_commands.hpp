// The model's script commands: pedal, lever, load, grade, battery, allow. `port` gives the
// wired model (or throws when there is none, naming the command); `wired`
// says, when a script is checked before the run, whether the model will be
// there (no function: it will).
#pragma once

#include <functional>

#include "../board_script.hpp"
#include "plant_port.hpp"

namespace plant {

using PortLookup = std::function<PlantPortAdapter&(const char* command)>;
using WiredCheck = std::function<bool()>;

void add_plant_commands(vb::ScriptRunner& script, PortLookup port, WiredCheck wired = {});

}  // namespace plant
