// Reset and clock control: oscillators, PLL, bus dividers, peripheral clocks.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

// Sets up the clock tree through the RCC registers and computes the resulting frequencies back
// from them, with no copy kept in RAM. A typical start-up calls RCC_HSEConfig, waits with
// RCC_WaitForHSEStartUp, sets the bus dividers and the PLL, enables the PLL, polls
// RCC_FLAG_PLLRDY, and then selects it with RCC_SYSCLKConfig and watches RCC_GetSYSCLKSource.
// Flash wait states must suit the higher clock before the switch. The frequencies from
// RCC_GetClocksFreq are right only if HSE_VALUE matches the real crystal, as nothing measures it.
#define HSE_VALUE ((uint32_t)8000000)  // crystal on the board
#define HSI_VALUE ((uint32_t)8000000)  // internal RC oscillator
// A number of polls, 1280, and not a time: the real wait depends on the core clock and on the
// generated code.
#define HSE_STARTUP_TIMEOUT ((uint16_t)0x0500)

// Frequencies in Hz as computed by RCC_GetClocksFreq. It is a snapshot and must be filled again
// after a clock change.
typedef struct {
  uint32_t SYSCLK_Frequency;
  uint32_t HCLK_Frequency;
  uint32_t PCLK1_Frequency;
  uint32_t PCLK2_Frequency;
  uint32_t ADCCLK_Frequency;
} RCC_ClocksTypeDef;

#define RCC_HSE_OFF ((uint32_t)0x00000000)
#define RCC_HSE_ON ((uint32_t)0x00010000)
#define RCC_HSE_Bypass ((uint32_t)0x00040000)

// Bit 16 selects HSE as the PLL input and bit 17 halves HSE first, so the Div2 code has both set.
#define RCC_PLLSource_HSI_Div2 ((uint32_t)0x00000000)
#define RCC_PLLSource_HSE_Div1 ((uint32_t)0x00010000)
#define RCC_PLLSource_HSE_Div2 ((uint32_t)0x00030000)

// The code is the factor minus 2, placed at bit 18: factor 9 is 7 << 18, or 0x001C0000.
#define RCC_PLLMul_2 ((uint32_t)0x00000000)
#define RCC_PLLMul_3 ((uint32_t)0x00040000)
#define RCC_PLLMul_4 ((uint32_t)0x00080000)
#define RCC_PLLMul_5 ((uint32_t)0x000C0000)
#define RCC_PLLMul_6 ((uint32_t)0x00100000)
#define RCC_PLLMul_7 ((uint32_t)0x00140000)
#define RCC_PLLMul_8 ((uint32_t)0x00180000)
#define RCC_PLLMul_9 ((uint32_t)0x001C0000)
#define RCC_PLLMul_10 ((uint32_t)0x00200000)
#define RCC_PLLMul_11 ((uint32_t)0x00240000)
#define RCC_PLLMul_12 ((uint32_t)0x00280000)
#define RCC_PLLMul_13 ((uint32_t)0x002C0000)
#define RCC_PLLMul_14 ((uint32_t)0x00300000)
#define RCC_PLLMul_15 ((uint32_t)0x00340000)
#define RCC_PLLMul_16 ((uint32_t)0x00380000)

#define RCC_SYSCLKSource_HSI ((uint32_t)0x00000000)
#define RCC_SYSCLKSource_HSE ((uint32_t)0x00000001)
#define RCC_SYSCLKSource_PLLCLK ((uint32_t)0x00000002)

// AHB divider codes, already in their place at bits 7..4 of CFGR. The steps go from 16 straight to
// 64, as the hardware has no division by 32.
#define RCC_SYSCLK_Div1 ((uint32_t)0x00000000)
#define RCC_SYSCLK_Div2 ((uint32_t)0x00000080)
#define RCC_SYSCLK_Div4 ((uint32_t)0x00000090)
#define RCC_SYSCLK_Div8 ((uint32_t)0x000000A0)
#define RCC_SYSCLK_Div16 ((uint32_t)0x000000B0)
#define RCC_SYSCLK_Div64 ((uint32_t)0x000000C0)
#define RCC_SYSCLK_Div128 ((uint32_t)0x000000D0)
#define RCC_SYSCLK_Div256 ((uint32_t)0x000000E0)
#define RCC_SYSCLK_Div512 ((uint32_t)0x000000F0)

// APB divider codes, placed for PCLK1 at bits 10..8. RCC_PCLK2Config takes the same codes and
// moves them itself.
#define RCC_HCLK_Div1 ((uint32_t)0x00000000)
#define RCC_HCLK_Div2 ((uint32_t)0x00000400)
#define RCC_HCLK_Div4 ((uint32_t)0x00000500)
#define RCC_HCLK_Div8 ((uint32_t)0x00000600)
#define RCC_HCLK_Div16 ((uint32_t)0x00000700)

// ADC clock dividers, taken from PCLK2 and placed at bits 15..14.
#define RCC_PCLK2_Div2 ((uint32_t)0x00000000)
#define RCC_PCLK2_Div4 ((uint32_t)0x00004000)
#define RCC_PCLK2_Div6 ((uint32_t)0x00008000)
#define RCC_PCLK2_Div8 ((uint32_t)0x0000C000)

// The peripheral masks can be ORed together within one bus, but each belongs to the calls for its
// own bus: the value 1 means DMA1 on AHB, AFIO on APB2 and TIM2 on APB1.
#define RCC_AHBPeriph_DMA1 ((uint32_t)0x00000001)
#define RCC_AHBPeriph_DMA2 ((uint32_t)0x00000002)
#define RCC_AHBPeriph_SRAM ((uint32_t)0x00000004)
#define RCC_AHBPeriph_FLITF ((uint32_t)0x00000010)
#define RCC_AHBPeriph_CRC ((uint32_t)0x00000040)

#define RCC_APB2Periph_AFIO ((uint32_t)0x00000001)
#define RCC_APB2Periph_GPIOA ((uint32_t)0x00000004)
#define RCC_APB2Periph_GPIOB ((uint32_t)0x00000008)
#define RCC_APB2Periph_GPIOC ((uint32_t)0x00000010)
#define RCC_APB2Periph_GPIOD ((uint32_t)0x00000020)
#define RCC_APB2Periph_GPIOE ((uint32_t)0x00000040)
#define RCC_APB2Periph_GPIOF ((uint32_t)0x00000080)
#define RCC_APB2Periph_GPIOG ((uint32_t)0x00000100)
#define RCC_APB2Periph_ADC1 ((uint32_t)0x00000200)
#define RCC_APB2Periph_ADC2 ((uint32_t)0x00000400)
#define RCC_APB2Periph_TIM1 ((uint32_t)0x00000800)
#define RCC_APB2Periph_SPI1 ((uint32_t)0x00001000)
#define RCC_APB2Periph_TIM8 ((uint32_t)0x00002000)
#define RCC_APB2Periph_USART1 ((uint32_t)0x00004000)
#define RCC_APB2Periph_ADC3 ((uint32_t)0x00008000)

#define RCC_APB1Periph_TIM2 ((uint32_t)0x00000001)
#define RCC_APB1Periph_TIM3 ((uint32_t)0x00000002)
#define RCC_APB1Periph_TIM4 ((uint32_t)0x00000004)
#define RCC_APB1Periph_TIM5 ((uint32_t)0x00000008)
#define RCC_APB1Periph_TIM6 ((uint32_t)0x00000010)
#define RCC_APB1Periph_TIM7 ((uint32_t)0x00000020)
#define RCC_APB1Periph_WWDG ((uint32_t)0x00000800)
#define RCC_APB1Periph_SPI2 ((uint32_t)0x00004000)
#define RCC_APB1Periph_SPI3 ((uint32_t)0x00008000)
#define RCC_APB1Periph_USART2 ((uint32_t)0x00020000)
#define RCC_APB1Periph_USART3 ((uint32_t)0x00040000)
#define RCC_APB1Periph_UART4 ((uint32_t)0x00080000)
#define RCC_APB1Periph_UART5 ((uint32_t)0x00100000)
#define RCC_APB1Periph_I2C1 ((uint32_t)0x00200000)
#define RCC_APB1Periph_I2C2 ((uint32_t)0x00400000)
#define RCC_APB1Periph_USB ((uint32_t)0x00800000)
#define RCC_APB1Periph_CAN1 ((uint32_t)0x02000000)
#define RCC_APB1Periph_CAN2 ((uint32_t)0x04000000)
#define RCC_APB1Periph_BKP ((uint32_t)0x08000000)
#define RCC_APB1Periph_PWR ((uint32_t)0x10000000)
#define RCC_APB1Periph_DAC ((uint32_t)0x20000000)

// Flag codes: bits 7..5 select the register (1 CR, 2 BDCR, 3 CSR), bits 4..0
// give the bit number in it.
#define RCC_FLAG_HSIRDY ((uint8_t)0x21)
// Worked example: 0x31 >> 5 is 1, so CR is read, and 0x31 & 0x1F is 17, the bit tested.
#define RCC_FLAG_HSERDY ((uint8_t)0x31)
#define RCC_FLAG_PLLRDY ((uint8_t)0x39)
#define RCC_FLAG_LSERDY ((uint8_t)0x41)
#define RCC_FLAG_LSIRDY ((uint8_t)0x61)
// The reset causes from here on stay set across later resets until RCC_ClearFlag is called, so
// read them first and clear them afterwards, or old causes mix with new ones.
#define RCC_FLAG_PINRST ((uint8_t)0x7A)
#define RCC_FLAG_PORRST ((uint8_t)0x7B)
#define RCC_FLAG_SFTRST ((uint8_t)0x7C)
#define RCC_FLAG_IWDGRST ((uint8_t)0x7D)
#define RCC_FLAG_WWDGRST ((uint8_t)0x7E)
#define RCC_FLAG_LPWRRST ((uint8_t)0x7F)

// Declared ahead of the definitions because some bodies call functions defined further down, as
// RCC_WaitForHSEStartUp does with RCC_GetFlagStatus.
inline void RCC_HSEConfig(uint32_t RCC_HSE);
inline ErrorStatus RCC_WaitForHSEStartUp(void);
inline void RCC_PLLConfig(uint32_t RCC_PLLSource, uint32_t RCC_PLLMul);
inline void RCC_PLLCmd(FunctionalState NewState);
inline void RCC_SYSCLKConfig(uint32_t RCC_SYSCLKSource);
inline uint8_t RCC_GetSYSCLKSource(void);
inline void RCC_HCLKConfig(uint32_t RCC_SYSCLK);
inline void RCC_PCLK1Config(uint32_t RCC_HCLK);
inline void RCC_PCLK2Config(uint32_t RCC_HCLK);
inline void RCC_ADCCLKConfig(uint32_t RCC_PCLK2);
inline void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks);
inline void RCC_AHBPeriphClockCmd(uint32_t RCC_AHBPeriph, FunctionalState NewState);
inline void RCC_APB2PeriphClockCmd(uint32_t RCC_APB2Periph, FunctionalState NewState);
inline void RCC_APB1PeriphClockCmd(uint32_t RCC_APB1Periph, FunctionalState NewState);
inline void RCC_APB2PeriphResetCmd(uint32_t RCC_APB2Periph, FunctionalState NewState);
inline void RCC_APB1PeriphResetCmd(uint32_t RCC_APB1Periph, FunctionalState NewState);
inline FlagStatus RCC_GetFlagStatus(uint8_t RCC_FLAG);
inline void RCC_ClearFlag();

// Defined here, so that a caller passing constants gets only the register writes
// they come to.
namespace rcc_driver {

// Field masks of CFGR that the configuration calls rewrite.
inline constexpr uint32_t kPllFields = RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL;
inline constexpr uint32_t kPpre2Shift = 3;  // PCLK2 divider codes share PCLK1's encoding

// Shift applied to the input clock for each AHB/APB prescaler code.
inline constexpr uint8_t kBusPrescalerShift[16] = {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 6, 7, 8, 9};
// Divisors and not shifts, since 6 is not a power of two.
inline constexpr uint8_t kAdcPrescalerDivisor[4] = {2, 4, 6, 8};

// The third selector, for CSR, has no constant because RCC_GetFlagStatus reads CSR for everything
// that is not CR or BDCR.
inline constexpr uint8_t kFlagRegisterCr = 1;
inline constexpr uint8_t kFlagRegisterBdcr = 2;
inline constexpr uint8_t kFlagBitMask = 0x1F;

// Works out the PLL output from a CFGR value passed in, so it agrees with the caller's snapshot.
// With HSE undivided and multiplier code 7 it gives 8 MHz x 9 = 72 MHz.
inline uint32_t pll_frequency(uint32_t cfgr) {
  const uint32_t multiplier = ((cfgr & RCC_CFGR_PLLMULL) >> 18) + 2;
  // The source is tested first because the HSE divider bit has no effect on HSI. HSI enters the
  // PLL halved, so this path reaches at most 4 MHz x 16 = 64 MHz.
  if ((cfgr & RCC_CFGR_PLLSRC) == 0) return (HSI_VALUE >> 1) * multiplier;
  if ((cfgr & RCC_CFGR_PLLXTPRE) != 0) return (HSE_VALUE >> 1) * multiplier;
  return HSE_VALUE * multiplier;
}

}  // namespace rcc_driver

inline void RCC_HSEConfig(uint32_t RCC_HSE) {
  // The oscillator is switched off before the bypass bit may change.
  RCC->CR &= ~RCC_CR_HSEON;
  // The hardware ignores a change of the bypass bit while HSE is on. HSE also cannot be turned off
  // while it drives the system clock, directly or through the PLL, so call this while running on
  // HSI.
  RCC->CR &= ~RCC_CR_HSEBYP;
  // Any other value, such as RCC_HSE_OFF, leaves the oscillator switched off.
  if (RCC_HSE == RCC_HSE_ON) {
    RCC->CR |= RCC_CR_HSEON;
  } else if (RCC_HSE == RCC_HSE_Bypass) {
    RCC->CR |= RCC_CR_HSEBYP | RCC_CR_HSEON;
  }
}

// Blocks until HSE is ready or the poll limit is reached. ERROR leaves HSE enabled, and choosing
// another clock source is up to the caller.
inline ErrorStatus RCC_WaitForHSEStartUp(void) {
  uint32_t count = 0;
  FlagStatus ready = RESET;
  do {
    ready = RCC_GetFlagStatus(RCC_FLAG_HSERDY);
    ++count;
  } while (count != HSE_STARTUP_TIMEOUT && ready == RESET);
  // The flag is read once more, so an oscillator that becomes ready right at the limit still gives
  // SUCCESS.
  return RCC_GetFlagStatus(RCC_FLAG_HSERDY) != RESET ? SUCCESS : ERROR;
}

// Source and factor are replaced in one write. The hardware accepts them only while the PLL is
// off, so call this before RCC_PLLCmd(ENABLE).
inline void RCC_PLLConfig(uint32_t RCC_PLLSource, uint32_t RCC_PLLMul) {
  replace_bits(RCC->CFGR, rcc_driver::kPllFields, RCC_PLLSource | RCC_PLLMul);
}

// Returns without waiting for lock; poll RCC_FLAG_PLLRDY before selecting the PLL. The PLL cannot
// be switched off while it drives the system clock.
inline void RCC_PLLCmd(FunctionalState NewState) { set_or_clear(RCC->CR, RCC_CR_PLLON, NewState); }

// This is just the request. The hardware switches once the source is ready, and
// RCC_GetSYSCLKSource shows when that has happened.
inline void RCC_SYSCLKConfig(uint32_t RCC_SYSCLKSource) { replace_bits(RCC->CFGR, RCC_CFGR_SW, RCC_SYSCLKSource); }

// Returns the status field unshifted, at bits 3..2: 0x00 for HSI, 0x04 for HSE and 0x08 for the
// PLL. These differ from the RCC_SYSCLKSource_ codes, so do not compare the two directly.
inline uint8_t RCC_GetSYSCLKSource(void) { return (uint8_t)(RCC->CFGR & RCC_CFGR_SWS); }

inline void RCC_HCLKConfig(uint32_t RCC_SYSCLK) { replace_bits(RCC->CFGR, RCC_CFGR_HPRE, RCC_SYSCLK); }

// PCLK1 may not exceed 36 MHz, so with HCLK at 72 MHz this needs RCC_HCLK_Div2 before the switch
// to the fast clock.
inline void RCC_PCLK1Config(uint32_t RCC_HCLK) { replace_bits(RCC->CFGR, RCC_CFGR_PPRE1, RCC_HCLK); }

inline void RCC_PCLK2Config(uint32_t RCC_HCLK) {
  // Moves the code from PCLK1's field to PCLK2's: RCC_HCLK_Div2, 0x400, becomes 0x2000.
  replace_bits(RCC->CFGR, RCC_CFGR_PPRE2, RCC_HCLK << rcc_driver::kPpre2Shift);
}

// The ADC clock may not exceed 14 MHz: with PCLK2 at 72 MHz, RCC_PCLK2_Div6 gives 12 MHz, while
// Div4 would give 18 MHz.
inline void RCC_ADCCLKConfig(uint32_t RCC_PCLK2) { replace_bits(RCC->CFGR, RCC_CFGR_ADCPRE, RCC_PCLK2); }

inline void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks) {
  // Read once, so that all five results describe the same configuration.
  const uint32_t cfgr = RCC->CFGR;
  // The status field is used rather than the requested source, so the result is right even while a
  // switch is pending.
  switch (cfgr & RCC_CFGR_SWS) {
    case RCC_CFGR_SWS_HSE:
      RCC_Clocks->SYSCLK_Frequency = HSE_VALUE;
      break;
    case RCC_CFGR_SWS_PLL:
      RCC_Clocks->SYSCLK_Frequency = rcc_driver::pll_frequency(cfgr);
      break;
    default:
      RCC_Clocks->SYSCLK_Frequency = HSI_VALUE;
      break;
  }
  // The field value indexes the shift table: RCC_SYSCLK_Div2 is 0x80, which gives index 8 and a
  // shift of 1. Codes below 8 mean no division.
  RCC_Clocks->HCLK_Frequency =
      RCC_Clocks->SYSCLK_Frequency >> rcc_driver::kBusPrescalerShift[(cfgr & RCC_CFGR_HPRE) >> 4];
  // The APB fields have three bits, so they use the first eight entries: RCC_HCLK_Div2 gives index
  // 4 and a shift of 1, turning 72 MHz into 36 MHz.
  RCC_Clocks->PCLK1_Frequency =
      RCC_Clocks->HCLK_Frequency >> rcc_driver::kBusPrescalerShift[(cfgr & RCC_CFGR_PPRE1) >> 8];
  RCC_Clocks->PCLK2_Frequency =
      RCC_Clocks->HCLK_Frequency >> rcc_driver::kBusPrescalerShift[(cfgr & RCC_CFGR_PPRE2) >> 11];
  // Depends on PCLK2 computed just above, so the order of these steps matters.
  RCC_Clocks->ADCCLK_Frequency =
      RCC_Clocks->PCLK2_Frequency / rcc_driver::kAdcPrescalerDivisor[(cfgr & RCC_CFGR_ADCPRE) >> 14];
}

inline void RCC_AHBPeriphClockCmd(uint32_t RCC_AHBPeriph, FunctionalState NewState) {
  set_or_clear(RCC->AHBENR, RCC_AHBPeriph, NewState);
}

// A peripheral's clock must be on before its registers are used; without it, writes have no
// effect.
inline void RCC_APB2PeriphClockCmd(uint32_t RCC_APB2Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB2ENR, RCC_APB2Periph, NewState);
}

inline void RCC_APB1PeriphClockCmd(uint32_t RCC_APB1Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB1ENR, RCC_APB1Periph, NewState);
}

// ENABLE holds the chosen peripherals in reset until a second call with DISABLE lets them go, so
// the calls come in pairs. Registers return to their reset values.
inline void RCC_APB2PeriphResetCmd(uint32_t RCC_APB2Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB2RSTR, RCC_APB2Periph, NewState);
}

inline void RCC_APB1PeriphResetCmd(uint32_t RCC_APB1Periph, FunctionalState NewState) {
  set_or_clear(RCC->APB1RSTR, RCC_APB1Periph, NewState);
}

inline FlagStatus RCC_GetFlagStatus(uint8_t RCC_FLAG) {
  const uint8_t which = RCC_FLAG >> 5;
  uint32_t status;
  if (which == rcc_driver::kFlagRegisterCr) {
    status = RCC->CR;
  } else if (which == rcc_driver::kFlagRegisterBdcr) {
    status = RCC->BDCR;
  } else {
    status = RCC->CSR;
  }
  // The one is widened to unsigned 32 bits because RCC_FLAG_LPWRRST selects bit 31, which a signed
  // int cannot hold.
  return (status & ((uint32_t)1 << (RCC_FLAG & rcc_driver::kFlagBitMask))) != 0 ? SET : RESET;
}

// Clears the reset flags of RCC_CSR (pin, power-on, software, IWDG, WWDG, low
// power) by writing RMVF.
inline void RCC_ClearFlag() {
  constexpr uint32_t kRemoveResetFlags = (uint32_t)1 << 24;  // RCC_CSR RMVF
  // The old value is written back with the bit added, so that the LSI enable bit in the same
  // register is kept.
  RCC->CSR = RCC->CSR | kRemoveResetFlags;
}
