// Flash interface driver: access time and prefetch settings.
#include "stm32f10x_flash.h"

void FLASH_SetLatency(uint32_t FLASH_Latency) {
  uint32_t acr = FLASH->ACR;
  acr &= ~FLASH_ACR_LATENCY;
  acr |= FLASH_Latency;
  FLASH->ACR = acr;
}

void FLASH_HalfCycleAccessCmd(uint32_t FLASH_HalfCycleAccess) {
  FLASH->ACR &= ~FLASH_ACR_HLFCYA;
  FLASH->ACR |= FLASH_HalfCycleAccess;
}

void FLASH_PrefetchBufferCmd(uint32_t FLASH_PrefetchBuffer) {
  FLASH->ACR &= ~FLASH_ACR_PRFTBE;
  FLASH->ACR |= FLASH_PrefetchBuffer;
}

FlagStatus FLASH_GetPrefetchBufferStatus(void) {
  return (FLASH->ACR & FLASH_ACR_PRFTBS) != 0 ? SET : RESET;
}
