#include "cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "exceptions.hpp"
#include "faults.hpp"
#include "peripheral_bus.hpp"
#include "register_view.hpp"

namespace vb {
namespace {

constexpr std::uint64_t kNowhere = 0xFFFFFFFEu;  // `until` address the core never reaches
constexpr std::uint8_t kRamFill = 0xA5;          // RAM is not zero at power-up; start-up code must clear it

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

std::uint8_t* allocate(std::size_t size, std::uint8_t fill) {
  void* memory = std::aligned_alloc(4096, size);
  if (memory == nullptr) throw std::bad_alloc();
  std::memset(memory, fill, size);
  return static_cast<std::uint8_t*>(memory);
}

// The core's registers r0..r14, read from the engine once each when first asked for.
class RegisterFile {
 public:
  explicit RegisterFile(Engine& engine) : engine_(engine) {}
  std::uint32_t operator[](unsigned reg) {
    if ((read_ & (1u << reg)) == 0) {
      values_[reg] = engine_.read_register(core_register(reg));
      read_ |= 1u << reg;
    }
    return values_[reg];
  }

 private:
  Engine& engine_;
  std::uint32_t values_[15] = {};
  std::uint32_t read_ = 0;
};

// The same registers straight from the engine's array (register_view.hpp).
struct RegisterView {
  const std::uint32_t* registers;
  std::uint32_t operator[](unsigned reg) const { return registers[reg]; }
};

}  // namespace

Core::Core(const CoreWiring& wiring)
    : scheduler_(wiring.scheduler),
      nvic_(wiring.nvic),
      exceptions_(wiring.exceptions),
      faults_(wiring.faults),
      bus_(wiring.bus),
      reset_(wiring.reset),
      reports_(wiring.reports) {
  const FastPaths& paths = wiring.fast_paths;
  engine_ = std::make_unique<Engine>(paths);
  flash_ = allocate(kFlashSize, 0xFF);
  ram_ = allocate(kRamSize, kRamFill);
  flash_costs_.resize(kFlashSize / 2);
  engine_->map_host(kFlashBase, kFlashSize, false, flash_, "map flash");
  engine_->map_host(0, kFlashSize, false, flash_, "map boot alias");
  engine_->map_host(kRamBase, kRamSize, true, ram_, "map RAM");
  engine_->map_io(kPeripheralBase, kPeripheralSize, mmio_read, mmio_write, this, "map peripherals");
  engine_->map_io(kScsBase, 0x1000, system_space_read<kScsBase>, system_space_write<kScsBase>, this,
                  "map system control space");
  engine_->map_io(kDwtBase, 0x1000, system_space_read<kDwtBase>, system_space_write<kDwtBase>, this, "map the DWT");
  engine_->map_io(kDbgMcuBase, 0x1000, system_space_read<kDbgMcuBase>, system_space_write<kDbgMcuBase>, this,
                  "map DBGMCU");
  // The map above is the whole memory map: it never changes while the engine lives.
  registers_ = engine_->complete_map(kRamBase, kRamSize);
  pass_skip_.attach(engine_->handle(), registers_, ram_, kRamSize, paths.library_matches);
  pass_skip_.set_enabled(paths.pass_skip);
  pass_skip_.set_special_registers_by_code(paths.special_registers_by_code);
  pass_skip_.set_across_events(paths.skip_across_events);
  split_points_.attach(engine_->handle(), reinterpret_cast<void*>(on_split_point), this, kFlashBase, kFlashSize);
  split_points_.set_enabled(paths.split_points);
  split_points_.set_direct_calls(paths.split_direct_calls);
  const bool outlined = !paths.inlined_block_hook;
  const bool full = !paths.quick_block_step;
  engine_->add_block_hook(outlined ? on_block_outlined : full ? on_block : on_block_quick, this);
  engine_->add_interrupt_hook(on_interrupt, this);
  engine_->add_invalid_access_hook(on_invalid, this);
}

Core::~Core() {
  engine_.reset();  // before the memory it maps
  std::free(flash_);
  std::free(ram_);
}

void Core::fill_ram() { std::memset(ram_, kRamFill, kRamSize); }

void Core::reset() {
  hang_ = Hang::kNone;
  start_up_done_ = start_up_end_ == 0;
  attention_ = true;
  holding_ = false;
  std::uint32_t vectors[2];
  std::memcpy(vectors, flash_, sizeof vectors);
  for (CoreReg reg : {CoreReg::kPrimask, CoreReg::kFaultmask, CoreReg::kBasepri, CoreReg::kControl}) {
    write_register(reg, 0);
  }
  write_register(CoreReg::kXpsr, 1u << 24);
  write_register(CoreReg::kApsrNzcv, 0);  // leaves handler mode (see exceptions.hpp)
  write_register(CoreReg::kLr, 0xFFFFFFFFu);
  write_register(CoreReg::kSp, vectors[0]);
  write_register(CoreReg::kPc, vectors[1] | 1u);
  if ((vectors[1] & 1u) == 0) {
    reports_.stop_run("the reset vector " + hex(vectors[1]) + " is not a Thumb address (is the image empty?)", true);
  }
}

void Core::stop() {
  stopping_ = true;
  attention_ = true;
  // Unicorn 2.0.1 stopped from inside a block reports a wrong PC to resume from:
  // a stop raised by an access takes effect at the block's end.
  if (!in_access_) engine_->stop();
}

std::uint32_t Core::pc() { return read_register(CoreReg::kPc); }

std::uint32_t Core::read_register(CoreReg reg) {
  const int index = core_register_index(reg);
  if (registers_ != nullptr && index >= 0) return registers_[index];
  return engine_->read_register(reg);
}

void Core::write_register(CoreReg reg, std::uint32_t value) {
  exceptions_.masks_may_change();
  engine_->write_register(reg, value);
}

void Core::set_clock(Cycle core_clock_period, unsigned wait_states, bool prefetch) {
  clock_period_ = core_clock_period;
  FlashTiming timing = timing_;
  timing.wait_states = wait_states > 2 ? 2 : wait_states;
  timing.prefetch = prefetch;
  if (!(timing == timing_)) {
    timing_ = timing;
    invalidate_costs();
  }
}

void Core::set_data_dependent_cycles(DataDependent choice) {
  if (timing_.data_dependent == choice) return;
  timing_.data_dependent = choice;
  invalidate_costs();
}

void Core::invalidate_costs() {
  // The running block keeps its cost; it is charged at the next hook.
  for (BlockCost& cost : flash_costs_) cost.size = 0;
  accesses_.clear();
  split_points_.forget_plans();
  running_ = nullptr;
}

void Core::note_entry_delay(Cycle pended_at) {
  const Cycle now = scheduler_.now();
  if (pended_at < previous_block_start_ || pended_at > now) return;  // not raised in the block just ended
  const std::uint64_t delay = (now - pended_at) / clock_period_;
  if (delay > max_entry_delay_) max_entry_delay_ = delay;
}

void Core::charge(unsigned core_cycles, bool changes_flow) {
  pending_cycles_ += core_cycles * clock_period_;
  if (changes_flow) refill_free_ = true;
}

const BlockCost& Core::decode_block(std::uint32_t address, std::uint32_t size) {
  std::uint32_t offset;
  if (address >= kFlashBase && address < kFlashBase + kFlashSize) {
    offset = address - kFlashBase;
  } else if (address < kFlashSize) {
    offset = address;
  } else {
    static BlockCost outside;  // code outside flash cannot run here (RAM is not executable)
    outside = BlockCost{};
    return outside;
  }
  const std::uint32_t index = offset / 2;
  if (flash_costs_[index].size != size || size == 0) {
    const std::uint32_t length = offset + size <= kFlashSize ? size : kFlashSize - offset;
    if (accesses_.size() > (1u << 20)) invalidate_costs();  // blocks re-translated at other sizes, many times
    starts_.clear();
    flash_costs_[index] = cost_of_block(flash_ + offset, address, length, timing_, accesses_, &starts_);
    flash_costs_[index].size = static_cast<std::uint16_t>(size);
    if (writes_special_registers(flash_ + offset, length)) flash_costs_[index].flags |= kBlockWritesSpecialRegisters;
    split_points_.plan(address, size, flash_costs_[index], starts_);
    if (split_points_.stale()) attention_ = true;  // the full block step drops the stale translations
  }
  return flash_costs_[index];
}

void Core::stack_overflow(std::uint32_t sp) {
  reports_.stop_run("stack overflow: SP " + hex(sp) + " is below the stack (" + hex(stack_bottom_) + ".." +
                        hex(stack_top_) + ") at PC " + reports_.describe_address(block_address_),
                    true);
}

void Core::block_stuck(std::uint32_t address) {
  Nvic& nvic = nvic_;
  if (nvic.active_depth() == 0) return;   // an idle loop in thread mode is woken by interrupts
  if (reset_.watchdog_running()) return;  // the watchdog will reset the chip
  const unsigned exception = nvic.active_top();
  const std::string& fault = faults_.last_fault();
  reports_.stop_run("lock-up: the core spins for ever in " + exception_name(exception) + " handler at PC " +
                        reports_.describe_address(address) +
                        (exception >= 16 ? " (an interrupt without a handler of its own?)"
                         : fault.empty() ? " (a core fault)"
                                         : " (a core fault; entered for " + fault + ")"),
                    true);
}

// Exceptions must not travel through Unicorn's C frames: every callback from the
// library catches them and ends the run with the message.
#define VB_GUARDED_CALLBACK(core, body)                                          \
  try {                                                                          \
    body;                                                                        \
  } catch (const std::exception& error) {                                        \
    (core).reports_.stop_run(std::string("board error: ") + error.what(), true); \
  }

void Core::on_interrupt(void*, std::uint32_t number, void* user) {
  Core& core = *static_cast<Core*>(user);
  VB_GUARDED_CALLBACK(core, core.interrupt(number));
}

std::uint64_t Core::mmio_read(void*, std::uint64_t offset, unsigned size, void* user) {
  Core& core = *static_cast<Core*>(user);
  const AccessScope scope(core);
  std::uint64_t value = 0;
  VB_GUARDED_CALLBACK(core, value = core.peripheral_read(offset, size));
  return value;
}

void Core::mmio_write(void*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
  Core& core = *static_cast<Core*>(user);
  const AccessScope scope(core);
  VB_GUARDED_CALLBACK(core, core.peripheral_write(offset, size, value));
}

template <std::uint32_t kBase>
std::uint64_t Core::system_space_read(void*, std::uint64_t offset, unsigned size, void* user) {
  Core& core = *static_cast<Core*>(user);
  const AccessScope scope(core);
  std::uint64_t value = 0;
  VB_GUARDED_CALLBACK(core, value = core.system_read(kBase + static_cast<std::uint32_t>(offset), size));
  return value;
}

template <std::uint32_t kBase>
void Core::system_space_write(void*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
  Core& core = *static_cast<Core*>(user);
  const AccessScope scope(core);
  VB_GUARDED_CALLBACK(core, core.system_write(kBase + static_cast<std::uint32_t>(offset), size, value));
}

// A system reset requested by a model while time advanced.
bool Core::take_reset() {
  if (!reset_.reset_pending()) return false;
  reset_.complete_reset();
  if (reset_.held_in_reset()) hold_in_reset();
  previous_flags_ = 0;
  refill_free_ = true;
  return true;
}

// Held by the power-down reset: time passes, events fire (hooks, the plant's
// supply, the end of the hold), the core runs nothing.
void Core::hold_in_reset() {
  constexpr Cycle kSupplyPoll = 20 * kCoreHz / 1'000'000;  // 20 us: the plant's VDD is asked this often
  settle_charged_time();
  while (!stopping_ && reset_.held_in_reset()) {
    const Cycle poll = scheduler_.now() + kSupplyPoll;
    const Cycle next = scheduler_.next_due();
    scheduler_.advance(next < poll ? next : poll);
    reset_.advance_while_held();
  }
  block_start_ = scheduler_.now();
}

void Core::block(std::uint64_t address, std::uint32_t size) {
  Core& core = *this;
  const std::uint32_t here = static_cast<std::uint32_t>(address);
  const BlockCost& block = core.cost_of(here, size);
  if (core.split_points_.stale()) core.split_points_.drop_stale(here, size);
  Cycle start = core.block_start_ + core.pending_cycles_;
  if (!core.refill_free_ && here != core.previous_end_) start += block.refill * core.clock_period_;
  core.refill_free_ = false;
  core.pending_cycles_ = 0;
  core.previous_end_ = here;  // a block that does not run after a stop pays no second refill
  ++core.blocks_;
  if (core.previous_flags_ & kBlockWritesSp) core.check_stack();
  if (start < core.scheduler_.now()) start = core.scheduler_.now();
  core.previous_block_start_ = core.block_start_;
  core.scheduler_.advance(start);
  core.block_start_ = start;
  core.running_ = nullptr;
  core.ran_special_register_writes();
  const bool effects_due = start >= core.effects_wait_until_;
  if (core.stopping_ && effects_due) {
    // While code hooks exist (split points), Unicorn 2.0.1 leaves PC where the last
    // hook or block exit put it, not at this block: the run goes on from here.
    core.resume_at_ = here;
    core.engine_->stop();
    return;
  }
  if (effects_due && core.take_reset()) return;
  if (core.debug_attention_ != 0 && core.debug_boundary(here)) return;
  // In a block with a code hook Unicorn 2.0.1 runs the block before an entry made
  // here takes effect: the entry waits one block (the debugger's breakpoints).
  if (effects_due && core.nvic_.preemption_ready() && !core.interrupts_masked_ &&
      !((core.debug_attention_ & kCodeHooks) && core.debugger_->code_hook_in(here, here + size)) &&
      core.exceptions_.try_enter(here)) {
    core.previous_flags_ = 0;
    return;
  }
  if (core.hang_ != Hang::kNone && core.held_by_hang()) {
    core.hold_at(here);
    return;
  }
  if (core.nvic_.active_depth() == 0 && core.pass_skip_.enabled()) {
    if (core.debug_attention_ != 0 || core.watch_registers_ || core.instruction_hook_ || !effects_due) {
      core.pass_skip_.restart();  // their work at block boundaries and instructions must not be skipped
    } else if (core.pass_skip_.at_block(here, block.flags)) {
      core.skip_passes(block);
    }
  }
  if (!core.start_up_done_ && here == core.start_up_end_) core.start_up_done_ = true;
  core.run_block(block, here, size);
  if (block.flags & kBlockSelfLoop) core.block_stuck(here);
  core.attention_ = core.stopping_ || core.debug_attention_ != 0 || core.watch_registers_ || core.instruction_hook_ ||
                    core.reset_.reset_pending() || core.split_points_.stale() || core.hang_ != Hang::kNone ||
                    !core.start_up_done_;
}

void Core::hang(CoreHang where) {
  if (where == CoreHang::thread) {
    hang_ = Hang::kThread;
  } else {
    hang_ = Hang::kNextHandler;
    hang_entries_ = exceptions_.entries();
  }
  hang_reported_ = false;
  attention_ = true;  // every block goes through the full step while a hang is set
}

bool Core::held_by_hang() {
  const unsigned depth = nvic_.active_depth();
  switch (hang_) {
    case Hang::kNone:
      return false;
    case Hang::kThread:
      return depth == 0;
    case Hang::kNextHandler:
      // The first block after an entry is the entered handler's first instruction.
      if (exceptions_.entries() == hang_entries_ || depth == 0) return false;
      hang_ = Hang::kHandler;
      hang_depth_ = depth;
      return true;
    case Hang::kHandler:
      return depth == hang_depth_;
  }
  return false;
}

void Core::hold_at(std::uint32_t here) {
  if (!hang_reported_) {
    hang_reported_ = true;
    const std::string level =
        hang_ == Hang::kThread ? std::string("thread mode") : "the " + exception_name(nvic_.active_top()) + " handler";
    std::fprintf(stderr, "kelvara-vb: hang at %.6f s: the core is held in %s at PC %s\n",
                 seconds_from_cycles(scheduler_.now()), level.c_str(), reports_.describe_address(here).c_str());
  }
  // As a stop at a block boundary: the block does not run, the core goes on from it.
  resume_at_ = here;
  holding_ = true;
  engine_->stop();
}

void Core::on_block(void*, std::uint64_t address, std::uint32_t size, void* user) {
  Core& core = *static_cast<Core*>(user);
  VB_GUARDED_CALLBACK(core, core.block(address, size));
}

void Core::ran_special_register_writes() {
  if (previous_flags_ & kBlockWritesSpecialRegisters) exceptions_.masks_may_change();
}

// The block step's common case, in a function with no frame of its own: a block of
// flash whose cost is known, no event due before it, no exception ready to pre-empt
// (or one raised by an event fired ahead, pass_skip.hpp, before that event's cycle),
// no stop, reset, debugger work, watched register, instruction hook or stale
// translation (split_points.hpp) waiting, SP above the stack's bottom, and in
// thread mode neither the loop's head nor the learning of one (pass_skip.hpp),
// after a block without MSR or CPS. It
// changes what block() changes in that case; any other block goes to block()
// before anything has changed.
// KELVARA_VB_FULL_BLOCK_STEP=1 runs block() for every block.
void Core::on_block_quick(void*, std::uint64_t address, std::uint32_t size, void* user) {
  Core& core = *static_cast<Core*>(user);
  const std::uint32_t here = static_cast<std::uint32_t>(address);
  const std::uint32_t offset = here - kFlashBase;
  if (offset >= kFlashSize) return on_block(nullptr, address, size, user);
  const BlockCost& block = core.flash_costs_[offset / 2];
  if (block.size != size || size == 0 || core.attention_ || (block.flags & kBlockSelfLoop) ||
      (core.previous_flags_ & kBlockWritesSpecialRegisters)) {
    return on_block(nullptr, address, size, user);
  }
  const bool check_sp = (core.previous_flags_ & kBlockWritesSp) != 0;
  std::uint32_t sp = 0;
  if (check_sp) {
    if (core.registers_ == nullptr) return on_block(nullptr, address, size, user);
    sp = core.registers_[13];
    if (sp < core.stack_bottom_) return on_block(nullptr, address, size, user);
  }
  Cycle start = core.block_start_ + core.pending_cycles_;
  if (!core.refill_free_ && here != core.previous_end_) start += block.refill * core.clock_period_;
  if (start < core.scheduler_.now()) start = core.scheduler_.now();
  if (!core.scheduler_.nothing_due_at(start)) return on_block(nullptr, address, size, user);
  // An exception made pending by an event fired ahead waits for that event's cycle.
  if (core.nvic_.preemption_ready() && start >= core.effects_wait_until_) {
    return on_block(nullptr, address, size, user);
  }
  const bool thread = core.nvic_.active_depth() == 0 && core.pass_skip_.enabled();
  if (thread && !core.pass_skip_.passes_by(here)) return on_block(nullptr, address, size, user);
  core.refill_free_ = false;
  ++core.blocks_;
  if (check_sp && sp < core.lowest_sp_) core.lowest_sp_ = sp;
  core.previous_block_start_ = core.block_start_;
  core.scheduler_.advance_quietly(start);
  core.block_start_ = start;
  if (thread) core.pass_skip_.pass_by(block.flags);
  core.run_block(block, here, size);
}

// The same hook with the block function called out of line (one call more per
// block), for comparison: KELVARA_VB_OUTLINED_BLOCK_HOOK=1.
[[gnu::noinline]] void Core::block_outlined(std::uint64_t address, std::uint32_t size) { block(address, size); }

void Core::on_block_outlined(void*, std::uint64_t address, std::uint32_t size, void* user) {
  Core& core = *static_cast<Core*>(user);
  VB_GUARDED_CALLBACK(core, core.block_outlined(address, size));
}

void Core::skip_passes(const BlockCost& block) {
  PassCounters counters{
      instructions_, blocks_, exceptions_.entries(), reset_.resets(), scheduler_.fired(), scheduler_.fired_not_ahead()};
  Cycle start = block_start_;
  pass_skip_.at_head(block.flags, start, scheduler_.next_due(), ahead_, counters);
  scheduler_.advance(start);  // nothing is due before it (events fired ahead are later)
  if (start == block_start_) return;
  previous_block_start_ += start - block_start_;
  block_start_ = start;
  instructions_ = counters.instructions;
  blocks_ = counters.blocks;
}

bool Core::fire_ahead() {
  const std::uint64_t pending = nvic_.pending_mask();
  Cycle due = 0;
  scheduler_.next_event(due);
  {
    const AccessScope scope(*this);  // a stop raised by the event waits for a block boundary
    scheduler_.fire_next();
  }
  if (nvic_.pending_mask() == pending && !stopping_ && !reset_.reset_pending()) return false;
  effects_wait_until_ = due;
  return true;
}

void Core::watch_start_up_end(std::uint32_t address) {
  start_up_end_ = address & ~1u;
  start_up_done_ = start_up_end_ == 0;
  attention_ = true;
}

void Core::before_instruction(std::uint32_t address, std::function<void()> fn) {
  instruction_hook_address_ = address & ~1u;
  instruction_hook_ = std::move(fn);
  attention_ = true;
}

// The engine ends a block at the `until` address of its run and returns with PC
// there, before the instruction runs. (Code hooks are no way to do this on
// 2.0.1: in a block that has one, an exception entered from the block hook does
// not take effect before the block's own branch.)
bool Core::stopped_at_instruction_hook() {
  if (!instruction_hook_ || pc() != instruction_hook_address_) return false;
  const std::function<void()> fn = std::move(instruction_hook_);
  instruction_hook_ = nullptr;
  VB_GUARDED_CALLBACK(*this, fn());
  return true;
}

void Core::interrupt(std::uint32_t number) {
  Core& core = *this;
  core.ran_special_register_writes();  // the running block's, before its exception return
  const CoreException kind = Engine::exception_kind(number);
  if (kind == CoreException::kExceptionReturn) {  // the handler's EXC_RETURN branch; PC is not needed
    core.exceptions_.exception_return();
    return;
  }
  const std::uint32_t pc = core.pc();
  if (kind == CoreException::kPrefetchAbort && pc >= 0xFFFFFFF0u) {
    core.exceptions_.exception_return();
    return;
  }
  FaultModel& faults = core.faults_;
  switch (kind) {
    case CoreException::kSupervisorCall:
      faults.supervisor_call(pc - 2, pc);
      break;  // PC is past the SVC
    case CoreException::kBreakpoint:
      faults.raise(FaultCause::kBreakpoint, pc, pc);
      break;
    case CoreException::kUndefinedInstruction:
      faults.raise(FaultCause::kUndefinedInstruction, pc, pc);
      break;
    case CoreException::kInvalidState:
      faults.raise(FaultCause::kInvalidState, pc, pc);
      break;
    case CoreException::kUnalignedAccess:
      faults.raise(FaultCause::kUnalignedAccess, pc, pc);
      break;
    default:
      core.reports_.stop_run(
          "exception " + std::to_string(number) + " from the core at PC " + core.reports_.describe_address(pc), true);
      break;
  }
}

std::uint32_t Core::data_access_site(std::uint32_t address, bool write) {
  // The first load or store of the running block whose address, formed from the
  // registers as they were before the faulting instruction, covers the access.
  if (running_ == nullptr) return block_address_;
  const MemoryAccess* accesses = &accesses_[running_->first_access];
  RegisterFile registers(*engine_);
  for (unsigned i = 0; i < running_->accesses; ++i) {
    const MemoryAccess& access = accesses[i];
    if (access.write == write && address - access.first_address(registers, block_address_) < access.bytes) {
      return block_address_ + access.instruction;
    }
  }
  return block_address_;
}

std::uint32_t Core::next_instruction(std::uint32_t pc) {
  std::uint16_t first = 0;
  engine_->read_memory(pc, &first, sizeof first);
  return pc + ((first & 0xF800u) >= 0xE800u ? 4 : 2);
}

bool Core::on_invalid(void*, int type, std::uint64_t address, int size, std::int64_t value, void* user) {
  Core& core = *static_cast<Core*>(user);
  VB_GUARDED_CALLBACK(core,
                      core.invalid_access(Engine::access_kind(type), static_cast<std::uint32_t>(address), size, value));
  return false;
}

// An access nothing in the board answers. Addresses the chip has but the board
// does not model stop the run; the others are bus errors or execute-never
// violations, taken as faults once Unicorn has stopped (Core::run).
void Core::invalid_access(InvalidAccess type, std::uint32_t address, int size, std::int64_t value) {
  const bool fetch_access = type == InvalidAccess::kFetchUnmapped || type == InvalidAccess::kFetchProtected;
  const std::uint32_t pc = fetch_access ? address
                                        : data_access_site(address, type == InvalidAccess::kWriteUnmapped ||
                                                                        type == InvalidAccess::kWriteProtected);
  const std::string where = " at PC " + reports_.describe_address(pc);
  const std::string access = std::to_string(size) + "-byte ";
  const bool fetch = type == InvalidAccess::kFetchUnmapped || type == InvalidAccess::kFetchProtected;
  const bool in_flash = (address >= kFlashBase && address < kFlashBase + kFlashSize) || address < kFlashSize;
  const bool bit_band =
      (address >= 0x22000000u && address < 0x24000000u) || (address >= 0x42000000u && address < 0x44000000u);
  const bool system_memory = address >= 0x1FFFF000u && address < 0x1FFFF810u;  // boot loader, option bytes, IDs
  const bool private_bus = address >= 0xE0000000u && address < 0xE0100000u;    // ITM, DWT, FPB, TPIU, ROM table
  const bool in_ram = address >= kRamBase && address < kRamBase + kRamSize;
  std::string unmodelled;
  if (type == InvalidAccess::kWriteProtected) {
    unmodelled = in_flash
                     ? "write to flash: " + access + "store of " +
                           hex(static_cast<std::uint64_t>(value) & ((1ull << (8 * size)) - 1)) + " to " + hex(address)
                     : "write to read-only memory at " + hex(address);
  } else if (fetch && in_ram) {
    unmodelled = "instruction fetch from RAM at " + hex(address) + " (code in RAM is not modelled)";
  } else if (bit_band) {
    unmodelled = access + "access to the bit-band alias " + hex(address) + " (not modelled)";
  } else if (system_memory || private_bus) {
    unmodelled = access + "access to " + hex(address) + " (system memory or debug component, not modelled)";
  } else if (type == InvalidAccess::kReadProtected) {
    unmodelled = "read of protected memory at " + hex(address);
  }
  if (!unmodelled.empty()) {
    reports_.stop_run(unmodelled + where, true);
    return;
  }
  // The default memory map: peripheral, device and system regions never execute.
  const bool execute_never = address >= 0x40000000u && (address < 0x60000000u || address >= 0xA0000000u);
  PendingFault fault;
  fault.set = true;
  fault.address = address;
  fault.pc = pc;
  fault.return_address = pc;
  if (fetch) {
    fault.cause = execute_never ? FaultCause::kExecuteNever : FaultCause::kInstructionBusError;
    fault.pc = fault.return_address = address;
  } else if (type == InvalidAccess::kWriteUnmapped && !bus_.write_buffer_disabled()) {
    fault.cause = FaultCause::kImpreciseBusError;  // the store left through the write buffer
    fault.return_address = next_instruction(pc);
  } else {
    fault.cause = FaultCause::kPreciseBusError;
  }
  pending_fault_ = fault;
}

namespace {

bool split_access(std::uint32_t local, unsigned size, std::uint32_t& reg, unsigned& shift, std::uint32_t& mask) {
  if ((local & 3u) + size > 4) return false;
  reg = local & ~3u;
  shift = 8 * (local & 3u);
  mask = (size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1)) << shift;
  return true;
}

}  // namespace

std::uint64_t Core::peripheral_read(std::uint64_t offset, unsigned size) {
  Core& core = *this;
  PeripheralBus& bus = core.bus_;
  RunReports& reports = core.reports_;
  const std::uint32_t address = kPeripheralBase + static_cast<std::uint32_t>(offset);
  core.time_access(address);
  if (core.watch_registers_) core.debugger_->register_access(address, size, false);
  Peripheral* p = bus.at(address);
  if (p == nullptr) {
    reports.stop_run(
        "read of unmodelled peripheral address " + hex(address) + " at PC " + reports.describe_address(core.pc()),
        true);
    return 0;
  }
  if (!bus.clocked(*p)) {
    reports.warn_once(p->name() + "-clock", p->name() + " accessed while its clock is off (RCC); reads give 0");
    core.pass_skip_.note_unpromised_read();
    return 0;
  }
  std::uint32_t reg, mask;
  unsigned shift;
  if (!split_access(address - p->base(), size, reg, shift, mask)) {
    reports.stop_run("unaligned access to " + p->name() + " at " + hex(address), true);
    return 0;
  }
  const std::uint32_t value = p->read(reg);
  core.pass_skip_.note_read(*p, reg, p->read_repeats_until(reg));
  return (value & mask) >> shift;
}

void Core::peripheral_write(std::uint64_t offset, unsigned size, std::uint64_t value) {
  Core& core = *this;
  PeripheralBus& bus = core.bus_;
  RunReports& reports = core.reports_;
  const std::uint32_t address = kPeripheralBase + static_cast<std::uint32_t>(offset);
  core.time_access(address);
  core.pass_skip_.note_write();
  if (core.watch_registers_) core.debugger_->register_access(address, size, true);
  Peripheral* p = bus.at(address);
  if (p == nullptr) {
    reports.stop_run("write of " + hex(value) + " to unmodelled peripheral address " + hex(address) + " at PC " +
                         reports.describe_address(core.pc()),
                     true);
    return;
  }
  if (!bus.clocked(*p)) {
    reports.warn_once(p->name() + "-clock", p->name() + " written while its clock is off (RCC); writes are ignored");
    return;
  }
  std::uint32_t reg, mask;
  unsigned shift;
  if (!split_access(address - p->base(), size, reg, shift, mask)) {
    reports.stop_run("unaligned access to " + p->name() + " at " + hex(address), true);
    return;
  }
  p->write(reg, static_cast<std::uint32_t>(value << shift) & mask, mask);
}

std::uint64_t Core::system_read(std::uint32_t address, unsigned size) {
  time_access(address);
  if (watch_registers_) debugger_->register_access(address, size, false);
  Peripheral& space = bus_.system_space(address);
  std::uint32_t reg, mask;
  unsigned shift;
  if (!split_access(address - space.base(), size, reg, shift, mask)) {
    pass_skip_.note_unpromised_read();
    return 0;
  }
  const std::uint32_t value = space.read(reg);
  pass_skip_.note_read(space, reg, space.read_repeats_until(reg));
  return (value & mask) >> shift;
}

void Core::system_write(std::uint32_t address, unsigned size, std::uint64_t value) {
  time_access(address);
  pass_skip_.note_write();
  if (watch_registers_) debugger_->register_access(address, size, true);
  Peripheral& space = bus_.system_space(address);
  std::uint32_t reg, mask;
  unsigned shift;
  if (!split_access(address - space.base(), size, reg, shift, mask)) return;
  space.write(reg, static_cast<std::uint32_t>(value << shift) & mask, mask);
}

void Core::time_access(std::uint32_t address) {
  const Cycle at = block_start_ + access_offset(address) * clock_period_;
  if (at > scheduler_.now()) scheduler_.advance(at);
}

unsigned Core::access_offset(std::uint32_t address) {
  if (running_ == nullptr || running_->accesses == 0) return 0;
  const MemoryAccess* accesses = &accesses_[running_->first_access];
  if (multiple_ < running_->accesses && address > multiple_address_) {
    // The next word of a load or store multiple (they go up in address order).
    const MemoryAccess& access = accesses[multiple_];
    const std::uint32_t word = multiple_word_ + (address - multiple_address_) / 4;
    if (word < access.bytes / 4u) {
      multiple_address_ = address;
      multiple_word_ = word;
      return access.data_cycle + word;
    }
  }
  if (registers_ != nullptr) {
    RegisterView view{registers_};
    return match_access(address, view);
  }
  return match_access_through_calls(address);
}

// Out of line: its copy of the registers needs a frame the common case does without.
unsigned Core::match_access_through_calls(std::uint32_t address) {
  RegisterFile registers(*engine_);
  return match_access(address, registers);
}

template <typename Registers>
unsigned Core::match_access(std::uint32_t address, Registers& registers) {
  const MemoryAccess* accesses = &accesses_[running_->first_access];
  for (unsigned i = next_access_; i < running_->accesses; ++i) {
    const MemoryAccess& access = accesses[i];
    const std::uint32_t start = access.first_address(registers, block_address_);
    if (address - start >= access.bytes) continue;
    next_access_ = i + 1;
    const unsigned word = (address - start) / 4;
    multiple_ = access.bytes > 4 ? i : ~0u;
    multiple_address_ = address;
    multiple_word_ = word;
    return access.data_cycle + word;
  }
  ++unmatched_accesses_;
  return next_access_ < running_->accesses ? accesses[next_access_].data_cycle : 0;
}

void Core::settle_charged_time() {
  const Cycle at = charged_until();
  if (at > scheduler_.now()) scheduler_.advance(at);
  block_start_ = scheduler_.now();
  pending_cycles_ = 0;
  running_ = nullptr;
}

void Core::sleep_until_event(const char* what) {
  // WFI: the core sleeps until an exception may pre-empt; nothing runs meanwhile.
  Scheduler& scheduler = scheduler_;
  ran_special_register_writes();  // the block that ended with the WFI
  settle_charged_time();
  refill_free_ = true;
  while (!stopping_) {
    if (take_reset()) return;
    if (debug_attention_ & kHaltRequested) {
      debug_attention_ &= static_cast<std::uint8_t>(~kHaltRequested);
      halted_ = true;
      return;
    }
    if (!interrupts_masked_ && nvic_.preemption_ready() && exceptions_.try_enter(pc())) return;
    const Cycle next = scheduler.next_due();
    if (next == kNever) {
      reports_.stop_run(std::string(what) + " with nothing left that could wake the core", true);
      return;
    }
    scheduler.advance(next);
    block_start_ = scheduler.now();
  }
}

void Core::run() {
  stopping_ = false;
  while (!stopping_) {
    if (halted_) {
      halt();
      continue;
    }
    if (reset_.held_in_reset()) {  // a run that stopped while the chip was held goes on holding it
      hold_in_reset();
      continue;
    }
    // Bit 0 of the start address selects Thumb: keep EPSR.T as it is (clear after a
    // branch to an even address, which faults at the next instruction).
    const std::uint32_t start = pc() | ((read_register(CoreReg::kXpsr) >> 24) & 1u);
    const std::uint64_t until = instruction_hook_ ? instruction_hook_address_ : kNowhere;
    if (until != translated_until_) {
      // Blocks translated for the previous `until` end (or run on) there.
      if (translated_until_ != kNowhere) engine_->drop_translations(translated_until_, translated_until_ + 2);
      if (until != kNowhere) engine_->drop_translations(until, until + 2);
      translated_until_ = until;
    }
    pass_skip_.restart();  // what happened outside the blocks is not part of a pass
    holding_ = false;
    const Engine::Status status = engine_->run(start, until);
    if (resume_at_ != kNoResume) {
      write_register(CoreReg::kPc, resume_at_ | ((read_register(CoreReg::kXpsr) >> 24) & 1u));
      resume_at_ = kNoResume;
    }
    if (pending_fault_.set) {
      // Also when a stop came earlier in the block (it takes effect at the block's
      // end): the faulting access ran, and Unicorn leaves PC at the block's start, so
      // the next run would run the block's earlier instructions again.
      const PendingFault fault = pending_fault_;
      pending_fault_.set = false;
      faults_.raise(fault.cause, fault.pc, fault.return_address, fault.address);
      if (stopping_) break;
      continue;
    }
    if (stopping_) break;
    if (halted_) continue;
    if (holding_) {
      holding_ = false;
      sleep_until_event("a hang");
      continue;
    }
    if (status.end == Engine::End::kStopped && stopped_at_instruction_hook()) continue;
    if (status.end == Engine::End::kInvalidInstruction) {
      // Unicorn reports execution with EPSR.T clear as an invalid instruction too.
      const bool thumb = (read_register(CoreReg::kXpsr) & (1u << 24)) != 0;
      faults_.raise(thumb ? FaultCause::kUndefinedInstruction : FaultCause::kInvalidState, pc(), pc());
      continue;
    }
    if (status.end != Engine::End::kStopped) {
      reports_.stop_run(
          std::string("emulation stopped: ") + Engine::describe(status) + " at PC " + reports_.describe_address(pc()),
          true);
      break;
    }
    sleep_until_event();
  }
}

bool Core::read_memory(std::uint32_t address, void* bytes, std::size_t count) {
  // RAM and flash are host buffers shared with the engine (Engine::map_host).
  if (address >= kRamBase && address - kRamBase + count <= kRamSize) {
    std::memcpy(bytes, ram_ + (address - kRamBase), count);
    return true;
  }
  if (address >= kFlashBase && address - kFlashBase + count <= kFlashSize) {
    std::memcpy(bytes, flash_ + (address - kFlashBase), count);
    return true;
  }
  if (address < kFlashSize && address + count <= kFlashSize) {  // the boot alias of flash at 0
    std::memcpy(bytes, flash_ + address, count);
    return true;
  }
  return engine_->read_memory(address, bytes, count);
}

bool Core::write_memory(std::uint32_t address, const void* bytes, std::size_t count) {
  if (address >= kRamBase && address - kRamBase + count <= kRamSize) {
    std::memcpy(ram_ + (address - kRamBase), bytes, count);
    return true;
  }
  return false;
}

}  // namespace vb
