// Flash interface: wait states and prefetch buffer.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

#define FLASH_Latency_0 ((uint32_t)0x00000000)  // SYSCLK up to 24 MHz
#define FLASH_Latency_1 ((uint32_t)0x00000001)  // up to 48 MHz
#define FLASH_Latency_2 ((uint32_t)0x00000002)  // up to 72 MHz

#define FLASH_HalfCycleAccess_Enable ((uint32_t)0x00000008)
#define FLASH_HalfCycleAccess_Disable ((uint32_t)0x00000000)

#define FLASH_PrefetchBuffer_Enable ((uint32_t)0x00000010)
#define FLASH_PrefetchBuffer_Disable ((uint32_t)0x00000000)

// Defined here, so that a caller passing constants gets only the register writes
// they come to.
inline void FLASH_SetLatency(uint32_t FLASH_Latency) { replace_bits(FLASH->ACR, FLASH_ACR_LATENCY, FLASH_Latency); }

inline void FLASH_HalfCycleAccessCmd(uint32_t FLASH_HalfCycleAccess) {
  replace_bits(FLASH->ACR, FLASH_ACR_HLFCYA, FLASH_HalfCycleAccess);
}

inline void FLASH_PrefetchBufferCmd(uint32_t FLASH_PrefetchBuffer) {
  replace_bits(FLASH->ACR, FLASH_ACR_PRFTBE, FLASH_PrefetchBuffer);
}

inline FlagStatus FLASH_GetPrefetchBufferStatus(void) { return (FLASH->ACR & FLASH_ACR_PRFTBS) != 0 ? SET : RESET; }
