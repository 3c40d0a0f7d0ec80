// Read-modify-write helpers shared by the drivers. They work on the device's
// volatile registers and on the host's HostRegister cells alike.
#pragma once

#include <cstdint>

#include "stm32f10x.h"

// Sets `bits` for ENABLE, clears them for DISABLE; other bits keep their values.
template <typename Register>
inline void set_or_clear(Register& reg, uint32_t bits, FunctionalState state) {
  if (state != DISABLE) {
    reg |= bits;
  } else {
    reg &= ~bits;
  }
}

// Replaces the field `mask` with `value` (already in position) in one write.
template <typename Register>
inline void replace_bits(Register& reg, uint32_t mask, uint32_t value) {
  uint32_t bits = reg;
  bits &= ~mask;
  bits |= value;
  reg = bits;
}
