// Clock control driver: the frequencies it reports follow the register settings.
#include <gtest/gtest.h>

#include "clock_switch_model.hpp"
#include "fake_device.hpp"
#include "stm32f10x_flash.h"
#include "stm32f10x_rcc.h"

namespace {

// Drives the clock and flash drivers on in-memory registers, then checks both raw values and the
// frequencies computed from them. The frequency calculation uses the switch status rather than the
// requested source, so the fixture installs a model that copies one into the other on each CFGR
// write. Calls within a test accumulate in the same registers, and the next test starts from reset
// values.
class ClockDriver : public ::testing::Test {
 protected:
  // The body runs after device is constructed, which matters because FakeDevice's constructor
  // resets the registers and installs the dispatcher that the model's handler needs.
  ClockDriver() { model_clock_switch(device); }
  FakeDevice device;
};

TEST_F(ClockDriver, ControllerClockTreeRunsAt64MHz) {
  RCC_PLLConfig(RCC_PLLSource_HSE_Div2, RCC_PLLMul_16);
  RCC_HCLKConfig(RCC_SYSCLK_Div1);
  RCC_PCLK1Config(RCC_HCLK_Div2);
  RCC_PCLK2Config(RCC_HCLK_Div1);
  RCC_ADCCLKConfig(RCC_PCLK2_Div6);
  RCC_SYSCLKConfig(RCC_SYSCLKSource_PLLCLK);

  RCC_ClocksTypeDef clocks{};
  RCC_GetClocksFreq(&clocks);

  EXPECT_EQ(RCC_GetSYSCLKSource(), 0x08);
  // The fields add up as PLL times 16 0x380000, HSE halved 0x30000, ADC divider 0x8000, PCLK1
  // divider 0x400, and 0xA for switch and status.
  EXPECT_EQ(RCC->CFGR.raw(), 0x003B840Au);
  EXPECT_EQ(clocks.SYSCLK_Frequency, 64000000u);
  EXPECT_EQ(clocks.HCLK_Frequency, 64000000u);
  EXPECT_EQ(clocks.PCLK1_Frequency, 32000000u);
  EXPECT_EQ(clocks.PCLK2_Frequency, 64000000u);
  // The 8 MHz crystal halved and multiplied by 16 gives 64 MHz; dividing by 6 truncates to
  // 10666666.
  EXPECT_EQ(clocks.ADCCLK_Frequency, 10666666u);
}

TEST_F(ClockDriver, ResetStateRunsFromTheInternalOscillator) {
  RCC_ClocksTypeDef clocks{};
  RCC_GetClocksFreq(&clocks);
  EXPECT_EQ(RCC_GetSYSCLKSource(), 0x00);
  EXPECT_EQ(clocks.SYSCLK_Frequency, 8000000u);
  EXPECT_EQ(clocks.PCLK1_Frequency, 8000000u);
  // The ADC divider cannot be 1: its reset setting already halves the 8 MHz bus clock.
  EXPECT_EQ(clocks.ADCCLK_Frequency, 4000000u);
}

TEST_F(ClockDriver, DividersCombine) {
  RCC_SYSCLKConfig(RCC_SYSCLKSource_HSE);
  RCC_HCLKConfig(RCC_SYSCLK_Div2);
  RCC_PCLK1Config(RCC_HCLK_Div16);
  RCC_PCLK2Config(RCC_HCLK_Div4);
  RCC_ADCCLKConfig(RCC_PCLK2_Div8);
  RCC_ClocksTypeDef clocks{};
  RCC_GetClocksFreq(&clocks);
  EXPECT_EQ(clocks.HCLK_Frequency, 4000000u);
  EXPECT_EQ(clocks.PCLK1_Frequency, 250000u);
  EXPECT_EQ(clocks.PCLK2_Frequency, 1000000u);
  // The ADC clock hangs off PCLK2, not HCLK: 8 MHz / 2 / 4 / 8 = 125 kHz.
  EXPECT_EQ(clocks.ADCCLK_Frequency, 125000u);
}

TEST_F(ClockDriver, ReadyFlagsAreReadFromTheControlRegister) {
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_HSIRDY), SET);
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_HSERDY), RESET);
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_PLLRDY), RESET);
  // This replaces the whole of CR, so HSIRDY is now clear too.
  RCC->CR.set_raw(RCC_CR_HSERDY | RCC_CR_PLLRDY);
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_HSERDY), SET);
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_PLLRDY), SET);
  EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_PORRST), SET) << "reset flags live in CSR";
}

TEST_F(ClockDriver, PeripheralClocksAddUp) {
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_GPIOA, ENABLE);
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_AFIO, ENABLE);
  // The repeated enable must leave the bit set, which rules out a toggle.
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_AFIO, ENABLE);
  RCC_APB1PeriphClockCmd(RCC_APB1Periph_CAN1, ENABLE);
  EXPECT_EQ(RCC->APB2ENR.raw(), RCC_APB2ENR_IOPAEN | RCC_APB2ENR_AFIOEN);
  EXPECT_EQ(RCC->APB1ENR.raw(), RCC_APB1ENR_CAN1EN);
}

TEST_F(ClockDriver, FlashWaitStatesKeepThePrefetchBuffer) {
  FLASH_SetLatency(FLASH_Latency_2);
  FLASH_PrefetchBufferCmd(FLASH_PrefetchBuffer_Enable);
  // Each call must keep the other's bits: 0x20 and 0x10 for the prefetch buffer plus latency 2
  // make 0x32.
  EXPECT_EQ(FLASH->ACR.raw(), FLASH_ACR_PRFTBS | FLASH_ACR_PRFTBE | 2u);
}

}  // namespace
