// The few lines printed when a run with the plant ends: top speed, peak
// currents, the battery's energy out and back in, and the energy balance.
#pragma once

#include <string>

#include "plant_port.hpp"

namespace plant {

std::string run_summary(const PlantPortAdapter& port, const std::string& trace_path);

}  // namespace plant
