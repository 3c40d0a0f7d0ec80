#include "exceptions.hpp"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <string>

#include "board.hpp"
#include "exception_timing.hpp"

namespace vb {
namespace {
constexpr std::uint32_t kReturnToThread = 0xFFFFFFF9u;
constexpr std::uint32_t kReturnToHandler = 0xFFFFFFF1u;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}
}  // namespace

bool ExceptionModel::masked(int priority) {
  Core& core = board_.core();
  if (core.read_register(UC_ARM_REG_FAULTMASK) & 1u) return priority >= -1;
  if (core.read_register(UC_ARM_REG_PRIMASK) & 1u) return priority >= 0;
  const std::uint32_t basepri = core.read_register(UC_ARM_REG_BASEPRI) & 0xF0u;
  if (basepri != 0) {
    const unsigned group_mask = 0xFFu << (board_.nvic().prigroup + 1);
    return priority >= static_cast<int>(basepri & group_mask & 0xFFu);
  }
  return false;
}

std::uint32_t ExceptionModel::vector(unsigned exception) {
  std::uint32_t value = 0;
  uc_mem_read(board_.core().engine(), board_.scb().vtor() + 4 * exception, &value, 4);
  return value;
}

void ExceptionModel::jump_to_handler(unsigned exception) {
  Core& core = board_.core();
  const std::uint32_t handler = vector(exception);
  const std::uint32_t xpsr = core.read_register(UC_ARM_REG_XPSR);
  core.write_register(UC_ARM_REG_XPSR, (xpsr & 0xF8000000u) | (1u << 24) | exception);
  core.write_register(UC_ARM_REG_APSR_NZCV, xpsr & 0xF0000000u);
  core.write_register(UC_ARM_REG_PC, handler | 1u);
  // A vector without the Thumb bit clears EPSR.T: the handler's first instruction faults.
  if ((handler & 1u) == 0) board_.faults().raise(FaultCause::kInvalidState, handler, handler & ~1u);
}

bool ExceptionModel::try_enter(std::uint32_t return_address) {
  Nvic& nvic = board_.nvic();
  if (masked(nvic.best_priority())) return false;
  enter(static_cast<unsigned>(nvic.best_exception()), return_address);
  return true;
}

void ExceptionModel::enter(unsigned exception, std::uint32_t return_address) {
  Nvic& nvic = board_.nvic();
  Core& core = board_.core();
  uc_engine* uc = core.engine();

  int ids[8] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_SP};
  std::uint32_t values[8] = {};
  void* pointers[8];
  for (int i = 0; i < 8; ++i) pointers[i] = &values[i];
  uc_reg_read_batch(uc, ids, pointers, 8);
  const std::uint32_t sp = values[7];
  const bool align8 = board_.scb().stack_align_8();
  const std::uint32_t frame_at = (sp - 32) & (align8 ? ~7u : ~3u);
  std::uint32_t xpsr = values[6] & ~0x06000000u & ~0x0000FC00u;  // IT bits are clear at a block boundary
  if (frame_at + 32 != sp) xpsr |= 1u << 9;
  const std::uint32_t frame[8] = {values[0], values[1], values[2], values[3], values[4], values[5],
                                  return_address & ~1u, xpsr | (1u << 24)};
  if (frame_at < core.stack_bottom()) {
    board_.stop_run("stack overflow: exception " + std::to_string(exception) + " entry pushes its frame at " +
                        hex(frame_at) + ", below the stack (" + hex(core.stack_bottom()) + ".." +
                        hex(core.stack_top()) + "), interrupted at " + board_.describe_address(return_address),
                    true);
    return;
  }
  if (!board_.write_memory(frame_at, frame, sizeof frame)) {
    board_.stop_run("exception entry cannot push its frame at " + hex(frame_at), true);
    return;
  }
  const bool from_thread = nvic.active_depth() == 0;
  core.write_register(UC_ARM_REG_SP, frame_at);
  core.write_register(UC_ARM_REG_LR, from_thread ? kReturnToThread : kReturnToHandler);
  nvic.activate(exception);
  ++entries_;
  if (observer_) observer_->on_exception_entry(exception, core.charged_until());
  core.note_entry_delay(nvic.pended_at(exception));
  core.charge(exception_entry_cycles(core.wait_states()), true);
  jump_to_handler(exception);
}

void ExceptionModel::exception_return() {
  Nvic& nvic = board_.nvic();
  Core& core = board_.core();
  const unsigned returning = nvic.active_top();
  if (!nvic.deactivate_top()) {
    board_.stop_run("exception return (EXC_RETURN branch) with no exception active", true);
    return;
  }
  // Tail-chain: a pending exception that may pre-empt the context we return to.
  if (nvic.best_priority() < nvic.execution_priority() && !masked(nvic.best_priority())) {
    const unsigned exception = static_cast<unsigned>(nvic.best_exception());
    core.write_register(UC_ARM_REG_LR, nvic.active_depth() == 0 ? kReturnToThread : kReturnToHandler);
    nvic.activate(exception);
    ++tail_chains_;
    ++entries_;
    if (observer_) {
      observer_->on_exception_exit(returning, core.charged_until());
      observer_->on_exception_entry(exception, core.charged_until());
    }
    core.charge(tail_chain_cycles(core.wait_states()), true);
    jump_to_handler(exception);
    return;
  }
  uc_engine* uc = core.engine();
  const std::uint32_t sp = core.read_register(UC_ARM_REG_SP);
  std::uint32_t frame[8];
  if (!board_.read_memory(sp, frame, sizeof frame)) {
    board_.stop_run("exception return cannot pop its frame at " + hex(sp), true);
    return;
  }
  const std::uint32_t new_sp = sp + 32 + ((frame[7] & (1u << 9)) ? 4 : 0);
  int ids[7] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_SP};
  std::uint32_t values[7] = {frame[0], frame[1], frame[2], frame[3], frame[4], frame[5], new_sp};
  void* pointers[7];
  for (int i = 0; i < 7; ++i) pointers[i] = &values[i];
  uc_reg_write_batch(uc, ids, pointers, 7);
  const std::uint32_t xpsr = frame[7] & ~(1u << 9);
  const unsigned expected = nvic.active_top();
  if ((xpsr & 0x1FFu) != expected) {
    board_.stop_run("exception return finds IPSR " + std::to_string(xpsr & 0x1FFu) + " in its frame, expected " +
                        std::to_string(expected) + " (stack corrupted?)",
                    true);
    return;
  }
  core.write_register(UC_ARM_REG_XPSR, xpsr | (1u << 24));
  core.write_register(UC_ARM_REG_APSR_NZCV, xpsr & 0xF0000000u);
  core.write_register(UC_ARM_REG_PC, frame[6] | 1u);
  core.charge(exception_return_cycles(core.wait_states()), true);
  if (observer_) observer_->on_exception_exit(returning, core.charged_until());
}

}  // namespace vb
