// Flash interface driver: access time and prefetch settings.
#include "stm32f10x_flash.h"

#include "register_bits.h"

void FLASH_SetLatency(uint32_t FLASH_Latency) { replace_bits(FLASH->ACR, FLASH_ACR_LATENCY, FLASH_Latency); }

void FLASH_HalfCycleAccessCmd(uint32_t FLASH_HalfCycleAccess) {
  replace_bits(FLASH->ACR, FLASH_ACR_HLFCYA, FLASH_HalfCycleAccess);
}

void FLASH_PrefetchBufferCmd(uint32_t FLASH_PrefetchBuffer) {
  replace_bits(FLASH->ACR, FLASH_ACR_PRFTBE, FLASH_PrefetchBuffer);
}

FlagStatus FLASH_GetPrefetchBufferStatus(void) { return (FLASH->ACR & FLASH_ACR_PRFTBS) != 0 ? SET : RESET; }
