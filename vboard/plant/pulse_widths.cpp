#include "pulse_widths.hpp"

#include <algorithm>

namespace plant {

std::vector<PulseWidths::Short> PulseWidths::change(const vb::GateState& lines, double cycle) {
  const bool levels[vb::kPwmOutputs] = {lines.armature_motoring, lines.armature_regen, lines.field_negative,
                                        lines.field_positive};
  std::vector<Short> found;
  for (unsigned line = 0; line < vb::kPwmOutputs; ++line) {
    const bool released = (lines.undriven & (1u << line)) != 0;
    // A low stretch in which the line was released is not a gap the firmware made.
    if (released) pulsed_[line] = false;
    if (levels[line] == level_[line]) continue;
    level_[line] = levels[line];
    const bool armature = line == vb::kArmatureMotoring || line == vb::kArmatureRegen;
    Short width{static_cast<vb::PwmOutput>(line), !levels[line], 0.0, 0.0};
    if (levels[line]) {  // rising: the gap since the last fall ends
      rose_[line] = cycle;
      if (!pulsed_[line]) continue;
      width.start = fell_[line];
    } else {  // falling: the pulse ends
      fell_[line] = cycle;
      pulsed_[line] = !released;
      if (released) continue;
      width.start = rose_[line];
    }
    width.length = cycle - width.start;
    if (armature) {
      double& shortest = width.pulse ? shortest_pulse_ : shortest_gap_;
      shortest = std::min(shortest, width.length);
      if (width.length < minimum_[line]) found.push_back(width);
    } else if (width.length < minimum_[line]) {
      ++field_swallowed_;
      field_shortest_ = std::min(field_shortest_, width.length);
    }
  }
  return found;
}

}  // namespace plant
