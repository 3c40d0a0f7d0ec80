// USART driver: line settings, baud rate divider from the bus clock, data.
#include <gtest/gtest.h>

#include <vector>

#include "clock_switch_model.hpp"
#include "fake_device.hpp"
#include "stm32f10x_rcc.h"
#include "stm32f10x_usart.h"

namespace {

// Exercises the USART driver on USART1, from baud rate divider to data transfer, using in-memory
// registers. USART_Init works out the divider from the current clock settings, so the fixture
// models the clock switch and run_at_64MHz has to come before it wherever the fast clock is
// expected. The remaining tests seed control registers with set_raw to show which bits each call
// keeps.
class UsartDriver : public ::testing::Test {
 protected:
  UsartDriver() { model_clock_switch(device); }
  static void run_at_64MHz() {
    RCC_PLLConfig(RCC_PLLSource_HSE_Div2, RCC_PLLMul_16);
    // USART1 is clocked from PCLK2, which stays at 64 MHz. Halving PCLK1 makes the two buses
    // differ, so a divider taken from the wrong one shows up: 115200 baud would give 0x0116
    // instead of 0x022C.
    RCC_PCLK1Config(RCC_HCLK_Div2);
    RCC_SYSCLKConfig(RCC_SYSCLKSource_PLLCLK);
  }
  static USART_InitTypeDef console_line(uint32_t baud) {
    USART_InitTypeDef line{};
    line.USART_BaudRate = baud;
    line.USART_WordLength = USART_WordLength_8b;
    line.USART_StopBits = USART_StopBits_1;
    line.USART_Parity = USART_Parity_No;
    line.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
    line.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
    return line;
  }
  FakeDevice device;
};

// brr holds the divider in sixteenths, whole part above the low four bits: 34 * 16 + 12 = 556 =
// 0x022C.
struct BaudCase {
  bool at_64MHz;
  uint32_t baud;
  uint16_t brr;
};

TEST_F(UsartDriver, DividerIsRoundedToTheNearestSixteenth) {
  const BaudCase cases[] = {
      {true, 115200, 0x022C},   // 34.72 -> 34 + 12/16
      {true, 9600, 0x1A0B},     // 416.67 -> 416 + 11/16
      {false, 115200, 0x0045},  // 4.34 -> 4 + 5/16 (internal 8 MHz)
      {false, 9600, 0x0341},    // 52.08 -> 52 + 1/16
  };
  for (const BaudCase& c : cases) {
    // An ordinary assignment, so the clock model's handler runs and the switch status returns to
    // the internal oscillator as well. Without it the 8 MHz rows would inherit the PLL clock from
    // the rows before.
    RCC->CFGR = 0;  // back to the internal oscillator, no dividers
    if (c.at_64MHz) run_at_64MHz();
    USART_InitTypeDef line = console_line(c.baud);
    USART_Init(USART1, &line);
    EXPECT_EQ(USART1->BRR.raw(), c.brr) << c.baud << (c.at_64MHz ? " at 64 MHz" : " at 8 MHz");
  }
}

TEST_F(UsartDriver, LineSettingsReplaceTheFrameFieldsOnly) {
  run_at_64MHz();
  // Word length, parity and enable are all set beforehand; USART_Init must clear the first two,
  // add both directions and keep the enable, turning 0x3600 into 0x200C.
  USART1->CR1.set_raw(USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_UE);
  USART1->CR2.set_raw(USART_CR2_STOP | USART_CR2_CLKEN);
  USART1->CR3.set_raw(USART_CR3_RTSE | USART_CR3_CTSE | USART_CR3_EIE);
  USART_InitTypeDef line = console_line(115200);

  USART_Init(USART1, &line);

  EXPECT_EQ(USART1->CR1.raw(), USART_CR1_TE | USART_CR1_RE | USART_CR1_UE) << "8N1, both directions";
  EXPECT_EQ(USART1->CR2.raw(), USART_CR2_CLKEN) << "one stop bit";
  EXPECT_EQ(USART1->CR3.raw(), USART_CR3_EIE) << "no flow control";
}

TEST_F(UsartDriver, EnableSetsOnlyTheUsartEnable) {
  USART1->CR1.set_raw(USART_CR1_TE | USART_CR1_RE);
  USART_Cmd(USART1, ENABLE);
  EXPECT_EQ(USART1->CR1.raw(), USART_CR1_UE | USART_CR1_TE | USART_CR1_RE);
}

TEST_F(UsartDriver, DataIsNineBitsWideAndFlagsAreReadFromTheStatusRegister) {
  std::vector<uint32_t> sent;
  device.on_write(USART1->DR, [&](uint32_t v) { sent.push_back(v); });
  USART_SendData(USART1, 'A');
  USART_SendData(USART1, 0xFFFF);
  // The second value is cut to its low nine bits, 0xFFFF to 0x1FF, before it reaches the register.
  EXPECT_EQ(sent, (std::vector<uint32_t>{'A', 0x1FF}));

  USART1->DR.set_raw(0xFE41);
  // The same mask applies on reading: 0xFE41 & 0x1FF = 0x041.
  EXPECT_EQ(USART_ReceiveData(USART1), 0x041);

  EXPECT_EQ(USART_GetFlagStatus(USART1, USART_FLAG_TXE), SET) << "empty after reset";
  EXPECT_EQ(USART_GetFlagStatus(USART1, USART_FLAG_RXNE), RESET);
}

}  // namespace
