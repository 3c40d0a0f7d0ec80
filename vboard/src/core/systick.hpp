// SysTick: 24-bit down counter on HCLK (CLKSOURCE=1) or HCLK/8. Reaching zero
// sets COUNTFLAG and, with TICKINT, pends the SysTick exception; the next clock
// reloads LOAD, so ticks come every LOAD + 1 clocks. Enabling it with VAL = 0
// (as SysTick_Config does) gives the first tick one full period later.
#pragma once

#include <cstdint>

#include "nvic.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class SysTick : public Timed {
 public:
  SysTick(Scheduler& scheduler, ClockInput hclk, Nvic& nvic);
  std::uint32_t read(std::uint32_t offset, bool& known);
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask, bool& known);
  void fire(Cycle due) override;
  // HCLK changed (clock switch): keep counting at the new rate from now.
  void clock_changed();
  std::uint32_t load() const { return load_; }
  bool running() const { return (ctrl_ & 1u) != 0; }

 private:
  Cycle clock_period() const;
  std::uint32_t current_value(Cycle now) const;
  void start_counting(Cycle now, std::uint32_t from_value);

  Scheduler& scheduler_;
  ClockInput hclk_;
  Nvic& nvic_;
  std::uint32_t ctrl_ = 0;  // bit 16 COUNTFLAG kept here too
  std::uint32_t load_ = 0;
  std::uint32_t val_ = 0;  // while stopped
  Cycle next_zero_ = kNever;
  Cycle period_ = 1;
};

}  // namespace vb
