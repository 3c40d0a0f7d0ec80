// The emulated Cortex-M3: Unicorn's Thumb-2 core with the board's memory map,
// time keeping and exception model around it.
//
// Time advances in the block hook: before each translated block runs, the cost
// of the previous block (cycle_model.hpp; plus a pipeline refill when this block
// does not follow on from it) is added, due events fire, and a pending exception
// that may pre-empt is taken (exception entry rewrites PC, so the block does not
// run). Inside a block, a load or store to a peripheral, the system control space
// or the DWT happens at its own cycle: block start + the data-phase cycle of the
// accessing instruction, found among the block's decoded accesses by the address
// it forms from the registers (Unicorn does not update PC inside a block, but the
// other registers are current when the access reaches the bus). Time is brought
// up to that cycle before the model sees the access. Exception returns arrive
// through the interrupt hook (Unicorn's exception-exit path, intno 8). Interrupts
// are taken at block boundaries, which is where Unicorn can stop; the delay that
// adds is measured (max_entry_delay()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_wiring.hpp"
#include "cycle_model.hpp"
#include "debug_agent.hpp"
#include "engine.hpp"
#include "faults.hpp"
#include "nvic.hpp"
#include "pass_skip.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"
#include "split_points.hpp"
#include "stm32f103.hpp"

namespace vb {

// The memory map the core is built with (the chip's map, stm32f103.hpp).
constexpr std::uint32_t kFlashBase = stm32f103::kFlashMemoryBase;
constexpr std::uint32_t kFlashSize = stm32f103::kFlashMemorySize;
constexpr std::uint32_t kRamBase = stm32f103::kSramBase;
constexpr std::uint32_t kRamSize = stm32f103::kSramSize;
constexpr std::uint32_t kPeripheralBase = stm32f103::kPeripheralSpaceBase;
constexpr std::uint32_t kPeripheralSize = stm32f103::kPeripheralSpaceSize;
constexpr std::uint32_t kScsBase = stm32f103::kScs.base;
constexpr std::uint32_t kDwtBase = stm32f103::kDwt.base;
constexpr std::uint32_t kDbgMcuBase = stm32f103::kDbgMcu.base;

class Core {
 public:
  explicit Core(const CoreWiring& wiring);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  std::uint8_t* flash() { return flash_; }
  std::uint8_t* ram() { return ram_; }
  // RAM as at power-up: every byte the fill pattern.
  void fill_ram();
  Engine& engine() { return *engine_; }
  // The engine's own r0..r15 (register_view.hpp): loads and stores of r0..r14 there
  // are what its register reads and writes of them do; nullptr where it is not found.
  std::uint32_t* register_view() { return registers_; }

  // Firmware memory (flash and its boot alias, RAM) as the core sees it; RAM and
  // flash are host buffers shared with the engine, anything else is asked of it.
  bool read_memory(std::uint32_t address, void* bytes, std::size_t count);
  bool write_memory(std::uint32_t address, const void* bytes, std::size_t count);

  // The core's reset: SP and PC from the vector table at address 0 (flash
  // alias), thread mode, PRIMASK, FAULTMASK, BASEPRI and CONTROL clear.
  void reset();
  // Runs until stop() is called (from a hook, an event or a model).
  void run();
  void stop();
  bool stopping() const { return stopping_; }

  std::uint32_t pc();
  std::uint32_t read_register(CoreReg reg);
  // r0..r15 come from the engine's own array (register_view.hpp), not through its calls.
  bool reads_registers_directly() const { return registers_ != nullptr; }
  void write_register(CoreReg reg, std::uint32_t value);
  // Where the core is for reports: the running block's address.
  std::uint32_t current_block() const { return block_address_; }

  void set_clock(Cycle core_clock_period, unsigned wait_states, bool prefetch);
  void set_data_dependent_cycles(DataDependent choice);
  unsigned wait_states() const { return timing_.wait_states; }
  Cycle clock_period() const { return clock_period_; }
  void set_stack_limits(std::uint32_t bottom, std::uint32_t top) {
    stack_bottom_ = bottom;
    stack_top_ = top;
  }
  std::uint32_t stack_bottom() const { return stack_bottom_; }
  std::uint32_t stack_top() const { return stack_top_; }
  std::uint32_t lowest_sp() const { return lowest_sp_; }
  // Charges extra cycles to the current point (exception entry and return).
  void charge(unsigned core_cycles, bool changes_flow);
  // The current point: the end of the running block with what has been charged since.
  Cycle charged_until() const { return block_start_ + pending_cycles_; }
  // Events due by then fire now: an exception return decides on tail-chaining at
  // the end of the block whose branch returns (a stop raised meanwhile takes
  // effect at the next block boundary).
  void reach_charged_time() {
    if (charged_until() <= scheduler_.now()) return;
    const AccessScope scope(*this);
    scheduler_.advance(charged_until());
  }

  // Runs `fn` once, when the instruction at `address` is next about to execute:
  // the running block ends there and the next block starts with it, so an
  // exception that `fn` makes pending is entered before that instruction. One
  // such hook at a time; a new one replaces it.
  void before_instruction(std::uint32_t address, std::function<void()> fn);
  // Debugger (debug_halt.cpp). Halts happen between instructions and are served
  // outside the engine's run, with the cycles of the instructions before the halt
  // charged and nothing after it.
  void attach_debugger(DebugAgent* agent) { debugger_ = agent; }
  // From a code hook at `address`, before that instruction runs.
  void halt_before(std::uint32_t address);
  // Whether the instruction at `address` of the running block lies inside an IT
  // block, where Unicorn does not stop (a halt waits for the instruction after it).
  bool inside_it_block(std::uint32_t address);
  // At the next block boundary (Ctrl-C, a watchpoint: the access completes first).
  void request_halt() {
    debug_attention_ |= kHaltRequested;
    attention_ = true;
  }
  // A system reset is pending (ResetControl): the full block step takes it.
  void reset_requested() { attention_ = true; }
  // The image's start-up code has handed over to `address` (its `main`) since the
  // last reset: from then on the firmware's variables hold values of its own.
  void watch_start_up_end(std::uint32_t address);
  bool start_up_done() const { return start_up_done_; }
  // Halted before the first instruction (reset vector) until the debugger lets go.
  void halt_at_start() { halted_ = true; }
  // DHCSR.C_MASKINTS: no exception is taken while set (a debugger's step).
  void mask_interrupts(bool masked) { interrupts_masked_ = masked; }
  bool interrupts_masked() const { return interrupts_masked_; }
  // Register accesses reported to the debugger (watchpoints on registers).
  void watch_registers(bool on) {
    watch_registers_ = on;
    attention_ = true;
  }
  // Watched memory compared at every block boundary (DebugAgent::memory_changed).
  void watch_memory(bool on) { set_attention(kWatchingMemory, on); }
  // Code hooks of the debugger exist (DebugAgent::code_hook_in).
  void debugger_code_hooks(bool on) {
    set_attention(kCodeHooks, on);
    split_points_.set_other_code_hooks(on);
  }
  // The debugger rewrote flash: translations and block costs are stale.
  void code_changed();
  // From a debugger's code hook before the instruction at `address`: at the first
  // instruction of a block, an exception ready to pre-empt is entered here. The block
  // hook leaves it (Unicorn 2.0.1 would run a block with code hooks before an entry
  // made there took effect), and with a hook on every instruction no block is without.
  void enter_before_first_instruction(std::uint32_t address);

  // A hang injected from outside (BoardIo::hang_core): the core is held, as in a
  // WFI, wherever it would run code at the hung level (thread mode, or the handler
  // entered next and anything it returns to); exceptions that may pre-empt that
  // level are taken. reset() ends it.
  void hang(CoreHang where);
  bool hung() const { return hang_ == Hang::kThread || hang_ == Hang::kHandler; }

  // Skipping loop passes that provably change nothing (pass_skip.hpp): on unless
  // KELVARA_VB_NO_PASS_SKIP is set.
  void set_pass_skip(bool on) { pass_skip_.set_enabled(on); }
  std::uint64_t skipped_passes() const { return pass_skip_.skipped_passes(); }
  std::uint64_t events_fired_ahead() const { return pass_skip_.events_fired_ahead(); }
  // Exceptions taken inside long blocks (split_points.hpp): on unless
  // KELVARA_VB_NO_SPLIT_POINTS is set.
  void set_split_points(bool on) { split_points_.set_enabled(on); }
  const SplitPoints& split_points() const { return split_points_; }

  std::uint64_t instructions() const { return instructions_; }
  std::uint64_t blocks() const { return blocks_; }
  // An exception pending since `pended_at` is entered now.
  void note_entry_delay(Cycle pended_at);
  // Longest time, in core cycles, from a request raised inside a block to the
  // entry at the block's end.
  std::uint64_t max_entry_delay() const { return max_entry_delay_; }
  // Peripheral accesses no decoded instruction of their block accounts for (timed
  // at the block's first access).
  std::uint64_t unmatched_accesses() const { return unmatched_accesses_; }

 private:
  // The engine's hooks (engine.hpp): the first argument, its handle, is not used.
  static void on_block(void*, std::uint64_t address, std::uint32_t size, void* user);
  static void on_block_quick(void*, std::uint64_t address, std::uint32_t size, void* user);
  static void on_block_outlined(void*, std::uint64_t address, std::uint32_t size, void* user);
  static void on_interrupt(void*, std::uint32_t number, void* user);
  // A split point's code hook (split_points.hpp), before the instruction at `address`.
  static void on_split_point(void*, std::uint64_t address, std::uint32_t size, void* user);
  [[gnu::noinline]] void split_point(std::uint32_t address);
  static bool on_invalid(void*, int type, std::uint64_t address, int size, std::int64_t value, void* user);
  static std::uint64_t mmio_read(void*, std::uint64_t offset, unsigned size, void* user);
  static void mmio_write(void*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user);
  // The system control space, the DWT and DBGMCU, by their base address.
  template <std::uint32_t kBase>
  static std::uint64_t system_space_read(void*, std::uint64_t offset, unsigned size, void* user);
  template <std::uint32_t kBase>
  static void system_space_write(void*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user);

  struct PendingFault {
    bool set = false;
    FaultCause cause = FaultCause::kPreciseBusError;
    std::uint32_t pc = 0, return_address = 0, address = 0;
  };

  // Marks a memory-mapped access in progress (inside a block).
  struct AccessScope {
    explicit AccessScope(Core& core) : core_(core) { core_.in_access_ = true; }
    ~AccessScope() { core_.in_access_ = false; }
    Core& core_;
  };
  // Inlined into on_block: one call less per block.
  [[gnu::always_inline]] inline void block(std::uint64_t address, std::uint32_t size);
  void block_outlined(std::uint64_t address, std::uint32_t size);
  // The block that ran last (or is running) had MSR or CPS: the exception model's
  // masks may have changed (ExceptionModel::masks_may_change).
  void ran_special_register_writes();
  // The block at `here` runs now, from block_start_: its cost is charged at the next hook.
  void run_block(const BlockCost& block, std::uint32_t here, std::uint32_t size) {
    running_ = &block;
    next_access_ = 0;
    multiple_ = ~0u;
    pending_cycles_ = block.cycles * clock_period_;
    previous_end_ = here + size;
    previous_flags_ = block.flags;
    block_address_ = here;
    instructions_ += block.instructions;
  }
  void invalid_access(InvalidAccess type, std::uint32_t address, int size, std::int64_t value);
  std::uint32_t next_instruction(std::uint32_t pc);
  // The instruction of the running block that made a data access to `address`.
  std::uint32_t data_access_site(std::uint32_t address, bool write);
  void interrupt(std::uint32_t number);
  std::uint64_t peripheral_read(std::uint64_t offset, unsigned size);
  void peripheral_write(std::uint64_t offset, unsigned size, std::uint64_t value);
  std::uint64_t system_read(std::uint32_t address, unsigned size);
  void system_write(std::uint32_t address, unsigned size, std::uint64_t value);
  // Brings time up to the data phase of the running block's access to `address`.
  void time_access(std::uint32_t address);
  unsigned access_offset(std::uint32_t address);
  // The first access of the running block from next_access_ on that covers `address`.
  template <typename Registers>
  unsigned match_access(std::uint32_t address, Registers& registers);
  [[gnu::noinline]] unsigned match_access_through_calls(std::uint32_t address);
  void invalidate_costs();
  bool take_reset();
  void hold_in_reset();
  const BlockCost& cost_of(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t offset = address - kFlashBase;
    if (offset < kFlashSize && flash_costs_[offset / 2].size == size && size != 0) return flash_costs_[offset / 2];
    return decode_block(address, size);
  }
  const BlockCost& decode_block(std::uint32_t address, std::uint32_t size);
  // The stack guard, after a block that may have lowered SP.
  void check_stack() {
    const std::uint32_t sp = registers_ != nullptr ? registers_[13] : read_register(CoreReg::kSp);
    if (sp < lowest_sp_) lowest_sp_ = sp;
    if (sp < stack_bottom_) stack_overflow(sp);
  }
  void stack_overflow(std::uint32_t sp);
  // At the loop head (pass_skip.hpp): skips the passes proven to repeat.
  void skip_passes(const BlockCost& block);
  // The events a skip fires ahead of the core (pass_skip.hpp): fires the next one,
  // true when it reached the core.
  bool fire_ahead();
  struct Ahead final : EventsAhead {
    explicit Ahead(Core& owner) : core(owner) {}
    Timed* next_event(Cycle& due) override { return core.scheduler_.next_event(due); }
    bool fire_ahead() override { return core.fire_ahead(); }
    Core& core;
  };
  void block_stuck(std::uint32_t address);
  // WFI, or a hang's hold (`what` names it in the message when nothing can wake it).
  void sleep_until_event(const char* what = "WFI");
  // The block at `here` would run at the hung level: the core holds there instead.
  bool held_by_hang();
  void hold_at(std::uint32_t here);
  // The instructions charged so far take their time now: the scheduler advances to
  // their end and the next block starts there.
  void settle_charged_time();
  bool stopped_at_instruction_hook();
  void halt_at_block(std::uint32_t address);
  // Halts with the time charged so far: the core stops before `address`.
  void stop_at(std::uint32_t address);
  bool debug_boundary(std::uint32_t address);
  void halt();
  void set_attention(std::uint8_t bit, bool on) {
    debug_attention_ = static_cast<std::uint8_t>(on ? debug_attention_ | bit : debug_attention_ & ~bit);
    attention_ = true;
  }

  Scheduler& scheduler_;
  Nvic& nvic_;
  ExceptionModel& exceptions_;
  FaultModel& faults_;
  PeripheralBus& bus_;
  ResetControl& reset_;
  RunReports& reports_;
  std::unique_ptr<Engine> engine_;
  std::uint8_t* flash_ = nullptr;
  std::uint8_t* ram_ = nullptr;
  std::uint32_t* registers_ = nullptr;  // the engine's r0..r15 (register_view.hpp), or nullptr
  std::vector<BlockCost> flash_costs_;  // by halfword offset into flash
  std::vector<MemoryAccess> accesses_;  // the decoded blocks' loads and stores
  PassSkip pass_skip_;
  SplitPoints split_points_;
  std::vector<InstructionStart> starts_;  // scratch for decode_block
  bool stopping_ = false;
  PendingFault pending_fault_;  // an access fault, taken once Unicorn has stopped
  std::uint32_t instruction_hook_address_ = 0;
  std::function<void()> instruction_hook_;        // empty when none is waiting
  std::uint64_t translated_until_ = 0xFFFFFFFEu;  // the `until` address the cached blocks were translated for
  bool in_access_ = false;

  Cycle block_start_ = 0;  // when the running block started
  Cycle previous_block_start_ = 0;
  Cycle pending_cycles_ = 0;  // its cost (and any exception cost after it), charged at the next hook
  const BlockCost* running_ = nullptr;
  unsigned next_access_ = 0;  // running block's first access not yet seen
  unsigned multiple_ = ~0u;   // its multi-word access under way, and the address of its last word
  std::uint32_t multiple_address_ = 0;
  std::uint32_t multiple_word_ = 0;
  std::uint32_t previous_end_ = 0;
  bool refill_free_ = true;  // the next block follows an exception entry or return
  std::uint8_t previous_flags_ = 0;
  std::uint32_t block_address_ = 0;
  Cycle clock_period_ = 8;
  FlashTiming timing_;
  std::uint32_t stack_bottom_ = kRamBase;
  std::uint32_t stack_top_ = kRamBase + kRamSize;
  std::uint32_t lowest_sp_ = 0xFFFFFFFFu;
  std::uint64_t instructions_ = 0;
  std::uint64_t blocks_ = 0;
  std::uint64_t max_entry_delay_ = 0;
  std::uint64_t unmatched_accesses_ = 0;
  DebugAgent* debugger_ = nullptr;
  // Debugger work at block boundaries, one byte to test on the hot path.
  static constexpr std::uint8_t kHaltRequested = 1, kWatchingMemory = 2, kCodeHooks = 4;
  std::uint8_t debug_attention_ = 0;
  static constexpr std::uint32_t kNoHaltAddress = 0xFFFFFFFFu;
  std::uint32_t halt_address_ = kNoHaltAddress;  // where the core halted inside a run
  static constexpr std::uint32_t kNoResume = 0xFFFFFFFFu;
  std::uint32_t resume_at_ = kNoResume;  // where a run stopped at a block boundary goes on
  bool halted_ = false;
  enum class Hang : std::uint8_t { kNone, kThread, kNextHandler, kHandler };
  Hang hang_ = Hang::kNone;
  unsigned hang_depth_ = 0;         // kHandler: the nesting depth of the hung handler
  std::uint64_t hang_entries_ = 0;  // kNextHandler: exception entries when it was asked for
  bool hang_reported_ = false;
  bool holding_ = false;  // the block hook stopped the run for the hang's hold
  bool interrupts_masked_ = false;
  bool watch_registers_ = false;
  // Set whenever a stop, debugger work, a watch on registers, an instruction hook,
  // a system reset or the end of the start-up code may be waiting; the full block step sets it to whether one is.
  // The quick block step leaves every block to the full one while it is set.
  bool attention_ = true;
  std::uint32_t start_up_end_ = 0;  // main's address; 0: the image has none
  bool start_up_done_ = true;       // while clear, every block goes through the full step
  // An event a skip fired ahead of the core (pass_skip.hpp) raised an exception, a
  // reset or a stop: the core takes them at a block boundary or split point no
  // earlier than the event's cycle, where it would have met the event.
  Cycle effects_wait_until_ = 0;
  Ahead ahead_{*this};
};

}  // namespace vb
