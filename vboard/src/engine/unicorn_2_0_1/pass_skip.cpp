#include "pass_skip.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "cycle_model.hpp"
#include "fast_stores.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {
namespace {

// Everything of the core's state a pass could carry into the next one (PC is the
// head): r0..r14, then the special registers.
constexpr int kRegisterIds[] = {
    UC_ARM_REG_R0,      UC_ARM_REG_R1,        UC_ARM_REG_R2,      UC_ARM_REG_R3,      UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,      UC_ARM_REG_R7,        UC_ARM_REG_R8,      UC_ARM_REG_R9,      UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12,     UC_ARM_REG_SP,        UC_ARM_REG_LR,      UC_ARM_REG_XPSR,    UC_ARM_REG_MSP, UC_ARM_REG_PSP,
    UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_CONTROL,
};
constexpr unsigned kSeenEntries = 1024;  // a power of two
constexpr std::uint8_t kUnprovenFlags = kBlockHasWfi | kBlockHiddenState;
static_assert((kBlockWritesSpecialRegisters & (kBlockWritesSp | kBlockSelfLoop | kBlockHasWfi | kBlockHiddenState)) ==
                  0,
              "a flag of its own beside the cycle model's");

}  // namespace

PassSkip::PassSkip() : seen_(kSeenEntries) {
  static_assert(sizeof kRegisterIds / sizeof kRegisterIds[0] == kRegisters, "one id per compared register");
}

void PassSkip::attach(uc_engine* uc, const std::uint32_t* core_registers, const std::uint8_t* ram, std::size_t ram_size,
                      bool touched_pages_known) {
  uc_ = uc;
  core_registers_ = core_registers;
  ram_ = ram;
  ram_size_ = ram_size;
  touched_pages_known_ = touched_pages_known && ram_size <= 64 * kTouchedPageBytes;
  ram_copy_.assign(ram_size, 0);
  head_ = kNoHead;
  restart();
}

bool writes_special_registers(const std::uint8_t* code, std::uint32_t size) {
  for (std::uint32_t i = 0; i + 2 <= size;) {
    const unsigned halfword = code[i] | (code[i + 1] << 8);
    if ((halfword & 0xF800u) >= 0xE800u) {  // 32-bit: MSR is 11110 0 1110 0 R Rn, ...
      if ((halfword & 0xFFE0u) == 0xF380u) return true;
      i += 4;
    } else {  // CPS is 1011 0110 011 im 0 0 I F
      if ((halfword & 0xFFE0u) == 0xB660u) return true;
      i += 2;
    }
  }
  return false;
}

void PassSkip::read_registers(Registers& out, bool specials) {
  unsigned first = 0;
  if (core_registers_ != nullptr) {
    std::memcpy(out.data(), core_registers_, kCoreRegisters * sizeof out[0]);
    first = kCoreRegisters;
  }
  const unsigned end = specials ? kRegisters : kCoreRegisters + 1;  // xPSR follows r14
  void* values[kRegisters];
  for (unsigned i = first; i < end; ++i) values[i] = &out[i];
  uc_reg_read_batch(uc_, const_cast<int*>(kRegisterIds + first), values + first, static_cast<int>(end - first));
  for (unsigned i = end; i < kRegisters; ++i) out[i] = registers_[i];
}

bool PassSkip::learn(std::uint32_t address, std::uint8_t flags) {
  // The outermost loop: the first block seen again at the highest SP of this round.
  // A block that lowers SP (a function's entry pushing) starts at its caller's SP:
  // it does not count towards the highest.
  std::uint32_t sp = 0;
  if (core_registers_ != nullptr) {
    sp = core_registers_[13];
  } else {
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
  }
  if (++learned_blocks_ > kLearningRound || round_ == 0) {
    ++round_;
    learned_blocks_ = 0;
    highest_sp_ = 0;
  }
  if (sp > highest_sp_ && (flags & kBlockWritesSp) == 0) highest_sp_ = sp;
  Seen& seen = seen_[(address >> 1) & (kSeenEntries - 1)];
  if (seen.round == round_ && seen.address == address && seen.sp == sp && sp == highest_sp_) {
    head_ = address;
    lost_after_ = kHeadLostAfter;
    proof_ready_ = false;
    pass_cycles_ = 0;
    clean_ = false;
    round_ = 0;
    return true;
  }
  seen = Seen{address, sp, round_};
  return false;
}

void PassSkip::begin_pass(std::uint8_t flags, Cycle start, const PassCounters& counters) {
  clean_ = true;
  flags_ = flags;
  reads_repeat_until_ = kNever;
  head_start_ = start;
  at_head_ = counters;
  lost_after_ = std::max(kHeadLostAfter, 2 * blocks_since_head_);
  blocks_since_head_ = 0;
  promised_count_ = 0;
  promises_overflow_ = false;
}

void PassSkip::remember_promise(const Peripheral& model, std::uint32_t offset) {
  for (unsigned i = 0; i < promised_count_; ++i) {
    if (promised_[i].model == &model && promised_[i].offset == offset) return;
  }
  if (promised_count_ == kPromisedReads) {
    promises_overflow_ = true;
    return;
  }
  promised_[promised_count_++] = PromisedRead{&model, offset};
}

Cycle PassSkip::promises_now() const {
  Cycle until = kNever;
  for (unsigned i = 0; i < promised_count_; ++i) {
    until = std::min(until, promised_[i].model->read_repeats_until(promised_[i].offset));
  }
  return until;
}

bool PassSkip::across_here() {
  AheadYield& yield = yield_at_head();
  if (yield.misses < kMissesAllowed) return true;
  if (++yield.visits % kProbeEvery != 0) return false;
  yield.misses = kMissesAllowed - 1;  // one more try
  return true;
}

Cycle PassSkip::fire_ahead(EventsAhead& events) {
  Cycle promise = reads_repeat_until_;
  for (;;) {
    Cycle due = kNever;
    const Timed* const next = events.next_event(due);
    if (next == nullptr || due >= promise || !next->may_fire_ahead()) return std::min(due, promise);
    ++fired_ahead_;
    if (events.fire_ahead()) return due;
    // What the event changed may have moved a promise (never before its own cycle).
    promise = std::min(promise, promises_now());
    if (promise <= due) return due;
  }
}

template <typename Fn>
void PassSkip::for_each_run(Fn fn) const {
  // No page seen filled: the library may fill its TLB some other way; all the RAM.
  if (!touched_pages_known_ || copied_pages_ == 0) {
    fn(std::size_t{0}, ram_size_);
    return;
  }
  std::uint64_t pages = copied_pages_;
  while (pages != 0) {
    const unsigned first = static_cast<unsigned>(__builtin_ctzll(pages));
    const std::uint64_t rest = pages >> first;
    const unsigned count = ~rest == 0 ? 64 - first : static_cast<unsigned>(__builtin_ctzll(~rest));
    const std::size_t start = std::size_t{first} * kTouchedPageBytes;
    if (start >= ram_size_) return;
    fn(start, std::min(std::size_t{count} * kTouchedPageBytes, ram_size_ - start));
    pages = first + count >= 64 ? 0 : pages & ~((std::uint64_t{2} << (first + count - 1)) - 1);
  }
}

void PassSkip::capture(const Registers& registers) {
  registers_ = registers;
  copied_pages_ = touched_ram().pages;
  copied_fills_ = touched_ram().fills;
  for_each_run([this](std::size_t start, std::size_t bytes) { std::memcpy(&ram_copy_[start], ram_ + start, bytes); });
  proof_ready_ = true;
}

bool PassSkip::ram_unchanged() const {
  // A fill since the copy may be the first touch of a page the copy left out.
  if (touched_pages_known_ && touched_ram().fills != copied_fills_) return false;
  bool same = true;
  for_each_run([&](std::size_t start, std::size_t bytes) {
    same = same && std::memcmp(&ram_copy_[start], ram_ + start, bytes) == 0;
  });
  return same;
}

void PassSkip::at_head(std::uint8_t flags, Cycle& start, Cycle next_event, EventsAhead& events,
                       PassCounters& counters) {
  const bool across = across_events_ && across_here();
  const bool clean = clean_ && (flags_ & kUnprovenFlags) == 0 &&
                     counters.exception_entries == at_head_.exception_entries && counters.resets == at_head_.resets &&
                     (across ? counters.events_fired_not_ahead == at_head_.events_fired_not_ahead
                             : counters.events_fired == at_head_.events_fired) &&
                     start > head_start_;
  Registers now;
  bool registers_read = false, specials_read = false;
  bool proven = false;
  if (clean) {
    pass_cycles_ = start - head_start_;
    pass_blocks_ = counters.blocks - at_head_.blocks;
    // The passes up to the last head visit before the next event or the end of a
    // read's promise would repeat this one, if it is a fixed point; across events,
    // those up to the event the skip ends at.
    const Cycle limit = std::min(next_event, reads_repeat_until_);
    const std::uint64_t passes = limit > start ? (limit - 1 - start) / pass_cycles_ : 0;
    const bool ahead = across && !promises_overflow_ && reads_repeat_until_ > start;
    const bool specials = !specials_by_code_ || (flags_ & kBlockWritesSpecialRegisters) != 0;
    if (specials && !specials_copied_) specials_wanted_ = true;  // the copy cannot prove this pass
    if (proof_ready_ && (ahead || (passes != 0 && passes * pass_blocks_ >= kWorthBlocks)) &&
        (specials_copied_ || !specials)) {
      read_registers(now, specials);
      registers_read = true;
      specials_read = specials;
      if (now == registers_ && ram_unchanged()) {
        const Cycle end = ahead ? fire_ahead(events) : limit;
        const std::uint64_t skipped = end > start ? (end - 1 - start) / pass_cycles_ : 0;
        if (ahead) {
          // Repaid: what the skip to the next event would have left unrun is worth a proof.
          AheadYield& yield = yield_at_head();
          const bool repaid = (skipped - std::min(skipped, passes)) * pass_blocks_ >= kWorthBlocks;
          yield.misses = repaid ? 0 : static_cast<std::uint8_t>(std::min(yield.misses + 1, 255));
        }
        start += skipped * pass_cycles_;
        counters.instructions += skipped * (counters.instructions - at_head_.instructions);
        counters.blocks += skipped * pass_blocks_;
        skipped_passes_ += skipped;
        proven = true;  // the copy still holds the core at the head
      }
    }
  }
  if (!proven) {
    // A proof costs a copy of the core here and a comparison one pass later: taken
    // when the passes after that up to the next event could repay it.
    proof_ready_ = false;
    const Cycle ahead = next_event > start ? next_event - start : 0;
    const bool worth = pass_cycles_ == 0 || across ||
                       (ahead / pass_cycles_ > 1 && (ahead / pass_cycles_ - 1) * pass_blocks_ >= kWorthBlocks);
    if (worth) {
      const bool specials = !specials_by_code_ || specials_wanted_;
      if (!registers_read || (specials && !specials_read)) read_registers(now, specials);
      capture(now);
      specials_copied_ = specials;
    }
  }
  begin_pass(flags, start, counters);
}

}  // namespace vb
