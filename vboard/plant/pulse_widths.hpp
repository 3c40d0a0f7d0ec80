// Widths of the pulses and gaps on the four gate lines. A switch needs its on
// delay plus its off time to make a pulse or a gap at all (100 + 300 ns): on
// the armature chopper a shorter one is a hazard (the MOSFETs switch while not
// fully on or off, the gate drivers are driven beyond what they are specified
// for); the field bridge's drivers swallow pulses shorter than their dead time,
// which the field regulator gives by design, so those are only counted. A
// pulse that ends because nothing drives its line any more (the main output
// enable cleared by a break, a reset, a debugger's freeze of the timer) is not
// one the firmware made, nor is a low stretch in which the line was released:
// neither is judged.
#pragma once

#include <vector>

#include "../board_signals.hpp"

namespace plant {

class PulseWidths {
 public:
  struct Short {
    vb::PwmOutput line;
    bool pulse;     // true: a pulse (high), false: a gap (low) between two pulses
    double start;   // cycle of its first edge
    double length;  // cycles
  };

  // Minimum widths in cycles: the armature's switching time, the field drivers' dead time.
  PulseWidths(double armature_minimum, double field_minimum)
      : minimum_{armature_minimum, armature_minimum, field_minimum, field_minimum} {}

  // The lines take these levels at `cycle`: the armature's pulses and gaps
  // shorter than the minimum that this change ends.
  std::vector<Short> change(const vb::GateState& lines, double cycle);

  // Field pulses and gaps shorter than the drivers' dead time, and the shortest of them (cycles).
  unsigned field_swallowed() const { return field_swallowed_; }
  double field_shortest() const { return field_shortest_; }
  // The armature chopper's shortest pulse and gap so far (cycles; `none` if there was none).
  double armature_shortest_pulse() const { return shortest_pulse_; }
  double armature_shortest_gap() const { return shortest_gap_; }
  static constexpr double none = 1e300;

 private:
  double minimum_[vb::kPwmOutputs];
  bool level_[vb::kPwmOutputs] = {};
  double rose_[vb::kPwmOutputs] = {-none, -none, -none, -none};
  double fell_[vb::kPwmOutputs] = {-none, -none, -none, -none};
  bool pulsed_[vb::kPwmOutputs] = {};  // a first pulse has ended: a low stretch after it is a gap
  unsigned field_swallowed_ = 0;
  double field_shortest_ = none;
  double shortest_pulse_ = none;
  double shortest_gap_ = none;
};

}  // namespace plant
