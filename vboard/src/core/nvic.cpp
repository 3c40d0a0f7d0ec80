/*
 * Keeps the interrupt controller's pending, enabled, active and priority state and derives from it
 * which exception should run next. update() caches the best candidate and the current execution
 * priority, and the pre-emption test in the header just compares those two. Anything that alters
 * the underlying state therefore has to end in update(); mark_pending() alone does not refresh the
 * cache.
 */
#include "nvic.hpp"

namespace vb {

std::string exception_name(unsigned exception) {
  static const char* const kNames[16] = {"thread",     "reset", "NMI",    "HardFault", "MemManage", "BusFault",
                                         "UsageFault", "7",     "8",      "9",         "10",        "SVCall",
                                         "DebugMon",   "13",    "PendSV", "SysTick"};
  if (exception < 16) return kNames[exception];
  return "IRQ " + std::to_string(exception - 16);
}

int Nvic::priority_of(unsigned exception) const {
  if (exception == 1) return -3;  // reset
  if (exception == 2) return -2;  // NMI
  if (exception == 3) return -1;  // HardFault
  const unsigned implemented = priority_[exception] & 0xF0u;
  // Bits up to and including number prigroup are subpriority and dropped. With prigroup 5 the mask
  // keeps 0xC0, so priority 0xB0 counts as 0x80; with 7 nothing is left and all configurable
  // exceptions share group priority 0.
  const unsigned group_mask = 0xFFu << (prigroup + 1);
  return static_cast<int>(implemented & group_mask & 0xFFu);
}

void Nvic::update() {
  std::uint64_t candidates = pending_ & enabled_;
  best_exception_ = 0;
  // One above thread priority, so with no candidate the pre-emption test fails even in thread
  // mode.
  best_priority_ = kThreadPriority + 1;
  while (candidates != 0) {
    const unsigned exception = static_cast<unsigned>(__builtin_ctzll(candidates));
    candidates &= candidates - 1;
    const int priority = priority_of(exception);
    if (priority < best_priority_) {  // lowest number wins ties: scanned in ascending order
      best_priority_ = priority;
      best_exception_ = static_cast<int>(exception);
    }
  }
  execution_priority_ = kThreadPriority;
  // Takes the minimum over the whole active stack, not just its top, because priorities can be
  // rewritten while handlers are active.
  for (unsigned exception : active_) {
    const int priority = priority_of(exception);
    if (priority < execution_priority_) execution_priority_ = priority;
  }
}

void Nvic::activate(unsigned exception) {
  // Cleared at entry, so a request arriving while the handler runs can pend it again.
  pending_ &= ~(std::uint64_t{1} << exception);
  active_.push_back(exception);
  active_mask_ |= std::uint64_t{1} << exception;
  update();
}

bool Nvic::deactivate_top() {
  if (active_.empty()) return false;
  const unsigned exception = active_.back();
  active_.pop_back();
  active_mask_ &= ~(std::uint64_t{1} << exception);
  // A line still high pends its interrupt again, since set_line() reacts to a rise only. This
  // comes before update() so that the new candidate is counted.
  if ((lines_ >> exception) & 1u) mark_pending(std::uint64_t{1} << exception);
  update();
  return true;
}

int Nvic::priority_after_return() const {
  int priority = kThreadPriority;
  // Leaves out the top entry, which is the one returning. Writing i + 1 < size() also avoids an
  // unsigned wrap when the stack is empty.
  for (std::size_t i = 0; i + 1 < active_.size(); ++i) {
    const int p = priority_of(active_[i]);
    if (p < priority) priority = p;
  }
  return priority;
}

std::uint32_t Nvic::read(std::uint32_t offset, bool& known) {
  known = true;
  auto word_of = [](std::uint64_t bits, std::uint32_t index) -> std::uint32_t {
    // Register word `index` covers IRQs 32*index.. i.e. exceptions 16 + 32*index..
    const std::uint64_t irqs = bits >> 16;
    // Word 0 holds IRQs 0 to 31 and word 1 the rest; higher words exist in the register range but
    // read as zero.
    return index == 0 ? static_cast<std::uint32_t>(irqs) : index == 1 ? static_cast<std::uint32_t>(irqs >> 32) : 0;
  };
  if (offset >= 0x100 && offset < 0x120) return word_of(enabled_, (offset - 0x100) / 4);
  if (offset >= 0x180 && offset < 0x1A0) return word_of(enabled_, (offset - 0x180) / 4);
  if (offset >= 0x200 && offset < 0x220) return word_of(pending_, (offset - 0x200) / 4);
  if (offset >= 0x280 && offset < 0x2A0) return word_of(pending_, (offset - 0x280) / 4);
  if (offset >= 0x300 && offset < 0x320) return word_of(active_mask_, (offset - 0x300) / 4);
  // 43 IRQs need 11 priority words. Offset 0x404 gives exceptions 20 to 23; in the last word the
  // byte past IRQ 42 stays zero.
  if (offset >= 0x400 && offset < 0x400 + 4 * ((kIrqCount + 3) / 4)) {
    const unsigned first = 16 + (offset - 0x400);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) {
      if (first + i < kExceptionCount) value |= static_cast<std::uint32_t>(priority_[first + i] & 0xF0u) << (8 * i);
    }
    return value;
  }
  if (offset >= 0x400 && offset < 0x4F0) return 0;
  if (offset == 0xF00) return 0;
  known = false;
  return 0;
}

void Nvic::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask, bool& known) {
  known = true;
  value &= mask;
  auto bits_of = [](std::uint32_t word, std::uint32_t index) -> std::uint64_t {
    // Also keeps the shift below in range: index 2 would shift a 64-bit value by 80, which is
    // undefined.
    if (index > 1) return 0;
    std::uint64_t bits = static_cast<std::uint64_t>(word) << (16 + 32 * index);
    // Drops bits of IRQs 43 and up, so no exception number beyond kExceptionCount can become
    // pending or enabled.
    const std::uint64_t valid = ((std::uint64_t{1} << kExceptionCount) - 1) & ~std::uint64_t{0xFFFF};
    return bits & valid;
  };
  if (offset >= 0x100 && offset < 0x120) {
    enabled_ |= bits_of(value, (offset - 0x100) / 4);
  } else if (offset >= 0x180 && offset < 0x1A0) {
    enabled_ &= ~bits_of(value, (offset - 0x180) / 4);
  } else if (offset >= 0x200 && offset < 0x220) {
    mark_pending(bits_of(value, (offset - 0x200) / 4));
  } else if (offset >= 0x280 && offset < 0x2A0) {
    pending_ &= ~bits_of(value, (offset - 0x280) / 4);
    // Clearing does not stick while the device still holds its line high; the bit is set again and
    // its pending time is taken anew.
    mark_pending(lines_ & bits_of(value, (offset - 0x280) / 4));
  } else if (offset >= 0x300 && offset < 0x320) {
    // Active bits are read-only.
  } else if (offset >= 0x400 && offset < 0x4F0) {
    const unsigned first = 16 + (offset - 0x400);
    for (unsigned i = 0; i < 4; ++i) {
      // Bytes outside the mask are skipped, because value has them zeroed and a byte write would
      // otherwise wipe its neighbours' priorities.
      if (((mask >> (8 * i)) & 0xFF) == 0 || first + i >= kExceptionCount) continue;
      priority_[first + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xF0);
    }
  } else if (offset == 0xF00) {
    // Software trigger: the written number itself selects the IRQ, and numbers from 43 up are
    // ignored.
    const unsigned irq = value & 0x1FF;
    if (irq < kIrqCount) mark_pending(std::uint64_t{1} << (16 + irq));
  } else {
    known = false;
    return;
  }
  update();
}

}  // namespace vb
