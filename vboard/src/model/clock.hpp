// A model's clock: the period of the one output of the chip's clock tree (the
// RCC's) it runs on, asked whenever the model times something.
#pragma once

#include <cstdint>

#include "board_signals.hpp"

namespace vb {

// One of the clock tree's outputs, by which a model times itself.
enum class ClockLine : std::uint8_t { kSysclk, kHclk, kPclk1, kPclk2, kAdc, kTim1, kTim3 };
class ClockTree {
 public:
  virtual ~ClockTree() = default;
  // Period of `line` in 64-MHz board cycles, as the tree is set now.
  virtual Cycle period(ClockLine line) const = 0;
};
// A model's clock input: the period of the clock it runs on.
class ClockInput {
 public:
  ClockInput(const ClockTree& tree, ClockLine line) : tree_(&tree), line_(line) {}
  Cycle period() const { return tree_->period(line_); }
  double hz() const { return static_cast<double>(kCoreHz) / static_cast<double>(period()); }

 private:
  const ClockTree* tree_;
  ClockLine line_;
};

}  // namespace vb
