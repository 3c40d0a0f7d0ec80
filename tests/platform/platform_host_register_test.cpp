// Host register cells: the hooks see every access, and the peripherals come back
// to their reset values.
#include <gtest/gtest.h>

#include <vector>

#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

// Pins down the register cells that the other driver tests rely on: ordinary reads and writes pass
// through the hooks, while raw() and set_raw() reach the stored value directly. Handlers are
// attached either per register through FakeDevice or globally through host_device, and a global
// hook takes the place of FakeDevice's dispatcher.
class HostRegisters : public ::testing::Test {
 protected:
  FakeDevice device;
};

TEST_F(HostRegisters, CompoundAssignmentIsOneReadAndOneWriteOfTheResult) {
  int reads = 0;
  std::vector<uint32_t> writes;
  device.on_read(TIM1->BDTR, [&](uint32_t stored) {
    ++reads;
    return stored;
  });
  device.on_write(TIM1->BDTR, [&](uint32_t v) { writes.push_back(v); });
  // Seeding through set_raw bypasses the write handler, so the list below holds just the result of
  // the compound assignment, 0x793D | 0x8000 = 0xF93D.
  TIM1->BDTR.set_raw(0x793D);

  TIM1->BDTR |= TIM_BDTR_MOE;

  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, std::vector<uint32_t>{0xF93D});
}

TEST_F(HostRegisters, ReaderSeesWhatTheReadHookReturns) {
  // A flag that is cleared by the device as soon as it is looked at.
  device.on_read(ADC1->CR2, [](uint32_t stored) {
    // The handler returns the value fetched before this store, so the current read still sees the
    // flag and the next one does not.
    ADC1->CR2.set_raw(stored & ~ADC_CR2_RSTCAL);
    return stored;
  });
  ADC1->CR2 = ADC_CR2_RSTCAL | ADC_CR2_ADON;
  EXPECT_EQ(ADC1->CR2 & ADC_CR2_RSTCAL, ADC_CR2_RSTCAL);
  EXPECT_EQ(ADC1->CR2 & ADC_CR2_RSTCAL, 0u);
  EXPECT_EQ(ADC1->CR2 & ADC_CR2_ADON, ADC_CR2_ADON);
}

TEST_F(HostRegisters, AccessesFromInsideAHookBypassTheHooks) {
  int hook_calls = 0;
  host_device::set_read_hook([&](const volatile void*, uint32_t stored) {
    ++hook_calls;
    // This read yields the stored 5 without calling the hook again, so GPIOA reads as 1 + 5 = 6.
    // If nested reads were hooked, the lambda would recurse without end.
    return stored + (uint32_t)GPIOB->IDR;  // a nested read
  });
  GPIOB->IDR.set_raw(5);
  GPIOA->IDR.set_raw(1);
  EXPECT_EQ((uint32_t)GPIOA->IDR, 6u);
  EXPECT_EQ(hook_calls, 1);
}

TEST_F(HostRegisters, ResetPutsPeripheralsBackToTheirResetValuesAndDropsTheHooks) {
  int writes = 0;
  host_device::set_write_hook([&](volatile void*, uint32_t) { ++writes; });
  USART1->SR = 0;
  GPIOA->CRH = 0;
  TIM1->CCR1 = 800;
  CAN1->TSR = 0;

  // The reset also removes FakeDevice's dispatcher, so handlers registered earlier through device
  // stop being called. The count stays at the four writes above; the later store to DR is not
  // added.
  host_device::reset_registers();
  USART1->DR = 'x';

  EXPECT_EQ(writes, 4);
  EXPECT_EQ(USART1->SR.raw(), USART_SR_TXE | USART_SR_TC);
  EXPECT_EQ(GPIOA->CRH.raw(), 0x44444444u) << "floating inputs";
  EXPECT_EQ(TIM1->CCR1.raw(), 0u);
  EXPECT_EQ(CAN1->TSR.raw(), CAN_TSR_TME) << "all mailboxes empty";
  EXPECT_EQ(RCC->CFGR.raw() & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);
}

}  // namespace
