/*
 * Performs exception entry, return and tail-chaining by editing the engine's registers and the
 * guest stack in step with the NVIC's active exceptions. try_enter (pending exceptions) and enter
 * (faults, SVC) read the interrupted registers and meet in push_frame, which stores the frame,
 * activates the exception, charges the cycles and jumps through the vector. exception_return
 * undoes one level, or starts the next handler on the frame already there. Register changes are
 * collected in a Writes list and applied together at the end. The core has to be attached first.
 */
#include "exceptions.hpp"

#include <cstdio>
#include <string>

#include "cpu.hpp"
#include "faults.hpp"
#include "nvic.hpp"
#include "scb.hpp"
#include "exception_timing.hpp"
#include "register_view.hpp"

namespace vb {
namespace {
// Both values name the main stack, so one SP serves all frames. exception_return goes by the
// NVIC's active exceptions and does not look at which value was branched to.
constexpr std::uint32_t kReturnToThread = 0xFFFFFFF9u;
constexpr std::uint32_t kReturnToHandler = 0xFFFFFFF1u;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}
}  // namespace

ExceptionModel::ExceptionModel(Parts parts) : parts_(std::move(parts)) {
  const FastPaths& paths = parts_.paths;
  batched_ = paths.batched_exceptions;
  host_vectors_ = paths.batched_exceptions;
  flags_rebuilt_directly_ = paths.flags_rebuilt_directly;
  masks_cached_ = paths.masks_cached;
}

namespace {
constexpr unsigned kLongestBatch = 11;  // an entry's reads

// `count` registers: r0..r12, SP and LR straight in the engine's array where the core
// has found it (`view`, register_view.hpp: the words the engine's register reads and writes
// of them load and store), the others through one call of `call` (the engine's
// batch read or write), or through one call each without batching.
template <bool kWrite, typename Call>
void access_registers(Call call, bool batched, std::uint32_t* view, const CoreReg* ids, std::uint32_t* values,
                      unsigned count) {
  CoreReg rest[kLongestBatch];
  void* pointers[kLongestBatch];
  int n = 0;
  for (unsigned i = 0; i < count; ++i) {
    const int index = core_register_index(ids[i]);
    // Only r0 to LR (0 to 14) use the array; PC, xPSR and the masks go to the engine. Viewed
    // registers are stored at once, ahead of the rest, which keep their order among themselves.
    if (view != nullptr && index >= 0 && index < 15) {
      if (kWrite) {
        view[index] = values[i];
      } else {
        values[i] = view[index];
      }
      continue;
    }
    rest[n] = ids[i];
    pointers[n++] = &values[i];
  }
  if (batched) {
    if (n > 0) call(rest, pointers, n);
    return;
  }
  for (int i = 0; i < n; ++i) call(rest + i, pointers + i, 1);
}
}  // namespace

void ExceptionModel::read_registers(const CoreReg* ids, std::uint32_t* values, unsigned count) {
  Core& core = *core_;
  Engine& engine = core.engine();
  access_registers<false>(
      [&engine](const CoreReg* id_list, void** pointers, int n) { engine.read_registers(id_list, pointers, n); },
      batched_, core.register_view(), ids, values, count);
}

void ExceptionModel::write_registers(const CoreReg* ids, std::uint32_t* values, unsigned count) {
  Core& core = *core_;
  Engine& engine = core.engine();
  access_registers<true>(
      [&engine](const CoreReg* id_list, void** pointers, int n) { engine.write_registers(id_list, pointers, n); },
      batched_, core.register_view(), ids, values, count);
}

// A lower number is more urgent. FAULTMASK lets only priorities below -1 through, PRIMASK those
// below 0, and BASEPRI those below its group part. With PRIGROUP 5 the group mask keeps bits 6 and
// 7, so BASEPRI 0x50 acts as 0x40: priority 0x40 is masked, 0x30 is not. A BASEPRI of zero masks
// nothing.
bool ExceptionModel::masked(int priority, const Masks& masks) const {
  if (masks.faultmask & 1u) return priority >= -1;
  if (masks.primask & 1u) return priority >= 0;
  const std::uint32_t basepri = masks.basepri & 0xF0u;
  if (basepri != 0) {
    const unsigned group_mask = 0xFFu << (parts_.nvic.prigroup + 1);
    return priority >= static_cast<int>(basepri & group_mask & 0xFFu);
  }
  return false;
}

bool ExceptionModel::masked(int priority) {
  static constexpr CoreReg kIds[3] = {CoreReg::kFaultmask, CoreReg::kPrimask, CoreReg::kBasepri};
  if (masks_known_) return masked(priority, masks_);
  std::uint32_t values[3] = {};
  read_registers(kIds, values, 3);
  const Masks masks{values[0], values[1], values[2]};
  note_masks(masks);
  return masked(priority, masks);
}

void ExceptionModel::note_masks(const Masks& masks) {
  if (!masks_cached_) return;
  // Unprivileged thread mode reads the masks as zero: kept only while privileged.
  std::uint32_t control = 0;
  static constexpr CoreReg kControl = CoreReg::kControl;
  read_registers(&kControl, &control, 1);
  if (control & 1u) return;
  masks_ = masks;
  masks_known_ = true;
}

std::uint32_t ExceptionModel::vector(unsigned exception) {
  const std::uint32_t address = parts_.scb->vtor() + 4 * exception;
  std::uint32_t value = 0;
  // The table is in flash or RAM, both host buffers the core runs on.
  if (host_vectors_) {
    core_->read_memory(address, &value, 4);
  } else {
    core_->engine().read_memory(address, &value, 4);
  }
  return value;
}

void ExceptionModel::write_mode(std::uint32_t xpsr, std::uint32_t pc, Writes& writes) {
  writes.add(CoreReg::kXpsr, xpsr);
  std::uint32_t* const view = core_->register_view();
  const bool rebuild = flags_rebuilt_directly_ && view != nullptr;
  // With this entry a return fills Writes to its limit: six popped registers, SP, xPSR, NZCV and
  // PC make ten, so one more register needs larger arrays.
  if (!rebuild) writes.add(CoreReg::kApsrNzcv, xpsr & 0xF0000000u);
  writes.add(CoreReg::kPc, pc);
  write_registers(writes.ids, writes.values, writes.count);
  if (rebuild) rebuild_cached_flags(view);
}

void ExceptionModel::jump_to_handler(unsigned exception, std::uint32_t xpsr, Writes& writes) {
  const std::uint32_t handler = vector(exception);
  // Keeps N, Z, C, V and Q, drops the IT bits and the old exception number, and sets the Thumb
  // bit. The write precedes the Thumb check because a fault raised there enters in turn and stacks
  // the registers as they stand, with the handler's address as its return address.
  write_mode((xpsr & 0xF8000000u) | (1u << 24) | exception, handler | 1u, writes);
  // A vector without the Thumb bit clears EPSR.T: the handler's first instruction faults.
  if ((handler & 1u) == 0) parts_.faults.raise(FaultCause::kInvalidState, handler, handler & ~1u);
}

namespace {
// What an entry reads from the core: the masks that decide whether it is taken,
// then the registers of the frame and SP.
constexpr CoreReg kEntryIds[11] = {CoreReg::kFaultmask, CoreReg::kPrimask, CoreReg::kBasepri, CoreReg::kR0,
                                   CoreReg::kR1,        CoreReg::kR2,      CoreReg::kR3,      CoreReg::kR12,
                                   CoreReg::kLr,        CoreReg::kXpsr,    CoreReg::kSp};
constexpr unsigned kFrameRegisters = 3;  // index of r0 in kEntryIds
}  // namespace

// Tests only the masks; the comparison with the execution priority that exception_return makes for
// a tail-chain is not made here. True means the exception was not masked, even if push_frame then
// stopped the run without entering it.
bool ExceptionModel::try_enter(std::uint32_t return_address) {
  Nvic& nvic = parts_.nvic;
  std::uint32_t values[11] = {};
  if (masks_known_) {
    read_registers(kEntryIds + kFrameRegisters, values + kFrameRegisters, 11 - kFrameRegisters);
    if (masked(nvic.best_priority(), masks_)) return false;
  } else {
    read_registers(kEntryIds, values, 11);
    const Masks masks{values[0], values[1], values[2]};
    note_masks(masks);
    if (masked(nvic.best_priority(), masks)) return false;
  }
  push_frame(static_cast<unsigned>(nvic.best_exception()), return_address, values + kFrameRegisters);
  return true;
}

// No mask test here: FaultModel::take weighs priority and masks before it calls.
void ExceptionModel::enter(unsigned exception, std::uint32_t return_address) {
  std::uint32_t values[8] = {};
  read_registers(kEntryIds + kFrameRegisters, values, 8);
  push_frame(exception, return_address, values);
}

void ExceptionModel::push_frame(unsigned exception, std::uint32_t return_address, const std::uint32_t* values) {
  Nvic& nvic = parts_.nvic;
  Core& core = *core_;
  const std::uint32_t sp = values[7];
  const bool align8 = parts_.scb->stack_align_8();
  // With STKALIGN set, SP 0x20001004 gives 0x20000FE4, rounded down to 0x20000FE0. The frame then
  // ends at 0x20001000, not at SP, so bit 9 records the 4-byte gap that exception_return adds
  // back.
  const std::uint32_t frame_at = (sp - 32) & (align8 ? ~7u : ~3u);
  // The IT bits as the engine holds them: a translated block ends inside an IT
  // block where the block meets a page boundary (1 KB), and an exception taken
  // there must return into the rest of the IT block with its conditions, or the
  // block's remaining conditional instructions would run unconditionally.
  std::uint32_t xpsr = values[6];
  if (frame_at + 32 != sp) xpsr |= 1u << 9;
  const std::uint32_t frame[8] = {
      values[0], values[1], values[2], values[3], values[4], values[5], return_address & ~1u, xpsr | (1u << 24)};
  // Both failure checks come before the NVIC or a register is changed, so a stopped run shows the
  // interrupted state.
  if (frame_at < core.stack_bottom()) {
    parts_.reports.stop_run("stack overflow: exception " + std::to_string(exception) + " entry pushes its frame at " +
                                hex(frame_at) + ", below the stack (" + hex(core.stack_bottom()) + ".." +
                                hex(core.stack_top()) + "), interrupted at " +
                                parts_.reports.describe_address(return_address),
                            true);
    return;
  }
  if (!core_->write_memory(frame_at, frame, sizeof frame)) {
    parts_.reports.stop_run("exception entry cannot push its frame at " + hex(frame_at), true);
    return;
  }
  const bool from_thread = nvic.active_depth() == 0;
  Writes writes;
  writes.add(CoreReg::kSp, frame_at);
  writes.add(CoreReg::kLr, from_thread ? kReturnToThread : kReturnToHandler);
  nvic.activate(exception);
  ++entries_;
  // The observer is told before the entry cycles are charged, so the handler's time includes its
  // entry.
  if (observer_) observer_->on_exception_entry(exception, core.charged_until());
  core.note_entry_delay(nvic.pended_at(exception));
  core.charge(exception_entry_cycles(core.wait_states()), true);
  jump_to_handler(exception, values[6], writes);
}

void ExceptionModel::exception_return() {
  Nvic& nvic = parts_.nvic;
  Core& core = *core_;
  core.reach_charged_time();
  const unsigned returning = nvic.active_top();
  if (!nvic.deactivate_top()) {
    parts_.reports.stop_run("exception return (EXC_RETURN branch) with no exception active", true);
    return;
  }
  // Tail-chain: a pending exception that may pre-empt the context we return to.
  if (nvic.best_priority() < nvic.execution_priority() && !masked(nvic.best_priority())) {
    const unsigned exception = static_cast<unsigned>(nvic.best_exception());
    // Only xPSR is read, for the flags the next handler starts with. SP and the frame stay as they
    // are, and the return that finally unstacks pops the context interrupted first.
    std::uint32_t xpsr = 0;
    static constexpr CoreReg kXpsr = CoreReg::kXpsr;
    read_registers(&kXpsr, &xpsr, 1);
    Writes writes;
    // The depth is read between deactivation and activation, so it describes the context the frame
    // belongs to.
    writes.add(CoreReg::kLr, nvic.active_depth() == 0 ? kReturnToThread : kReturnToHandler);
    nvic.activate(exception);
    ++tail_chains_;
    ++entries_;
    if (observer_) {
      // Both events get the same cycle, before the tail-chain is charged; a plain return reports
      // its exit after the charge.
      observer_->on_exception_exit(returning, core.charged_until());
      observer_->on_exception_entry(exception, core.charged_until());
    }
    core.charge(tail_chain_cycles(core.wait_states()), true);
    jump_to_handler(exception, xpsr, writes);
    return;
  }
  std::uint32_t sp = 0;
  static constexpr CoreReg kSp = CoreReg::kSp;
  read_registers(&kSp, &sp, 1);
  std::uint32_t frame[8];
  if (!core_->read_memory(sp, frame, sizeof frame)) {
    parts_.reports.stop_run("exception return cannot pop its frame at " + hex(sp), true);
    return;
  }
  // Undoes the padding: a frame at 0x20000FE0 with bit 9 set gives 0x20001004, without it
  // 0x20001000.
  const std::uint32_t new_sp = sp + 32 + ((frame[7] & (1u << 9)) ? 4 : 0);
  Writes writes;
  static constexpr CoreReg kPopped[6] = {CoreReg::kR0, CoreReg::kR1,  CoreReg::kR2,
                                         CoreReg::kR3, CoreReg::kR12, CoreReg::kLr};
  for (unsigned i = 0; i < 6; ++i) writes.add(kPopped[i], frame[i]);
  writes.add(CoreReg::kSp, new_sp);
  const std::uint32_t xpsr = frame[7] & ~(1u << 9);
  // After the deactivation this is the exception returned into, or 0 for thread mode. The stacked
  // IPSR has to agree, or the frame is not the one pushed for this level.
  const unsigned expected = nvic.active_top();
  if ((xpsr & 0x1FFu) != expected) {
    // The popped registers and SP are still applied; xPSR and PC are not.
    write_registers(writes.ids, writes.values, writes.count);
    parts_.reports.stop_run("exception return finds IPSR " + std::to_string(xpsr & 0x1FFu) +
                                " in its frame, expected " + std::to_string(expected) + " (stack corrupted?)",
                            true);
    return;
  }
  write_mode(xpsr | (1u << 24), frame[6] | 1u, writes);
  core.charge(exception_return_cycles(core.wait_states()), true);
  if (observer_) observer_->on_exception_exit(returning, core.charged_until());
}

}  // namespace vb
