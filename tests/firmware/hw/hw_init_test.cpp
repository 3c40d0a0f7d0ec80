/*
 * Runs the clock, pin, timer and ADC set-up against simulated peripherals and compares the
 * register bits it leaves with the expected ones. The fixture installs hooks that imitate the
 * hardware's own reactions before a test body starts. The test then calls the set-up routines
 * itself and reads the registers back. The fault test first sets up both timers, because it checks
 * which bits change and which stay.
 */
#include <gtest/gtest.h>

#include "fake_device.hpp"
#include "hw/fault_outputs.hpp"
#include "hw/init.hpp"
#include "stm32f10x.h"
#include "stm32f10x_rcc.h"

namespace {

class HardwareSetUp : public ::testing::Test {
 protected:
  HardwareSetUp() {
    // Ready flags follow their enables at once; the clock switch status follows SW.
    device.on_write(RCC->CR, [](uint32_t v) {
      // Both ready bits are dropped first, so clearing an enable also clears its flag. Writing
      // 0x01010000 stores 0x03030000.
      uint32_t cr = v & ~((1u << 17) | (1u << 25));
      if (v & (1u << 16)) cr |= 1u << 17;  // HSEON -> HSERDY
      if (v & (1u << 24)) cr |= 1u << 25;  // PLLON -> PLLRDY
      RCC->CR.set_raw(cr);
    });
    // SW (bits 0-1) is copied into SWS (bits 2-3): selecting the PLL with 2 reads back as 0x8, the
    // source the clock test expects.
    device.on_write(RCC->CFGR, [](uint32_t v) { RCC->CFGR.set_raw((v & ~0xCu) | ((v & 0x3u) << 2)); });
    // Calibration steps finish as soon as they are looked at.
    for (ADC_TypeDef* adc : {ADC1, ADC2}) {
      // The pointer is captured by value because the hook runs after the loop variable is gone.
      device.on_read(adc->CR2, [adc](uint32_t stored) {
        const uint32_t done = stored & ~((1u << 2) | (1u << 3));
        adc->CR2.set_raw(done);
        return done;
      });
    }
  }
  FakeDevice device;
};

// Each pin has four bits, with pins 0-7 in CRL and 8-15 in CRH: pin 12 is CRH shifted right by 16.
// The pin must be below 16, since 16 would read pin 8's bits.
uint32_t pin_config(GPIO_TypeDef* port, unsigned pin) {
  const uint32_t reg = pin < 8 ? port->CRL.raw() : port->CRH.raw();
  return (reg >> ((pin % 8) * 4)) & 0xF;
}

TEST_F(HardwareSetUp, SystemInitRunsTheCoreAt64MHzFromTheCrystal) {
  SystemInit();
  EXPECT_EQ(FLASH->ACR & 0x7, 2u) << "two wait states";
  EXPECT_NE(FLASH->ACR & 0x10, 0u) << "prefetch buffer on";
  EXPECT_EQ(RCC_GetSYSCLKSource(), 0x08);
  RCC_ClocksTypeDef clocks;
  RCC_GetClocksFreq(&clocks);
  EXPECT_EQ(clocks.SYSCLK_Frequency, 64000000u);
  EXPECT_EQ(clocks.HCLK_Frequency, 64000000u);
  EXPECT_EQ(clocks.PCLK1_Frequency, 32000000u);
  EXPECT_EQ(clocks.PCLK2_Frequency, 64000000u);
  // 64 MHz / 6, truncated. Dividing by 4 would give 16 MHz, above the ADC's 14 MHz limit.
  EXPECT_EQ(clocks.ADCCLK_Frequency, 10666666u);
}

TEST_F(HardwareSetUp, PinMapAndRemaps) {
  Init_GPIO();
  struct PinCase {
    GPIO_TypeDef* port;
    unsigned pin;
    uint32_t config;  // CNF:MODE nibble
  };
  constexpr uint32_t kAnalog = 0x0, kFloating = 0x4, kPulled = 0x8, kOut2MHz = 0x2, kAlt2MHz = 0xA;
  const PinCase cases[] = {
      {GPIOA, 3, kAnalog},  {GPIOA, 4, kAnalog},   {GPIOA, 5, kAnalog},   {GPIOA, 6, kAnalog},  {GPIOA, 8, kAlt2MHz},
      {GPIOA, 9, kAlt2MHz}, {GPIOA, 10, kOut2MHz}, {GPIOA, 11, kOut2MHz}, {GPIOB, 0, kAlt2MHz}, {GPIOB, 1, kAlt2MHz},
      {GPIOB, 6, kAlt2MHz}, {GPIOB, 7, kFloating}, {GPIOB, 8, kFloating}, {GPIOB, 9, kAlt2MHz}, {GPIOB, 12, kPulled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pin_config(c.port, c.pin), c.config) << (c.port == GPIOA ? "PA" : "PB") << c.pin;
  }
  EXPECT_EQ(pin_config(GPIOA, 12), kFloating) << "untouched pins keep their reset state";
  EXPECT_EQ(AFIO->MAPR & 0x4, 0x4u) << "USART1 on PB6/PB7";
  EXPECT_EQ(AFIO->MAPR & 0x6000, 0x4000u) << "CAN1 on PB8/PB9";
  EXPECT_EQ(GPIOA->ODR & 0xC00, 0u) << "indicators start low";
  // The nibble 0x8 only says "pulled"; the ODR bit picks the direction, and 0 means down.
  EXPECT_EQ(GPIOB->ODR & (1u << 12), 0u) << "break input pulled down";
}

TEST_F(HardwareSetUp, Tim1IsACentreAlignedChopperTimerWithBreakAndPreload) {
  Init_TIM1();
  // Polarity bit 13 is set too, so a high level trips the break and the pulled-down pin rests
  // untripped.
  EXPECT_EQ(TIM1->BDTR, 0x793D) << "break, automatic output, lock 1, dead time 61, outputs not yet enabled";
  // Counting up and down takes 2 * 1600 ticks, which at 64 MHz is a 20 kHz PWM.
  EXPECT_EQ(TIM1->ARR, 1600);
  EXPECT_EQ(TIM1->PSC, 0);
  EXPECT_EQ(TIM1->RCR, 0);
  EXPECT_EQ(TIM1->CR1 & 0x0061, 0x0020) << "centre-aligned mode 1, stopped";
  EXPECT_EQ(TIM1->CCMR1 & 0x7878, 0x7868) << "CH1 PWM1, CH2 PWM2, both preloaded";
  EXPECT_EQ(TIM1->CCER & 0x000F, 0x0001) << "CH1 output on, active high";
  EXPECT_EQ(TIM1->CCER & 0x00F0, 0x0010) << "CH2 output on, active high";
  EXPECT_EQ(TIM1->CCR1, 0);
  // PWM2 is active above the compare value, so 1600 (equal to ARR) means zero duty, as 0 does for
  // CH1 in PWM1.
  EXPECT_EQ(TIM1->CCR2, 1600);
  EXPECT_EQ(TIM1->DIER & 0x0081, 0x0081) << "update and break interrupts";
  EXPECT_EQ(DBGMCU->CR & 0x1400, 0x0400u)
      << "TIM1 stopped with its outputs off while a debugger halts the core, TIM3 not";
}

// The fault path's safe state: all four power outputs forced inactive through the
// output-compare mode, which no update event (and so no automatic output enable)
// changes. Everything else of both timers stays as it was.
TEST_F(HardwareSetUp, FaultPathForcesAllFourPowerOutputsInactive) {
  Init_TIM1();
  Init_TIM3();
  TIM1->CCR1 = 1600;  // the chopper at full duty
  TIM3->CCR4 = 1000;
  const uint16_t bdtr = TIM1->BDTR, ccer1 = TIM1->CCER, ccer3 = TIM3->CCER;
  Fault_OutputsInactive();
  // Mode bits 100 force a channel inactive whatever its compare value; 0x08 in each byte is the
  // preload bit.
  EXPECT_EQ(TIM1->CCMR1, 0x4848) << "CH1 and CH2 forced inactive, preload kept";
  EXPECT_EQ(TIM3->CCMR2, 0x4040) << "CH3 and CH4 forced inactive";
  EXPECT_EQ(TIM1->BDTR, bdtr);
  EXPECT_EQ(TIM1->CCER, ccer1);
  EXPECT_EQ(TIM3->CCER, ccer3);
}

TEST_F(HardwareSetUp, Tim3DrivesBothFieldChannelsWithoutPreload) {
  Init_TIM3();
  // APB1 runs at 32 MHz, but its timers are clocked at twice that when the bus is divided, so 1600
  // matches TIM1's period for an equal prescaler.
  EXPECT_EQ(TIM3->ARR, 1600);
  EXPECT_EQ(TIM3->CR1 & 0x0061, 0x0020);
  EXPECT_EQ(TIM3->CCMR2 & 0x7878, 0x6060) << "CH3 and CH4 PWM1, no preload";
  EXPECT_EQ(TIM3->CCER & 0x3300, 0x1100);
  EXPECT_EQ(TIM3->CCR3, 0);
  EXPECT_EQ(TIM3->CCR4, 0);
  EXPECT_EQ(TIM3->DIER, 0);
}

TEST_F(HardwareSetUp, BothConvertersAreCalibratedSingleSoftwareConversions) {
  Init_ADC1();
  Init_ADC2();
  for (ADC_TypeDef* adc : {ADC1, ADC2}) {
    EXPECT_EQ(adc->CR2.raw() & 0x1, 0x1u) << "powered on";
    EXPECT_EQ(adc->CR2.raw() & 0x000E0802, 0x000E0000u) << "software trigger, right aligned, single";
  }
  EXPECT_EQ(ADC1->CR1.raw() & 0x0F0120, 0x0u) << "independent, no scan, no interrupt";
  // The two converters share one interrupt vector, and only ADC2's end of conversion is enabled to
  // raise it.
  EXPECT_EQ(ADC2->CR1.raw() & 0x0F0120, 0x20u) << "independent, no scan, end-of-conversion interrupt";
  EXPECT_EQ(RCC->APB2ENR & 0x600, 0x600u) << "both converters clocked";
}

}  // namespace
