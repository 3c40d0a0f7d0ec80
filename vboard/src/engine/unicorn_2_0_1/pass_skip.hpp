// Skipping loop passes that provably change nothing.
//
// A pass is the thread-mode code between two visits of the core to one block, the
// loop head (learned: the first block seen again at the highest SP of the stretch
// looked at, that is the outermost loop). When at the end of a pass the core's
// registers and the whole RAM are what they were at its start, and during it no
// exception was entered, no scheduled event fired (across events: none of a model
// that may not fire ahead, see below), nothing was written to a
// peripheral, the system space or the DWT, every such read was of a register whose
// model promises that a repeated read gives the same value and changes nothing
// (Peripheral::read_repeats_until), and no instruction used state the registers do
// not show (the exclusive monitor, the event register), then the passes after it
// repeat it exactly, cycle for cycle: everything that could make them differ comes
// through the scheduler (models, the plant, scripts, the console and CAN links and
// the GDB server, which are polled from scheduled hooks) or through a write. So the
// core moves time on by whole passes, up to the last head visit before the next
// event or the end of a promise, and runs on from there as it would have: every
// event fires at the cycle and the point of the code it fires at without the skip.
//
// The proof costs a copy of the registers and of the RAM pages the core has touched
// at one head visit and their comparison at the next; it is started only where the
// passes it could skip before the next event repay it (across events: while the
// last skips at that head repaid theirs, see AheadYield).
//
// Of the special registers only xPSR changes with ordinary instructions (its
// flags): MSP, PSP, PRIMASK, FAULTMASK, BASEPRI and CONTROL change only through MSR
// and CPS, an exception, a reset or a debugger, and a proven pass has none of the
// last three. So the proof reads them only while the passes have MSR or CPS
// (kBlockWritesSpecialRegisters, from the block's code) and otherwise compares xPSR
// with r0..r14 (each of the others a call into Unicorn fewer per proof);
// KELVARA_VB_READ_SPECIAL_REGISTERS=1 reads all of them at every proof.
//
// Across events. With the drive model every switching edge, plant step and ADC
// sample is an event, a few hundred cycles apart, and most of them change nothing
// a pass reads. So a proven skip goes on past them: it fires the next events
// itself, one at a time, in order and each at its own cycle, while they are of
// models whose events reach the core only as an exception made pending, a reset
// or a stop (Timed::may_fire_ahead: the timers, the ADCs, SysTick, CAN, the
// floating inputs; not the console's USART, whose events change the register the
// loop polls, nor the board's hooks: scripts, links, the debugger, the end of the
// run), and before each it asks the reads' promises again. It ends before the
// first event that is not of such a model or that falls at or after the end of a
// promise, or after the first one that reached the core (an exception pending, a
// reset requested, a stop): the core then stands at the last head visit before
// that event and takes what it raised no earlier than at the event's cycle
// (Core::effects_wait_until_), at the first block boundary or split point where it
// would have met the event; the blocks up to there run as they would have, since
// nothing they read or compare changed. For the same reason a pass with such
// events in it, fired in the ordinary way, proves as well as one without.
// KELVARA_VB_SKIP_TO_NEXT_EVENT=1 ends every skip at the next event instead.
//
// On the default drive this pays little: the main loop's pass is about 500 cycles
// (43 blocks), and after the interrupt chain's 470 of each 1600-cycle half period
// the rest of the pass under way and the pass that proves the next leave less
// than a pass before the next update interrupt in most half periods. It pays
// where a short loop waits among the edges (the console's wait for TXE).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board_signals.hpp"

struct uc_struct;  // the library's handle (engine.hpp)

namespace vb {

class Peripheral;
class Timed;

// What the skip needs from the core to fire events ahead of it (see above).
class EventsAhead {
 public:
  virtual ~EventsAhead() = default;
  // The event the core would meet next (nullptr: none), with its due cycle.
  virtual Timed* next_event(Cycle& due) = 0;
  // Fires it, at its own cycle; true when what it did reaches the core: the core
  // then takes it no earlier than that cycle.
  virtual bool fire_ahead() = 0;
};

// A block with MSR or CPS (pass_skip.cpp decodes its code): a flag of its own
// beside the cycle model's BlockFlags.
constexpr std::uint8_t kBlockWritesSpecialRegisters = 16;
bool writes_special_registers(const std::uint8_t* code, std::uint32_t size);

// What the core counts, compared across a pass and moved on by a skip.
struct PassCounters {
  std::uint64_t instructions = 0;
  std::uint64_t blocks = 0;
  std::uint64_t exception_entries = 0;
  std::uint64_t resets = 0;
  std::uint64_t events_fired = 0;
  // Of them, those of models that may not fire ahead (Timed::may_fire_ahead).
  std::uint64_t events_fired_not_ahead = 0;
};

class PassSkip {
 public:
  PassSkip();
  // The core's engine, its array of r0..r15 (register_view.hpp; nullptr: read them
  // through the library) and its RAM buffer. With `touched_pages_known` only the RAM
  // pages the core has accessed are compared (fast_stores.hpp), otherwise all.
  void attach(uc_struct* uc, const std::uint32_t* core_registers, const std::uint8_t* ram, std::size_t ram_size,
              bool touched_pages_known);

  // Whether a proof reads the special registers other than xPSR only while the
  // passes have MSR or CPS (see above; on unless KELVARA_VB_READ_SPECIAL_REGISTERS).
  void set_special_registers_by_code(bool on) { specials_by_code_ = on; }
  // Whether a skip goes on across events (see above; on unless
  // KELVARA_VB_SKIP_TO_NEXT_EVENT).
  void set_across_events(bool on) { across_events_ = on; }

  void set_enabled(bool on) {
    enabled_ = on;
    restart();
  }
  bool enabled() const { return enabled_; }
  std::uint64_t skipped_passes() const { return skipped_passes_; }
  // Events fired ahead of the core by skips.
  std::uint64_t events_fired_ahead() const { return fired_ahead_; }

  // The pass under way proves nothing (the core left its run loop, a debugger or an
  // instruction hook is at work).
  void restart() { clean_ = false; }
  // A peripheral or system-space access of the pass: a read of `model`'s register at
  // `offset` whose value repeats until `repeats_until` (0: no promise), or a write.
  void note_read(const Peripheral& model, std::uint32_t offset, Cycle repeats_until) {
    if (repeats_until < reads_repeat_until_) reads_repeat_until_ = repeats_until;
    if (repeats_until != 0) remember_promise(model, offset);
  }
  void note_unpromised_read() { reads_repeat_until_ = 0; }
  void note_write() { reads_repeat_until_ = 0; }

  // Every thread-mode block where no exception is taken: true when it is the loop
  // head, and at_head() follows.
  bool at_block(std::uint32_t address, std::uint8_t flags) {
    if (address == head_) return true;
    if (head_ == kNoHead) return learn(address, flags);
    pass_by(flags);
    return false;
  }
  // at_block() of a block at `address` would only note it as part of the pass (it
  // is not the head, and the head is known): what pass_by() does.
  bool passes_by(std::uint32_t address) const { return address != head_ && head_ != kNoHead; }
  void pass_by(std::uint8_t flags) {
    flags_ |= flags;
    if (++blocks_since_head_ > lost_after_) head_ = kNoHead;
  }
  // The head block, with its BlockFlags, starts at `start`; `next_event` is the
  // scheduler's next due cycle, `events` the events ahead. After a skip `start` and
  // the counters have moved on by the passes skipped.
  void at_head(std::uint8_t flags, Cycle& start, Cycle next_event, EventsAhead& events, PassCounters& counters);

 private:
  static constexpr std::uint32_t kNoHead = 0xFFFFFFFFu;
  // Thread-mode blocks without a visit to the head after which it is learned anew
  // (at least; twice the last pass's blocks).
  static constexpr std::uint32_t kHeadLostAfter = 128;
  // Blocks looked at for a recurrence before learning starts over.
  static constexpr std::uint32_t kLearningRound = 1024;
  // Blocks a skip must save to be worth its proof (a RAM copy and comparison cost
  // about as much as running this many blocks).
  static constexpr std::uint64_t kWorthBlocks = 32;
  static constexpr unsigned kCoreRegisters = 15;  // r0..r14
  static constexpr unsigned kSpecialRegisters = 7;
  static constexpr unsigned kRegisters = kCoreRegisters + kSpecialRegisters;
  using Registers = std::array<std::uint32_t, kRegisters>;

  bool learn(std::uint32_t address, std::uint8_t flags);
  // r0..r14 and xPSR, and the other special registers when `specials` (else those
  // of the copy, which they are equal to).
  void read_registers(Registers& out, bool specials);
  void capture(const Registers& registers);
  bool ram_unchanged() const;
  // The RAM compared: the pages touched at the capture, as runs of bytes.
  template <typename Fn>
  void for_each_run(Fn fn) const;
  void begin_pass(std::uint8_t flags, Cycle start, const PassCounters& counters);
  void remember_promise(const Peripheral& model, std::uint32_t offset);
  // The end of the promises of the last pass's reads, asked again now.
  Cycle promises_now() const;
  // Whether passes at this head are proven and skipped across events (AheadYield).
  bool across_here();
  // Fires the events ahead of a proven pass (see above): the cycle the skip must
  // end before.
  Cycle fire_ahead(EventsAhead& events);

  uc_struct* uc_ = nullptr;
  const std::uint32_t* core_registers_ = nullptr;
  const std::uint8_t* ram_ = nullptr;
  std::size_t ram_size_ = 0;
  bool touched_pages_known_ = false;
  bool enabled_ = true;

  std::uint32_t head_ = kNoHead;
  std::uint32_t blocks_since_head_ = 0;
  std::uint32_t lost_after_ = kHeadLostAfter;
  // The pass under way: since the head's last visit.
  bool clean_ = false;
  std::uint8_t flags_ = 0;
  Cycle reads_repeat_until_ = 0;
  Cycle head_start_ = 0;
  PassCounters at_head_;
  // The core at the head's last visit, when a proof was started there.
  Registers registers_{};
  std::vector<std::uint8_t> ram_copy_;
  std::uint64_t copied_pages_ = 0;  // with touched pages known
  std::uint64_t copied_fills_ = 0;
  bool proof_ready_ = false;
  bool specials_by_code_ = true;
  bool specials_copied_ = false;  // the copy holds the special registers other than xPSR
  bool specials_wanted_ = false;  // a pass had MSR or CPS: copies read them from then on
  bool across_events_ = true;
  // The reads of the pass under way that promised to repeat: asked again before
  // each event fired ahead. More than fit here: the skip ends at the next event.
  struct PromisedRead {
    const Peripheral* model = nullptr;
    std::uint32_t offset = 0;
  };
  static constexpr unsigned kPromisedReads = 4;
  std::array<PromisedRead, kPromisedReads> promised_{};
  unsigned promised_count_ = 0;
  bool promises_overflow_ = false;
  std::uint64_t fired_ahead_ = 0;
  // Across events the next event says nothing of where a skip will end, and a
  // proof with events in its pass costs where they leave nothing to skip. So at a
  // head a skip goes across events while the last skips there went far enough
  // beyond the next event to repay a proof, and otherwise as to the next event, with
  // one more try at every kProbeEvery-th visit (across_here).
  struct AheadYield {
    std::uint32_t head = kNoHead;
    std::uint8_t misses = 0;  // skips in a row that went less than kWorthBlocks beyond the next event
    std::uint8_t visits = 0;
  };
  static constexpr unsigned kAheadYields = 16;  // a power of two
  static constexpr std::uint8_t kMissesAllowed = 4;
  static constexpr std::uint8_t kProbeEvery = 64;
  std::array<AheadYield, kAheadYields> yields_{};
  AheadYield& yield_at_head() {
    AheadYield& yield = yields_[(head_ >> 1) & (kAheadYields - 1)];
    if (yield.head != head_) yield = AheadYield{head_, 0, 0};
    return yield;
  }
  // The last clean pass: its length and blocks.
  Cycle pass_cycles_ = 0;
  std::uint64_t pass_blocks_ = 0;

  // Learning the head: blocks seen since learning began, with their SP.
  struct Seen {
    std::uint32_t address = kNoHead;
    std::uint32_t sp = 0;
    std::uint32_t round = 0;
  };
  std::vector<Seen> seen_;
  std::uint32_t round_ = 0;
  std::uint32_t learned_blocks_ = 0;
  std::uint32_t highest_sp_ = 0;

  std::uint64_t skipped_passes_ = 0;
};

}  // namespace vb
