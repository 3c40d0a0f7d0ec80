// How the pins that nobody drives read: a floating CMOS input picks up
// whatever couples into it. low and high hold that level; random gives every
// pin a level of its own that changes at random instants (looked at every
// millisecond, each pin changes with probability 1/8: about 8 ms between
// changes), from a seeded generator so that a run repeats exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include "board_signals.hpp"
#include "scheduler.hpp"

namespace vb {

class FloatingInputNoise : public Timed {
 public:
  static constexpr Cycle kPeriod = kCoreHz / 1000;

  // `levels_changed`: some undriven input flipped at that cycle.
  FloatingInputNoise(Scheduler& scheduler, std::function<void(Cycle)> levels_changed);
  void configure(FloatingInputs mode, std::uint64_t seed);
  // Port 'A' pins in bits 0..15, port 'B' in 16..31.
  bool level(char port, unsigned pin) const { return ((levels_ >> (port == 'A' ? pin : 16 + pin)) & 1u) != 0; }
  void fire(Cycle due) override;

 private:
  Scheduler& scheduler_;
  std::function<void(Cycle)> levels_changed_;
  FloatingInputs mode_ = FloatingInputs::random;
  std::mt19937_64 generator_;
  std::uint32_t levels_ = 0;
};

}  // namespace vb
