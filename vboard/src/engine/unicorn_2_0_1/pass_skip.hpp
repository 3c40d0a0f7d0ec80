// Skipping loop passes that provably change nothing.
//
// A pass is the thread-mode code between two visits of the core to one block, the
// loop head (learned: the first block seen again at the highest SP of the stretch
// looked at, that is the outermost loop). When at the end of a pass the core's
// registers and the whole RAM are what they were at its start, and during it no
// exception was entered, no scheduled event fired, nothing was written to a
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
// passes it could skip before the next event repay it.
//
// Of the special registers only xPSR changes with ordinary instructions (its
// flags): MSP, PSP, PRIMASK, FAULTMASK, BASEPRI and CONTROL change only through MSR
// and CPS, an exception, a reset or a debugger, and a proven pass has none of the
// last three. So the proof reads them only while the passes have MSR or CPS
// (kBlockWritesSpecialRegisters, from the block's code) and otherwise compares xPSR
// with r0..r14 (each of the others a call into Unicorn fewer per proof);
// KELVARA_VB_READ_SPECIAL_REGISTERS=1 reads all of them at every proof.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board_signals.hpp"

struct uc_struct;  // the library's handle (engine.hpp)

namespace vb {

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

  void set_enabled(bool on) {
    enabled_ = on;
    restart();
  }
  bool enabled() const { return enabled_; }
  std::uint64_t skipped_passes() const { return skipped_passes_; }

  // The pass under way proves nothing (the core left its run loop, a debugger or an
  // instruction hook is at work).
  void restart() { clean_ = false; }
  // A peripheral or system-space access of the pass: a read whose value repeats
  // until `repeats_until` (0: no promise), or a write.
  void note_read(Cycle repeats_until) {
    if (repeats_until < reads_repeat_until_) reads_repeat_until_ = repeats_until;
  }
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
  // scheduler's next due cycle. After a skip `start` and the counters have moved on
  // by the passes skipped.
  void at_head(std::uint8_t flags, Cycle& start, Cycle next_event, PassCounters& counters);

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
