// Reset and clock control driver.
#include "stm32f10x_rcc.h"

#include "register_bits.h"

namespace {

// Field masks of CFGR that the configuration calls rewrite.
constexpr uint32_t kPllFields = RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL;
constexpr uint32_t kPpre2Shift = 3;  // PCLK2 divider codes share PCLK1's encoding

// Shift applied to the input clock for each AHB/APB prescaler code.
constexpr uint8_t kBusPrescalerShift[16] = {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr uint8_t kAdcPrescalerDivisor[4] = {2, 4, 6, 8};

constexpr uint8_t kFlagRegisterCr = 1;
constexpr uint8_t kFlagRegisterBdcr = 2;
constexpr uint8_t kFlagBitMask = 0x1F;

uint32_t pll_frequency(uint32_t cfgr) {
  const uint32_t multiplier = ((cfgr & RCC_CFGR_PLLMULL) >> 18) + 2;
  if ((cfgr & RCC_CFGR_PLLSRC) == 0) return (HSI_VALUE >> 1) * multiplier;
  if ((cfgr & RCC_CFGR_PLLXTPRE) != 0) return (HSE_VALUE >> 1) * multiplier;
  return HSE_VALUE * multiplier;
}

}  // namespace

void RCC_HSEConfig(uint32_t RCC_HSE) {
  // The oscillator is switched off before the bypass bit may change.
  RCC->CR &= ~RCC_CR_HSEON;
  RCC->CR &= ~RCC_CR_HSEBYP;
  if (RCC_HSE == RCC_HSE_ON) {
    RCC->CR |= RCC_CR_HSEON;
  } else if (RCC_HSE == RCC_HSE_Bypass) {
    RCC->CR |= RCC_CR_HSEBYP | RCC_CR_HSEON;
  }
}

ErrorStatus RCC_WaitForHSEStartUp(void) {
  uint32_t count = 0;
  FlagStatus ready = RESET;
  do {
    ready = RCC_GetFlagStatus(RCC_FLAG_HSERDY);
    ++count;
  } while (count != HSE_STARTUP_TIMEOUT && ready == RESET);
  return RCC_GetFlagStatus(RCC_FLAG_HSERDY) != RESET ? SUCCESS : ERROR;
}

void RCC_PLLConfig(uint32_t RCC_PLLSource, uint32_t RCC_PLLMul) {
  replace_bits(RCC->CFGR, kPllFields, RCC_PLLSource | RCC_PLLMul);
}

void RCC_PLLCmd(FunctionalState NewState) { set_or_clear(RCC->CR, RCC_CR_PLLON, NewState); }

void RCC_SYSCLKConfig(uint32_t RCC_SYSCLKSource) { replace_bits(RCC->CFGR, RCC_CFGR_SW, RCC_SYSCLKSource); }

uint8_t RCC_GetSYSCLKSource(void) { return (uint8_t)(RCC->CFGR & RCC_CFGR_SWS); }

void RCC_HCLKConfig(uint32_t RCC_SYSCLK) { replace_bits(RCC->CFGR, RCC_CFGR_HPRE, RCC_SYSCLK); }

void RCC_PCLK1Config(uint32_t RCC_HCLK) { replace_bits(RCC->CFGR, RCC_CFGR_PPRE1, RCC_HCLK); }

void RCC_PCLK2Config(uint32_t RCC_HCLK) { replace_bits(RCC->CFGR, RCC_CFGR_PPRE2, RCC_HCLK << kPpre2Shift); }

void RCC_ADCCLKConfig(uint32_t RCC_PCLK2) { replace_bits(RCC->CFGR, RCC_CFGR_ADCPRE, RCC_PCLK2); }

void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks) {
  const uint32_t cfgr = RCC->CFGR;
  switch (cfgr & RCC_CFGR_SWS) {
    case RCC_CFGR_SWS_HSE:
      RCC_Clocks->SYSCLK_Frequency = HSE_VALUE;
      break;
    case RCC_CFGR_SWS_PLL:
      RCC_Clocks->SYSCLK_Frequency = pll_frequency(cfgr);
      break;
    default:
      RCC_Clocks->SYSCLK_Frequency = HSI_VALUE;
      break;
  }
  RCC_Clocks->HCLK_Frequency = RCC_Clocks->SYSCLK_Frequency >> kBusPrescalerShift[(cfgr & RCC_CFGR_HPRE) >> 4];
  RCC_Clocks->PCLK1_Frequency = RCC_Clocks->HCLK_Frequency >> kBusPrescalerShift[(cfgr & RCC_CFGR_PPRE1) >> 8];
  RCC_Clocks->PCLK2_Frequency = RCC_Clocks->HCLK_Frequency >> kBusPrescalerShift[(cfgr & RCC_CFGR_PPRE2) >> 11];
  RCC_Clocks->ADCCLK_Frequency = RCC_Clocks->PCLK2_Frequency / kAdcPrescalerDivisor[(cfgr & RCC_CFGR_ADCPRE) >> 14];
}

void RCC_AHBPeriphClockCmd(uint32_t RCC_AHBPeriph, FunctionalState NewState) {
  set_or_clear(RCC->AHBENR, RCC_AHBPeriph, NewState);
}

void RCC_APB2PeriphClockCmd(uint32_t RCC_APB2Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB2ENR, RCC_APB2Periph, NewState);
}

void RCC_APB1PeriphClockCmd(uint32_t RCC_APB1Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB1ENR, RCC_APB1Periph, NewState);
}

void RCC_APB2PeriphResetCmd(uint32_t RCC_APB2Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB2RSTR, RCC_APB2Periph, NewState);
}

void RCC_APB1PeriphResetCmd(uint32_t RCC_APB1Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB1RSTR, RCC_APB1Periph, NewState);
}

FlagStatus RCC_GetFlagStatus(uint8_t RCC_FLAG) {
  const uint8_t which = RCC_FLAG >> 5;
  uint32_t status;
  if (which == kFlagRegisterCr) {
    status = RCC->CR;
  } else if (which == kFlagRegisterBdcr) {
    status = RCC->BDCR;
  } else {
    status = RCC->CSR;
  }
  return (status & ((uint32_t)1 << (RCC_FLAG & kFlagBitMask))) != 0 ? SET : RESET;
}

void RCC_ClearFlag() {
  constexpr uint32_t kRemoveResetFlags = (uint32_t)1 << 24;  // RCC_CSR RMVF
  RCC->CSR = RCC->CSR | kRemoveResetFlags;
}
