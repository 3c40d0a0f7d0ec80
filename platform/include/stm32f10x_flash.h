// Flash interface: wait states and prefetch buffer.
#pragma once

#include <cstdint>

#include "stm32f10x.h"

#define FLASH_Latency_0 ((uint32_t)0x00000000)  // SYSCLK up to 24 MHz
#define FLASH_Latency_1 ((uint32_t)0x00000001)  // up to 48 MHz
#define FLASH_Latency_2 ((uint32_t)0x00000002)  // up to 72 MHz

#define FLASH_HalfCycleAccess_Enable ((uint32_t)0x00000008)
#define FLASH_HalfCycleAccess_Disable ((uint32_t)0x00000000)

#define FLASH_PrefetchBuffer_Enable ((uint32_t)0x00000010)
#define FLASH_PrefetchBuffer_Disable ((uint32_t)0x00000000)

void FLASH_SetLatency(uint32_t FLASH_Latency);
void FLASH_HalfCycleAccessCmd(uint32_t FLASH_HalfCycleAccess);
void FLASH_PrefetchBufferCmd(uint32_t FLASH_PrefetchBuffer);
FlagStatus FLASH_GetPrefetchBufferStatus(void);
