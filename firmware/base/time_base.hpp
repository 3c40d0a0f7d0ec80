// The 1-ms time base: SysTick ticks counted in SystemTicks.
#pragma once

#include <cstdint>

constexpr uint32_t kSysTickCyclesPerTick = 63999;  // 0.999984 ms at 64 MHz

extern "C" void SysTick_Handler();

// Busy-waits until ms ticks have passed (between ms - 1 and ms full ticks).
void Delay_ms(uint32_t ms);
