#include "base/time_base.hpp"

#include "base/state.hpp"

extern "C" void SysTick_Handler() { SystemTicks = SystemTicks + 1; }

void Delay_ms(uint32_t ms) {
  // A target that wraps past 2^32 lies below the start and returns at once.
  const uint32_t target = SystemTicks + ms;
  while (SystemTicks < target) {
  }
}
