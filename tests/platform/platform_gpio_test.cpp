// Port driver: pin configuration touches only its pin, remaps keep each other.
#include <gtest/gtest.h>

#include "fake_device.hpp"
#include "stm32f10x_gpio.h"

namespace {

// Runs the GPIO driver on in-memory port and AFIO registers and compares whole register values, so
// a change to a neighbouring pin or remap field fails the test as well. Pin tests start from the
// reset pattern of 0x4 per pin; remap tests build up MAPR over successive calls, so their order
// matters.
class PortDriver : public ::testing::Test {
 protected:
  FakeDevice device;
};

// Pins 0 to 7 live in crl and 8 to 15 in crh, four bits each: pin 9 as a 2 MHz alternate push-pull
// output puts 0xA at bit 4 of crh, giving 0x444444A4.
struct PinCase {
  uint16_t pin;
  GPIOMode_TypeDef mode;
  uint32_t crl;
  uint32_t crh;
};

TEST_F(PortDriver, InitWritesOnlyThePinsFourBits) {
  // From the reset state (all floating inputs, 0x4 per pin), at 2 MHz.
  const PinCase cases[] = {
      {GPIO_Pin_6, GPIO_Mode_AF_PP, 0x4A444444, 0x44444444},
      {GPIO_Pin_7, GPIO_Mode_IN_FLOATING, 0x44444444, 0x44444444},
      {GPIO_Pin_0, GPIO_Mode_AF_PP, 0x4444444A, 0x44444444},
      {GPIO_Pin_3, GPIO_Mode_AIN, 0x44440444, 0x44444444},
      {GPIO_Pin_9, GPIO_Mode_AF_PP, 0x44444444, 0x444444A4},
      {GPIO_Pin_10, GPIO_Mode_Out_PP, 0x44444444, 0x44444244},
      {GPIO_Pin_15, GPIO_Mode_Out_OD, 0x44444444, 0x64444444},
  };
  for (const PinCase& c : cases) {
    // Without this reset the previous row's pin would still be configured and the full-register
    // comparison would fail.
    host_device::reset_registers();
    GPIO_InitTypeDef init{c.pin, GPIO_Speed_2MHz, c.mode};
    GPIO_Init(GPIOB, &init);
    EXPECT_EQ(GPIOB->CRL.raw(), c.crl) << c.pin;
    EXPECT_EQ(GPIOB->CRH.raw(), c.crh) << c.pin;
  }
}

TEST_F(PortDriver, PullUpInputSetsItsOutputBitOnly) {
  GPIO_InitTypeDef init{GPIO_Pin_12, GPIO_Speed_2MHz, GPIO_Mode_IPU};
  GPIO_Init(GPIOA, &init);
  EXPECT_EQ(GPIOA->CRH.raw(), 0x44484444u);
  // Pull-up and pull-down share the configuration value 0x8; the output bit picks between them, so
  // the driver must also set pin 12 through BSRR.
  EXPECT_EQ(GPIOA->BSRR.raw(), GPIO_Pin_12);
}

TEST_F(PortDriver, CanRemapKeepsTheUsartRemap) {
  // The debug-port bits read back undefined; they must not be written back.
  AFIO->MAPR.set_raw(AFIO_MAPR_USART1_REMAP | AFIO_MAPR_SWJ_CFG_JTAGDISABLE);

  GPIO_PinRemapConfig(GPIO_Remap1_CAN1, ENABLE);
  // The JTAG-disable bit seeded above is absent here: the result is 0x4 for the USART plus 0x4000
  // for CAN.
  EXPECT_EQ(AFIO->MAPR.raw(), AFIO_MAPR_USART1_REMAP | AFIO_MAPR_CAN_REMAP_REMAP2) << "CAN on PB8/PB9";

  GPIO_PinRemapConfig(GPIO_Remap1_CAN1, DISABLE);
  EXPECT_EQ(AFIO->MAPR.raw(), AFIO_MAPR_USART1_REMAP);
}

TEST_F(PortDriver, RemapReplacesTheWholeTwoBitField) {
  GPIO_PinRemapConfig(GPIO_Remap2_CAN1, ENABLE);
  // The first call leaves 0x6000 in the field. Merely OR-ing in 0x4000 would keep that value, so
  // the field has to be cleared first.
  GPIO_PinRemapConfig(GPIO_Remap1_CAN1, ENABLE);
  EXPECT_EQ(AFIO->MAPR.raw(), AFIO_MAPR_CAN_REMAP_REMAP2);
}

}  // namespace
