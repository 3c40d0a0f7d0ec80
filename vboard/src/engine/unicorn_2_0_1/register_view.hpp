// Direct reads of the core's r0..r15 (see register_view.cpp).
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace vb {

// Unicorn's own array of r0..r15 for `uc`, checked against uc_reg_read, or
// nullptr where it cannot be found (other library versions). Leaves every
// register as it was.
std::uint32_t* find_core_registers(uc_engine* uc);

// Unicorn's rebuild of the flags it caches from the CPU state (among them handler
// mode) for the state whose array find_core_registers found: what a write of
// APSR_NZCV does after setting the flags.
void rebuild_cached_flags(std::uint32_t* registers);

// Index of `reg` (UC_ARM_REG_R0..R12, SP, LR, PC) in that array, or -1.
constexpr int core_register_index(int reg) {
  if (reg >= UC_ARM_REG_R0 && reg <= UC_ARM_REG_R12) return reg - UC_ARM_REG_R0;
  if (reg == UC_ARM_REG_SP) return 13;
  if (reg == UC_ARM_REG_LR) return 14;
  if (reg == UC_ARM_REG_PC) return 15;
  return -1;
}

}  // namespace vb
