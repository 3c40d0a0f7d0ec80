// Exceptions entered at a split point inside a long block (split_points.hpp).
#include "cpu.hpp"
#include "exceptions.hpp"

namespace vb {

void Core::on_split_point(void*, std::uint64_t address, std::uint32_t, void* user) {
  Core& core = *static_cast<Core*>(user);
  // Most often nothing falls due before the block's end and nothing is pending.
  if (core.running_ == nullptr || (core.scheduler_.nothing_due_at(core.block_start_ + core.pending_cycles_ - 1) &&
                                   !core.nvic_.preemption_ready())) {
    return;
  }
  try {
    core.split_point(static_cast<std::uint32_t>(address));
  } catch (const std::exception& error) {
    core.reports_.stop_run(std::string("board error: ") + error.what(), true);
  }
}

void Core::split_point(std::uint32_t address) {
  const BlockCost* block = running_;
  const SplitPoint* point = split_points_.find(block_address_, block->size, address);
  if (point == nullptr) return;  // planned for another block through this address
  const Cycle at = block_start_ + point->cycles_before * clock_period_;
  if (at < scheduler_.next_due() && !nvic_.preemption_ready()) return;
  if (at < effects_wait_until_) return;  // raised by an event fired ahead (pass_skip.hpp), due later
  if (stopping_ || halted_ || debug_attention_ != 0 || interrupts_masked_ || instruction_hook_) return;
  // What falls due by this instruction's cycle happens now, as it would at a
  // block boundary here. A stop raised meanwhile (the end of a run) takes effect
  // at the block's end, as one raised by an access does.
  const AccessScope scope(*this);
  if (at > scheduler_.now()) scheduler_.advance(at);
  if (stopping_ || !nvic_.preemption_ready() || reset_.reset_pending()) return;
  const Cycle start = block_start_, before = previous_block_start_, cost = pending_cycles_;
  previous_block_start_ = block_start_;
  block_start_ = at;
  pending_cycles_ = 0;
  running_ = nullptr;
  if (!exceptions_.try_enter(address)) {  // masked: the block runs on
    block_start_ = start;
    previous_block_start_ = before;
    pending_cycles_ = cost;
    running_ = block;
    return;
  }
  // The block ends before this instruction; the rest runs as a block of its own
  // after the handler.
  instructions_ -= block->instructions - point->instructions_before;
  previous_flags_ = block->flags & kBlockWritesSp;
  split_points_.note_taken();
}

void Core::enter_before_first_instruction(std::uint32_t address) {
  const BlockCost* block = running_;
  if (block == nullptr || address != block_address_ || !nvic_.preemption_ready()) return;
  if (stopping_ || halted_ || interrupts_masked_ || instruction_hook_ || reset_.reset_pending()) return;
  // As at the block boundary: nothing of the block has run or is charged.
  const AccessScope scope(*this);
  const Cycle cost = pending_cycles_;
  pending_cycles_ = 0;
  running_ = nullptr;
  if (!exceptions_.try_enter(address)) {  // masked: the block runs on
    pending_cycles_ = cost;
    running_ = block;
    return;
  }
  instructions_ -= block->instructions;
  previous_flags_ = 0;
}

}  // namespace vb
