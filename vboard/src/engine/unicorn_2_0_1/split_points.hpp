// Split points: interrupts taken inside long translated blocks.
//
// The chip takes an interrupt after the instruction under way; the board's core
// takes one where Unicorn lets it stop, at the end of a translated block. A
// straight-line block of the main loop can run for 40..50 cycles, which would
// make interrupt latency that much worse than the chip's. So when a block whose
// cost exceeds kLongestStretch cycles is first decoded, instruction boundaries
// inside it are chosen (never inside an IT block, where Unicorn does not stop)
// such that no stretch between two of them, or between one and the block's end,
// is longer than that, unless a single instruction is. Each gets a Unicorn code
// hook on exactly its address (the block's translation is dropped so that it is
// made again with them). When the core reaches a split point and an exception is
// due at that instruction's cycle, the block ends there: only the instructions
// before it are charged, and the exception is entered with that instruction as
// its return address, exactly as at a block boundary. A block's first run, in the
// translation made before its plan, is taken whole.
#pragma once

#include <cstdint>
#include <vector>

#include "cycle_model.hpp"

struct uc_struct;  // the library's handle (engine.hpp)

namespace vb {

struct SplitPoint {
  std::uint32_t address = 0;
  std::uint16_t cycles_before = 0;        // core cycles of the block before it
  std::uint16_t instructions_before = 0;  // and instructions
};

// The split points of a block at `address` of `cost` whose instructions start at
// `starts` (cost_of_block): no stretch longer than `longest` cycles unless it is
// one instruction, none inside an IT block, each as late as that allows.
std::vector<SplitPoint> choose_split_points(std::uint32_t address, const BlockCost& cost,
                                            const std::vector<InstructionStart>& starts, unsigned longest);

class SplitPoints {
 public:
  SplitPoints() = default;
  ~SplitPoints();
  SplitPoints(const SplitPoints&) = delete;
  SplitPoints& operator=(const SplitPoints&) = delete;

  // Longest stretch, in core cycles, a block runs without a point where an
  // interrupt may be taken.
  static constexpr unsigned kLongestStretch = 16;

  // `callback` (a UC_HOOK_CODE callback) gets `user` for every split point's hook.
  void attach(uc_struct* uc, void* callback, void* user, std::uint32_t flash_base, std::uint32_t flash_size);
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

  // A block just decoded (`starts`: cost_of_block's instruction starts): plans
  // its split points when it is long. Its translation, made without the hooks,
  // is dropped at the next block boundary outside it (drop_stale()).
  void plan(std::uint32_t address, std::uint32_t size, const BlockCost& cost,
            const std::vector<InstructionStart>& starts);
  // Timing changed: every block's plan is made anew when it is decoded again.
  void forget_plans();
  // The running block's split point at `address`, or nullptr.
  const SplitPoint* find(std::uint32_t block, std::uint32_t size, std::uint32_t address) const;

  // At a block boundary (`here`, `size`: the block about to run): drops the
  // translations planned since, except that block's own (not from inside it).
  bool stale() const { return !stale_.empty(); }
  void drop_stale(std::uint32_t here, std::uint32_t size);

  // Unicorn calls every code hook through one helper that walks the list of all
  // code hooks at each traced instruction (the cost grows with their number).
  // kelvara-vb exports its own helper (see CMakeLists.txt) that calls the split
  // points' callback at once while they are the only code hooks, and otherwise
  // forwards to the library's. False: always forward (KELVARA_VB_SPLIT_HOOK_LIST).
  void set_direct_calls(bool on) {
    direct_ = on;
    route();
  }
  // Code hooks of others (the debugger's) exist: every call goes to the library.
  void set_other_code_hooks(bool on) {
    others_ = on;
    route();
  }

  std::size_t hooks() const { return hooks_; }
  std::uint64_t splits_taken() const { return taken_; }
  void note_taken() { ++taken_; }

 private:
  struct Plan {
    std::uint32_t first = 0;
    std::uint16_t count = 0;
    std::uint16_t size = 0;
  };
  struct Range {
    std::uint32_t begin = 0, end = 0;
  };

  uc_struct* uc_ = nullptr;
  void* callback_ = nullptr;
  void* user_ = nullptr;
  std::uint32_t flash_base_ = 0;
  bool enabled_ = true;
  std::vector<Plan> plans_;           // by halfword offset into flash
  std::vector<SplitPoint> points_;    // the plans' split points
  std::vector<std::uint8_t> hooked_;  // by halfword offset into flash: a hook is there
  std::size_t hooks_ = 0;
  bool direct_ = true;
  bool others_ = false;
  std::vector<Range> stale_;  // translations made without their hooks
  std::uint64_t taken_ = 0;

  void route();
  void hook(std::uint32_t at);
};

}  // namespace vb
