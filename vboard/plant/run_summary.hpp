// The few lines printed when a run with the plant ends: top speed, peak
// currents, the battery's energy out and back in, and the energy balance.
#pragma once

#include <string>

#include "plant_port.hpp"

namespace plant {

// `power_resets`: the brown-outs the chip went through (BoardIo::power_resets).
std::string run_summary(const PlantPortAdapter& port, const std::string& trace_path, unsigned power_resets = 0);

// The worst value of each rated quantity of the run and its rating.
struct WorstVsRating {
  double armature = 0.0, armature_rating = 0.0;  // A, either direction
  double field = 0.0, field_rating = 0.0;        // A, either direction
  double bus = 0.0, bus_rating = 0.0;            // V
  double speed = 0.0, speed_rating = 0.0;        // rad/s, either direction
  // Peak temperatures (degC) of the thermal models and their limits.
  double temperature[thermal_parts] = {}, temperature_rating[thermal_parts] = {};
};
WorstVsRating worst_vs_rating(const PlantPortAdapter& port);
// "worst vs rating  armature 137.6 A of 300 A, ..." and "temperatures ..." with their newlines.
std::string worst_vs_rating_line(const WorstVsRating& w);

}  // namespace plant
