// General-purpose port driver: pin configuration, pin levels, pin remapping.
#include "stm32f10x_gpio.h"

namespace {

constexpr uint32_t kModeCnfPattern = 0x0F;  // input pattern in the low nibble
constexpr uint32_t kOutputModeFlag = 0x10;
constexpr uint32_t kPinFieldMask = 0x0F;
constexpr unsigned kPinsPerConfigRegister = 8;

// Writes the 4-bit field of every pin in `pins` (bit n = pin n of this register).
void configure_pins(reg32_t& config, uint32_t pins, uint32_t field) {
  uint32_t value = config;
  for (unsigned pin = 0; pin < kPinsPerConfigRegister; ++pin) {
    if ((pins & (1u << pin)) == 0) continue;
    const unsigned shift = pin * 4;
    value &= ~(kPinFieldMask << shift);
    value |= field << shift;
  }
  config = value;
}

// Remap code layout (see the header).
constexpr uint32_t kRemapValueMask = 0x0000FFFF;
constexpr uint32_t kRemapFieldPositionMask = 0x000F0000;
constexpr uint32_t kRemapTwoBitField = 0x00100000;
constexpr uint32_t kRemapUpperHalf = 0x00200000;
constexpr uint32_t kRemapDebugPort = kRemapTwoBitField | kRemapUpperHalf;
constexpr uint32_t kRemapInMapr2 = 0x80000000;

}  // namespace

void GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_InitStruct) {
  const uint32_t mode = (uint32_t)GPIO_InitStruct->GPIO_Mode;
  uint32_t field = mode & kModeCnfPattern;
  if ((mode & kOutputModeFlag) != 0) field |= (uint32_t)GPIO_InitStruct->GPIO_Speed;

  const uint32_t pins = GPIO_InitStruct->GPIO_Pin;
  if ((pins & 0x00FF) != 0) configure_pins(GPIOx->CRL, pins & 0x00FF, field);
  if ((pins & 0xFF00) != 0) configure_pins(GPIOx->CRH, pins >> 8, field);

  // Pull-up and pull-down inputs take their direction from the output bit.
  if (GPIO_InitStruct->GPIO_Mode == GPIO_Mode_IPD) {
    GPIOx->BRR = pins;
  } else if (GPIO_InitStruct->GPIO_Mode == GPIO_Mode_IPU) {
    GPIOx->BSRR = pins;
  }
}

void GPIO_StructInit(GPIO_InitTypeDef* GPIO_InitStruct) {
  GPIO_InitStruct->GPIO_Pin = GPIO_Pin_All;
  GPIO_InitStruct->GPIO_Speed = GPIO_Speed_2MHz;
  GPIO_InitStruct->GPIO_Mode = GPIO_Mode_IN_FLOATING;
}

uint8_t GPIO_ReadInputDataBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->IDR & GPIO_Pin) != 0 ? (uint8_t)Bit_SET : (uint8_t)Bit_RESET;
}

uint16_t GPIO_ReadInputData(GPIO_TypeDef* GPIOx) { return (uint16_t)GPIOx->IDR; }

uint8_t GPIO_ReadOutputDataBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->ODR & GPIO_Pin) != 0 ? (uint8_t)Bit_SET : (uint8_t)Bit_RESET;
}

uint16_t GPIO_ReadOutputData(GPIO_TypeDef* GPIOx) { return (uint16_t)GPIOx->ODR; }

// BSRR and BRR change only the pins written as 1, atomically.
void GPIO_SetBits(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) { GPIOx->BSRR = GPIO_Pin; }

void GPIO_ResetBits(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) { GPIOx->BRR = GPIO_Pin; }

void GPIO_WriteBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, BitAction BitVal) {
  if (BitVal != Bit_RESET) {
    GPIOx->BSRR = GPIO_Pin;
  } else {
    GPIOx->BRR = GPIO_Pin;
  }
}

void GPIO_Write(GPIO_TypeDef* GPIOx, uint16_t PortVal) { GPIOx->ODR = PortVal; }

// Sets or clears one remap field of AFIO->MAPR and keeps every other field. The
// debug-port field SWJ_CFG reads back undefined, so it is written as 0 (its reset
// state, full debug port) unless the code being applied is a debug-port setting.
void GPIO_PinRemapConfig(uint32_t GPIO_Remap, FunctionalState NewState) {
  const bool upper = (GPIO_Remap & kRemapUpperHalf) != 0;
  const uint32_t value = (GPIO_Remap & kRemapValueMask) << (upper ? 16 : 0);

  uint32_t field;
  if ((GPIO_Remap & kRemapDebugPort) == kRemapDebugPort) {
    field = AFIO_MAPR_SWJ_CFG;
  } else if ((GPIO_Remap & kRemapTwoBitField) != 0) {
    field = (uint32_t)0x3 << ((GPIO_Remap & kRemapFieldPositionMask) >> 16);
  } else {
    field = value;
  }

  const bool second_register = (GPIO_Remap & kRemapInMapr2) != 0;
  uint32_t mapr = second_register ? (uint32_t)AFIO->MAPR2 : (uint32_t)AFIO->MAPR;
  if (!second_register) mapr &= ~AFIO_MAPR_SWJ_CFG;
  mapr &= ~field;
  if (NewState != DISABLE) mapr |= value;

  if (second_register) {
    AFIO->MAPR2 = mapr;
  } else {
    AFIO->MAPR = mapr;
  }
}
