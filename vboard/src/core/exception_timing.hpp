// Cycles of exception entry, return and tail-chaining with flash wait states.
//
// The Cortex-M3 TRM gives 12 (entry), 10 (return) and 6 (tail-chain) cycles for
// zero-wait-state memory; each ends with the fetch of the first instruction to run
// (the handler's, or the one returned to). On the F103 the stack is in zero-wait
// SRAM and the code and vector table in flash, 1 + wait states cycles per 64-bit
// line:
//   - entry: the vector is read on the code bus while the eight words are pushed on
//     the system bus, and 3 cycles are well inside the stacking; the handler's
//     first fetch then pays its wait states: 12 + wait states.
//   - return: the eight words are popped from SRAM, then the instruction at the
//     return address is fetched: 10 + wait states.
//   - tail-chain: no stacking to hide behind, so both the vector read and the
//     handler's first fetch pay them: 6 + 2 x wait states.
// The first block after each of them starts with its first line in (no refill on
// top); its later lines stream in as in any block (cycle_model.hpp).
#pragma once

namespace vb {

constexpr unsigned exception_entry_cycles(unsigned wait_states) { return 12 + wait_states; }
constexpr unsigned exception_return_cycles(unsigned wait_states) { return 10 + wait_states; }
constexpr unsigned tail_chain_cycles(unsigned wait_states) { return 6 + 2 * wait_states; }

}  // namespace vb
