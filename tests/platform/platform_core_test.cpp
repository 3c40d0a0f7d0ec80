// Cortex-M3 core layer: system timer set-up and interrupt line enables.
#include <gtest/gtest.h>

#include <vector>

#include "core_cm3.h"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

// Checks the SysTick and NVIC helpers against in-memory registers that the FakeDevice member
// resets before and after each test. The timer set-up and priority tests compare stored values,
// while the refusal and line-enable tests install their own write hook and judge the writes
// themselves. Those hooks capture locals by reference; the register reset in the fixture's
// destructor drops them.
class CoreLayer : public ::testing::Test {
 protected:
  FakeDevice device;
};

struct TickCase {
  uint32_t ticks;
  uint32_t reload;
};

TEST_F(CoreLayer, SysTickConfigSetsReloadLowestPriorityAndStartsFromHclk) {
  for (const TickCase c : {TickCase{63999, 63998}, TickCase{63, 62}, TickCase{16777215, 16777214}}) {
    // A non-zero count is planted so that the later zero proves the call cleared it.
    SysTick->VAL = 1234;
    EXPECT_EQ(SysTick_Config(c.ticks), 0u) << c.ticks;
    EXPECT_EQ(SysTick->LOAD.raw(), c.reload) << c.ticks;
    EXPECT_EQ(SysTick->VAL.raw(), 0u) << "the first tick comes a full period later";
    EXPECT_EQ(SysTick->CTRL.raw(), 7u) << "core clock, interrupt, running";
    // System handler bytes start at exception 4, so SysTick, exception 15, owns byte 11; 15 << 4
    // gives 0xF0.
    EXPECT_EQ(SCB->SHP[11].raw(), 0xF0) << "SysTick priority 15 in the upper four bits";
  }
}

TEST_F(CoreLayer, SysTickConfigRefusesAReloadAbove24BitsAndChangesNothing) {
  ASSERT_EQ(SysTick_Config(63999), 0u);
  std::vector<const volatile void*> written;
  host_device::set_write_hook([&](volatile void* reg, uint32_t) { written.push_back(reg); });

  // The limit applies to the tick count itself: 16777215 is accepted in the test above, one more
  // is refused.
  EXPECT_EQ(SysTick_Config(16777216), 1u);
  EXPECT_EQ(SysTick_Config(0xFFFFFFFF), 1u);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(SysTick->LOAD.raw(), 63998u);
}

TEST_F(CoreLayer, EnableAndDisableWriteOnlyTheLineBitOfTheFirstRegister) {
  for (const IRQn_Type line : {ADC1_2_IRQn, USB_LP_CAN1_RX0_IRQn, TIM1_BRK_IRQn, TIM1_UP_IRQn}) {
    std::vector<std::pair<const volatile void*, uint32_t>> writes;
    host_device::set_write_hook([&](volatile void* reg, uint32_t v) { writes.emplace_back(reg, v); });

    NVIC_EnableIRQ(line);
    NVIC_DisableIRQ(line);

    const uint32_t bit = 1u << static_cast<unsigned>(line);
    ASSERT_EQ(writes.size(), 2u) << line;
    EXPECT_EQ(writes[0].first, &NVIC->ISER[0]) << line;
    EXPECT_EQ(writes[0].second, bit) << line;
    EXPECT_EQ(writes[1].first, &NVIC->ICER[0]) << line;
    EXPECT_EQ(writes[1].second, bit) << line;
  }
}

TEST_F(CoreLayer, DevicePriorityGoesToItsOwnByteInTheUpperBits) {
  NVIC_SetPriority(TIM1_UP_IRQn, 3);
  EXPECT_EQ(NVIC->IP[25].raw(), 0x30);
  EXPECT_EQ(NVIC->IP[24].raw(), 0x00);
  EXPECT_EQ(NVIC_GetPriority(TIM1_UP_IRQn), 3u);
}

}  // namespace
