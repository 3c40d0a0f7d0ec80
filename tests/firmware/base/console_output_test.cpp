/*
 * Checks character and formatted console output, and the set-up of USART1 that carries it, against
 * a fake device. Register hooks script the status a transmit poll reads and catch what is written
 * to the data register, while the fixture's capture collects the text sent. The polling tests
 * build a device of their own, so they can hold the transmitter busy for a chosen number of reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/console_output.hpp"
#include "console_capture.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

class ConsoleOutput : public ::testing::Test {
 protected:
  ConsoleOutput() : console(device) {}
  FakeDevice device;
  ConsoleCapture console;
};

TEST_F(ConsoleOutput, FputcSendsTheLowByteAndReturnsTheValueUnchanged) {
  // 0x141 does not fit a byte: 0x41 goes out on the line, yet the full 0x141 comes back.
  EXPECT_EQ(kelvara_fputc(0x141, nullptr), 0x141);
  EXPECT_EQ(kelvara_fputc('\n', nullptr), '\n');
  EXPECT_EQ(console.text(), std::string("\x41\n"));
}

TEST_F(ConsoleOutput, FputcWaitsForTheTransmitRegister) {
  FakeDevice slow;
  int polls = 0;
  std::string sent;
  // Polls one to four read 0 and the fifth reads 0x80 (TXE), so a correct write finds polls at 5
  // or more.
  slow.on_read(USART1->SR, [&](uint32_t) { return ++polls < 5 ? 0u : 0x80u; });
  slow.on_write(USART1->DR, [&](uint32_t v) {
    EXPECT_GE(polls, 5) << "written before the transmitter was free";
    sent.push_back(static_cast<char>(v));
  });
  kelvara_fputc('x', nullptr);
  EXPECT_EQ(sent, "x");
}

TEST_F(ConsoleOutput, FromAnInterruptFputcReturnsOnlyOnceTheDataRegisterIsEmptyAgain) {
  // Exception numbers put the 16 core entries before the device interrupts, and the TIM1 break is
  // interrupt 24, giving 40.
  constexpr uint32_t kBreakHandlerActive = 16 + 24;  // ICSR.VECTACTIVE of TIM1's break interrupt
  for (const uint32_t active : {0u, kBreakHandlerActive}) {
    FakeDevice slow;
    SCB->ICSR.set_raw(active);
    bool written = false;
    int polls_after_write = 0;
    // The register empties on the fourth poll after the write.
    slow.on_read(USART1->SR, [&](uint32_t) {
      // TXE is set before the write, so only polls made after it are counted.
      if (!written) return 0x80u;
      return ++polls_after_write < 4 ? 0u : 0x80u;
    });
    slow.on_write(USART1->DR, [&](uint32_t) { written = true; });
    kelvara_fputc('x', nullptr);
    EXPECT_TRUE(written);
    // With VECTACTIVE 0 the call returns straight after the write; a nonzero value makes it poll
    // until TXE is back, here four reads.
    EXPECT_EQ(polls_after_write, active != 0 ? 4 : 0) << "VECTACTIVE " << active;
  }
}

struct FormatCase {
  const char* format;
  int value;
  const char* expected;
};

TEST_F(ConsoleOutput, PrintfConversionsHaveTheirStandardMeaning) {
  // The h and hh rows need the argument narrowed first: 0x18000 keeps its low 16 bits, 0x8000,
  // which prints as -32768.
  const FormatCase cases[] = {
      {"%5d", -42, "  -42"},
      {"%5d", 123456, "123456"},
      {"%4u", 7, "   7"},
      {"%1u", 3, "3"},
      {"%d", -2147483647 - 1, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%4dmA", 100, " 100mA"},
      {"%-4d|", 5, "5   |"},
      {"%05d", -12, "-0012"},
      {"%x", 0xBEEF, "beef"},
      {"%X", 255, "FF"},
      {"%3u%%", 50, " 50%"},
      {"%c", 'Q', "Q"},
      {"%ld", 9, "9"},
      {"\r\n%2u\r\n", 1, "\r\n 1\r\n"},
      {"%hd", 0x18000, "-32768"},
      {"%hu", -1, "65535"},
      {"%hhd", 255, "-1"},
      {"%hhx", 0x1FF, "ff"},
  };
  for (const auto& c : cases) {
    console.clear();
    const int written = kelvara_printf(c.format, c.value);
    EXPECT_EQ(console.text(), c.expected) << c.format;
    EXPECT_EQ(written, static_cast<int>(std::string(c.expected).size())) << c.format;
  }
}

TEST_F(ConsoleOutput, PrintfStringsAndSeveralArguments) {
  kelvara_printf("[%s|%6s] %d %u %%\r\n", "ab", "cd", -1, 2u);
  EXPECT_EQ(console.text(), "[ab|    cd] -1 2 %\r\n");
}

TEST_F(ConsoleOutput, InitUsart1SetsTheLineTo115200Baud8N1WithBothDirections) {
  // Clock tree as SystemInit leaves it: PLL from HSE/2 x16, APB1 /2, ADC /6.
  RCC->CFGR.set_raw(0x003B840A);
  Init_USART1();
  // The divider in hundredths is 25 * 64000000 / (4 * 115200) = 3472: mantissa 34, and 0.72 rounds
  // to 12 sixteenths, so 0x220 | 0xC.
  EXPECT_EQ(USART1->BRR, 0x22C) << "64 MHz / 115200";
  EXPECT_EQ(USART1->CR1 & 0x200C, 0x200C) << "enabled, transmitter and receiver on";
  EXPECT_EQ(USART1->CR1 & 0x1400, 0) << "8 data bits, no parity";
  EXPECT_EQ(USART1->CR2 & 0x3000, 0) << "one stop bit";
}

}  // namespace
