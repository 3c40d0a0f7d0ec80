// Direct reads of the core's r0..r15 (see register_view.cpp).
#pragma once

#include <cstdint>

struct uc_struct;  // the library's handle (engine.hpp)

namespace vb {

// Unicorn's own array of r0..r15 for `uc`, checked against uc_reg_read, or
// nullptr where it cannot be found (other library versions). Leaves every
// register as it was.
std::uint32_t* find_core_registers(uc_struct* uc);

// Unicorn's rebuild of the flags it caches from the CPU state (among them handler
// mode) for the state whose array find_core_registers found: what a write of
// APSR_NZCV does after setting the flags.
void rebuild_cached_flags(std::uint32_t* registers);

}  // namespace vb
