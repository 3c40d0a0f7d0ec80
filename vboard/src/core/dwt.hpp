// Data watchpoint and trace unit (0xE0001000): the cycle counter. DWT_CYCCNT
// counts core clock cycles, the cycles the cycle model charges, while DEMCR.TRCENA
// (0xE000EDFC, kept here, reached through the system control space) and
// DWT_CTRL.CYCCNTENA are both set; it wraps at 32 bits and may be written.
// Comparators, the other event counters and PC sampling are not modelled.
#pragma once

#include <cstdint>
#include <functional>

#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class Dwt : public Peripheral {
 public:
  // `core_clock_period`: the core clock's period in board cycles, as the core runs now.
  Dwt(const ModelContext& context, const Placement& place, std::function<Cycle()> core_clock_period);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  std::uint32_t demcr() const { return demcr_; }
  void write_demcr(std::uint32_t value, std::uint32_t mask);
  // The core clock is about to change: the count so far is kept.
  void clock_changed();

 private:
  bool counting() const;
  std::uint32_t cycle_count() const;
  void restart(std::uint32_t count);

  std::function<Cycle()> core_clock_period_;
  std::uint32_t ctrl_ = 0;
  std::uint32_t demcr_ = 0;
  std::uint32_t count_ = 0;  // at `since_`
  Cycle since_ = 0;
};

}  // namespace vb
