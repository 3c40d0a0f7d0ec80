/*
 * Models the down counter without ticking it: while running, it keeps only the cycle of the next
 * zero and derives VAL from the distance to it. The scheduler calls fire() at that cycle, which
 * sets COUNTFLAG, may pend the exception and schedules the next zero. While stopped, the count
 * rests in val_.
 */
#include "systick.hpp"

namespace vb {
namespace {
constexpr std::uint32_t kEnable = 1u << 0, kTickInt = 1u << 1, kClockSource = 1u << 2, kCountFlag = 1u << 16;
constexpr std::uint32_t kCalibration = 0x40001F3Fu;  // no reference clock; 8000 ticks of HCLK/8 (1 ms at 64 MHz)
}  // namespace

// The scheduler keeps a bare pointer to this object, so it must stay at its address while
// registered.
SysTick::SysTick(Scheduler& scheduler, ClockInput hclk, Nvic& nvic) : scheduler_(scheduler), hclk_(hclk), nvic_(nvic) {
  scheduler_.add(this);
  // Its events reach the core only as its exception (VAL and COUNTFLAG promise nothing).
  set_may_fire_ahead();
}

Cycle SysTick::clock_period() const {
  const Cycle hclk = hclk_.period();
  return (ctrl_ & kClockSource) ? hclk : hclk * 8;
}

// Whole clocks left until zero. Just after a reload with LOAD = 999 and a period of 1, 1000 clocks
// remain; that exceeds LOAD and reads as 0, and one clock later VAL reads 999.
std::uint32_t SysTick::current_value(Cycle now) const {
  if (!running()) return val_;
  if (next_zero_ == kNever || now >= next_zero_) return 0;
  const Cycle remaining = (next_zero_ - now) / period_;
  return remaining > load_ ? 0 : static_cast<std::uint32_t>(remaining);
}

// Starting from 0 costs one extra clock for the reload: LOAD = 7999 with a period of 8 puts the
// next zero 64000 cycles away. A nonzero start takes exactly that many clocks. With LOAD = 0
// nothing is scheduled.
void SysTick::start_counting(Cycle now, std::uint32_t from_value) {
  period_ = clock_period();
  if (from_value == 0) {
    if (load_ == 0) {
      next_zero_ = kNever;
      scheduler_.cancel(this);
      return;
    }
    next_zero_ = now + (static_cast<Cycle>(load_) + 1) * period_;
  } else {
    next_zero_ = now + static_cast<Cycle>(from_value) * period_;
  }
  scheduler_.schedule(this, next_zero_);
}

void SysTick::fire(Cycle due) {
  ctrl_ |= kCountFlag;
  if (ctrl_ & kTickInt) nvic_.pend(kSysTickException);
  // Counts from the due cycle, so successive ticks stay evenly spaced.
  start_counting(due, 0);
}

void SysTick::clock_changed() {
  if (!running()) return;
  const Cycle now = scheduler_.now();
  // current_value() still divides by the old period_; start_counting() replaces it only
  // afterwards, so the count carries over to the new rate.
  start_counting(now, current_value(now));
}

std::uint32_t SysTick::read(std::uint32_t offset, bool& known) {
  known = true;
  switch (offset) {
    case 0x10: {
      const std::uint32_t value = ctrl_;
      // Reading CTRL clears COUNTFLAG, but the value returned still shows it.
      ctrl_ &= ~kCountFlag;
      return value;
    }
    case 0x14:
      return load_;
    case 0x18:
      return current_value(scheduler_.now());
    case 0x1C:
      return kCalibration;
    default:
      known = false;
      return 0;
  }
}

void SysTick::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask, bool& known) {
  known = true;
  const Cycle now = scheduler_.now();
  switch (offset) {
    case 0x10: {
      const std::uint32_t old = ctrl_;
      // Taken before ctrl_ changes, because current_value() depends on the enable bit and the old
      // period. COUNTFLAG is carried over, so a write can neither set nor clear it.
      const std::uint32_t current = current_value(now);
      ctrl_ = (merge(ctrl_, value, mask) & (kEnable | kTickInt | kClockSource)) | (ctrl_ & kCountFlag);
      if (!(old & kEnable) && (ctrl_ & kEnable)) {
        start_counting(now, val_);
      } else if ((old & kEnable) && !(ctrl_ & kEnable)) {
        val_ = current;
        next_zero_ = kNever;
        scheduler_.cancel(this);
      } else if ((old & kEnable) && ((old ^ ctrl_) & kClockSource)) {
        start_counting(now, current);
      }
      break;
    }
    case 0x14:
      // A count in progress keeps its next zero; the new LOAD sets the length from the following
      // reload.
      load_ = merge(load_, value, mask) & 0x00FFFFFFu;
      break;
    case 0x18:
      // Any write clears the count, whatever its value or mask; a running counter then begins a
      // full LOAD + 1 period.
      val_ = 0;
      ctrl_ &= ~kCountFlag;
      if (running()) start_counting(now, 0);
      break;
    case 0x1C:
      break;
    default:
      known = false;
      break;
  }
}

}  // namespace vb
