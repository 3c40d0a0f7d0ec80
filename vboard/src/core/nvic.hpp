// Nested vectored interrupt controller: the pending, enabled, active and priority
// state of every exception, and the NVIC registers (0xE000E100..). The entry and
// return sequences that act on the core are in exceptions.cpp; SCB's ICSR, AIRCR
// and SHPR registers (scb.cpp) work on this state too.
//
// Semantics: a device request line pends its interrupt on a rising level and
// again at the handler's return while it is still high (level-sensitive); a
// request raised while the line is disabled stays pending. Group priority comes
// from IPR/SHPR (4 implemented bits) and AIRCR.PRIGROUP; an exception pre-empts
// only with a strictly higher (numerically lower) group priority; among pending
// exceptions of equal priority the lowest exception number is taken first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irq_line.hpp"
#include "scheduler.hpp"

namespace vb {

constexpr unsigned kExceptionCount = 16 + 43;  // medium-density STM32F103
constexpr unsigned kIrqCount = 43;
constexpr int kThreadPriority = 256;
constexpr unsigned kSysTickException = 15;
constexpr unsigned kPendSvException = 14;
constexpr unsigned kSvCallException = 11;
constexpr unsigned kNmiException = 2;

// "HardFault", "SysTick", "IRQ 19" ...
std::string exception_name(unsigned exception);

class Nvic final : public RequestSink {
 public:
  // Device request line `irq` (0..42) at `level`.
  void set_line(unsigned irq, bool level) override {
    const std::uint64_t bit_mask = std::uint64_t{1} << (16 + irq);
    if (level) {
      if ((lines_ & bit_mask) == 0) {
        lines_ |= bit_mask;
        pend(16 + irq);
      }
    } else {
      lines_ &= ~bit_mask;
    }
  }
  void pend(unsigned exception) {
    mark_pending(std::uint64_t{1} << exception);
    update();
  }
  // When the exception last became pending (for the latency figures).
  Cycle pended_at(unsigned exception) const { return pended_at_[exception]; }
  void set_clock(const Scheduler* clock) { clock_ = clock; }
  void unpend(unsigned exception) {
    pending_ &= ~(std::uint64_t{1} << exception);
    if ((lines_ >> exception) & 1u) pend(exception);
    update();
  }

  // True when a pending, enabled exception may pre-empt what runs now (PRIMASK
  // and BASEPRI are the core's and checked by the caller).
  bool preemption_ready() const { return best_priority_ < execution_priority_; }
  int best_exception() const { return best_exception_; }
  int best_priority() const { return best_priority_; }
  int execution_priority() const { return execution_priority_; }
  // Group priority of an exception as configured.
  int priority_of(unsigned exception) const;

  void activate(unsigned exception);
  // The exception on top of the active stack returns; false if none was active.
  bool deactivate_top();
  unsigned active_top() const { return active_.empty() ? 0 : active_.back(); }
  std::size_t active_depth() const { return active_.size(); }
  bool is_active(unsigned exception) const { return ((active_mask_ >> exception) & 1u) != 0; }
  bool is_pending(unsigned exception) const { return ((pending_ >> exception) & 1u) != 0; }
  bool is_enabled(unsigned exception) const { return ((enabled_ >> exception) & 1u) != 0; }
  // Priority the core runs at once the top active exception has returned.
  int priority_after_return() const;

  // NVIC registers at 0xE000E100 + offset (offset relative to 0xE000E000).
  std::uint32_t read(std::uint32_t offset, bool& known);
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask, bool& known);

  // SCB-side state.
  std::uint8_t& priority_byte(unsigned exception) { return priority_[exception]; }
  void priorities_changed() { update(); }
  unsigned prigroup = 0;
  std::uint64_t pending_mask() const { return pending_; }

 private:
  void update();
  // Sets pending bits, noting when each one that was clear became pending.
  void mark_pending(std::uint64_t bits) {
    std::uint64_t rising = bits & ~pending_;
    pending_ |= bits;
    if (clock_ == nullptr) return;
    while (rising != 0) {
      pended_at_[__builtin_ctzll(rising)] = clock_->now();
      rising &= rising - 1;
    }
  }

  std::uint64_t pending_ = 0;
  std::uint64_t enabled_ = (std::uint64_t{1} << kNmiException) | (std::uint64_t{1} << kSysTickException) |
                           (std::uint64_t{1} << kPendSvException) | (std::uint64_t{1} << kSvCallException);
  std::uint64_t lines_ = 0;
  std::uint64_t active_mask_ = 0;
  std::vector<unsigned> active_;
  std::uint8_t priority_[64] = {};
  Cycle pended_at_[64] = {};
  const Scheduler* clock_ = nullptr;
  int best_exception_ = 0;
  int best_priority_ = kThreadPriority + 1;
  int execution_priority_ = kThreadPriority;
};

}  // namespace vb
