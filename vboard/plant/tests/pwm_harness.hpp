// Drives a plant the way the controller's two timers do: both count
// centre-aligned 0..1600..0 on the 64-MHz clock (3200 cycles per period, the
// period starting at the bottom), CH1/CH3/CH4 in PWM mode 1 (high while the
// count is below the compare value), CH2 in PWM mode 2 (high while above).
// The plant is advanced to every edge and to the two sampling instants.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "plant.hpp"

namespace plant::testing {

struct Compares {
  uint16_t ccr1 = 0;     // TIM1 CH1, motoring switch
  uint16_t ccr2 = 1600;  // TIM1 CH2, regenerating switch
  uint16_t ccr3 = 0;     // TIM3 CH3, negative field
  uint16_t ccr4 = 0;     // TIM3 CH4, positive field
  bool moe = true;
};

constexpr uint64_t period_cycles = 3200;

inline double count_at(double phase) { return phase <= 1600 ? phase : 3200 - phase; }

inline GateLevels gates_at(const Compares& c, double phase) {
  const double count = count_at(phase);
  GateLevels g;
  g.armature_motoring = count < c.ccr1;
  g.armature_regenerating = count > c.ccr2;
  g.field_negative = count < c.ccr3;
  g.field_positive = count < c.ccr4;
  g.main_output_enable = c.moe;
  return g;
}

// Called at the bottom (armature phase) and the top (field phase) of each period.
using Sampler = std::function<void(Plant&, bool at_bottom)>;

inline void run_periods(Plant& plant, const Compares& c, int periods, const Sampler& sample = {}) {
  for (int n = 0; n < periods; ++n) {
    const uint64_t start = plant.cycle();
    std::vector<uint64_t> instants = {0, 1600, 3200};
    for (uint16_t ccr : {c.ccr1, c.ccr2, c.ccr3, c.ccr4}) {
      if (ccr > 0 && ccr < 1600) {
        instants.push_back(ccr);
        instants.push_back(3200 - ccr);
      }
    }
    std::sort(instants.begin(), instants.end());
    for (size_t i = 0; i + 1 < instants.size(); ++i) {
      const uint64_t phase = instants[i];
      plant.advance_to(start + phase);
      // The levels are constant between two instants: take them mid-way.
      plant.set_gates(gates_at(c, 0.5 * static_cast<double>(phase + instants[i + 1])));
      if (sample && (phase == 0 || phase == 1600)) sample(plant, phase == 0);
    }
    plant.advance_to(start + period_cycles);
  }
}

}  // namespace plant::testing

namespace plant::testing {

// One period advanced cycle by cycle: the armature current at every cycle.
inline std::vector<double> trace_period(Plant& plant, const Compares& c) {
  std::vector<double> current;
  current.reserve(period_cycles);
  const uint64_t start = plant.cycle();
  for (uint64_t phase = 0; phase < period_cycles; ++phase) {
    current.push_back(plant.armature_current());
    plant.set_gates(gates_at(c, phase + 0.5));
    plant.advance_to(start + phase + 1);
  }
  return current;
}

}  // namespace plant::testing
