// Cycle cost of a translated block of Thumb-2 code on the STM32F103's Cortex-M3.
//
// The model (also in README, "Virtual board"):
//   - Execution cycles per instruction class, from the Cortex-M3 instruction
//     timings: data processing, MOV, compare, shifts, MUL, IT folded away: 1;
//     MLA/MLS 2; UMULL/SMULL 4 (3..5); UMLAL/SMLAL 5 (4..7); SDIV/UDIV 7 (2..12,
//     data dependent; a fixed middle value); single loads and stores 2, or 1 when
//     they follow another load or store (address and data phases pipeline);
//     LDRD/STRD 3; LDM/STM/PUSH/POP 1 + registers; TBB/TBH 3; MRS/MSR 2; barriers 3;
//     branches 1.
//   - Flash wait states (FLASH_ACR LATENCY, 2 at 64 MHz): a load from flash
//     (literal pool) costs them on top; the flash delivers 64 bits per 1 + wait
//     states cycles with the prefetch buffer on, so a block costs at least
//     bytes / 8 x (1 + wait states) cycles (32-bit code is fetch bound).
//   - Pipeline refill: every change of flow (taken branch, BL, BX, POP or LDR
//     into PC, table branch) costs 1 + wait states more. The core adds it when the
//     next block does not start where this one ended.
//   - Exceptions (exceptions.cpp): entry 12, return 10, tail-chain 6 cycles.
// The block's cost is charged in core clock cycles, scaled to 64-MHz cycles
// while the core runs from a slower clock.
#pragma once

#include <cstdint>

namespace vb {

enum BlockFlags : std::uint8_t {
  kBlockWritesSp = 1,     // may lower SP: the stack guard checks after the block
  kBlockSelfLoop = 2,     // a branch to itself: the core spins
  kBlockHasWfi = 4,
};

struct BlockCost {
  std::uint16_t cycles[3] = {};  // by flash wait states 0, 1, 2
  std::uint16_t instructions = 0;
  std::uint16_t size = 0;        // bytes decoded (the core's cache checks it)
  std::uint8_t flags = 0;
};

// `code` points at the block's bytes (little-endian halfwords), `address` is
// where they are, `size` their length in bytes.
BlockCost cost_of_block(const std::uint8_t* code, std::uint32_t address, std::uint32_t size);

}  // namespace vb
