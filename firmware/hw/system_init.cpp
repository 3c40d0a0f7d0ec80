#include "hw/init.hpp"

#include "stm32f10x_flash.h"
#include "stm32f10x_rcc.h"

namespace {
constexpr uint8_t kSysclkSourceIsPll = 0x08;
}

extern "C" void SystemInit() {
  // Wait states first: the flash must keep up before the clock is raised.
  FLASH_SetLatency(FLASH_Latency_2);
  FLASH_PrefetchBufferCmd(FLASH_PrefetchBuffer_Enable);

  RCC_HSEConfig(RCC_HSE_ON);
  while (RCC_GetFlagStatus(RCC_FLAG_HSERDY) != SET) {
  }

  // 8 MHz / 2 * 16 = 64 MHz
  RCC_PLLConfig(RCC_PLLSource_HSE_Div2, RCC_PLLMul_16);
  RCC_PLLCmd(ENABLE);
  while (RCC_GetFlagStatus(RCC_FLAG_PLLRDY) != SET) {
  }

  RCC_HCLKConfig(RCC_SYSCLK_Div1);
  RCC_PCLK1Config(RCC_HCLK_Div2);
  RCC_PCLK2Config(RCC_HCLK_Div1);
  RCC_ADCCLKConfig(RCC_PCLK2_Div6);

  RCC_SYSCLKConfig(RCC_SYSCLKSource_PLLCLK);
  while (RCC_GetSYSCLKSource() != kSysclkSourceIsPll) {
  }
}
