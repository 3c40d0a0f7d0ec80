// Halting the core for a debugger without disturbing its time: a halt inside a
// translated block charges only the instructions before it, and the rest of the
// block, translated anew from the halt address when the core runs again, costs
// what it costs then (no pipeline refill: execution just goes on in sequence).
#include <algorithm>
#include <vector>

#include "cpu.hpp"

namespace vb {

void Core::halt_before(std::uint32_t address) {
  if (address > block_address_ && address < previous_end_ && address - kFlashBase < kFlashSize) {
    std::vector<MemoryAccess> scratch;
    const BlockCost whole = cost_of(block_address_, previous_end_ - block_address_);
    const BlockCost done = cost_of_block(flash_ + (block_address_ - kFlashBase), block_address_,
                                         address - block_address_, timing_, scratch);
    pending_cycles_ = done.cycles * clock_period_;
    instructions_ -= std::min<std::uint64_t>(instructions_, whole.instructions - done.instructions);
  } else if (address == block_address_) {
    instructions_ -= std::min<std::uint64_t>(instructions_, cost_of(address, previous_end_ - address).instructions);
    pending_cycles_ = 0;
  }
  stop_at(address);
}

bool Core::inside_it_block(std::uint32_t address) {
  if (address <= block_address_ || address >= previous_end_ || address - kFlashBase >= kFlashSize) return false;
  std::vector<MemoryAccess> scratch;
  std::vector<InstructionStart> starts;
  cost_of_block(flash_ + (block_address_ - kFlashBase), block_address_, previous_end_ - block_address_, timing_,
                scratch, &starts);
  for (const InstructionStart& start : starts) {
    if (block_address_ + start.offset == address) return start.in_it_block;
  }
  return false;
}

void Core::halt_at_block(std::uint32_t address) {
  // The block hook has charged everything before `address`; the block itself
  // does not run now, and its second block hook must not charge a refill again.
  debug_attention_ &= static_cast<std::uint8_t>(~kHaltRequested);
  pending_cycles_ = 0;
  stop_at(address);
}

void Core::stop_at(std::uint32_t address) {
  // The next block hook starts from `address` as if the core had run up to it.
  previous_end_ = address;
  previous_flags_ = 0;
  halt_address_ = address;
  halted_ = true;
  engine_->stop();
}

bool Core::debug_boundary(std::uint32_t address) {
  if ((debug_attention_ & kWatchingMemory) && debugger_->memory_changed()) debug_attention_ |= kHaltRequested;
  if (!(debug_attention_ & kHaltRequested)) return false;
  halt_at_block(address);
  return true;
}

void Core::halt() {
  // In a block hook Unicorn's PC may still be that of an earlier block (the
  // exception model takes the hook's address for the same reason): the core
  // goes on exactly where it halted.
  if (halt_address_ != kNoHaltAddress) write_register(CoreReg::kPc, halt_address_ | 1u);
  halt_address_ = kNoHaltAddress;
  // The instructions before the halt take their time now, so the debugger sees
  // the time they end at (a step advances it by the instruction's cycles).
  settle_charged_time();
  halted_ = false;
  debug_attention_ &= static_cast<std::uint8_t>(~kHaltRequested);  // a request raised meanwhile is this halt
  if (stopping_ || debugger_ == nullptr) return;
  debugger_->halted();
}

void Core::code_changed() {
  invalidate_costs();
  engine_->flush_tlb();
}

}  // namespace vb
