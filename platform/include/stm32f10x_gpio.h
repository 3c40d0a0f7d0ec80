// General-purpose ports and alternate-function remapping.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

typedef enum {
  GPIO_Speed_10MHz = 1,
  GPIO_Speed_2MHz,
  GPIO_Speed_50MHz
} GPIOSpeed_TypeDef;

// Low nibble: CNF[1:0] MODE[1:0] pattern of an input (MODE 00); bit 4 marks an
// output, whose MODE bits come from the speed; bits 5 and 6 mark pull-down and
// pull-up inputs, which also set the pin's output bit.
typedef enum {
  GPIO_Mode_AIN = 0x0,
  GPIO_Mode_IN_FLOATING = 0x04,
  GPIO_Mode_IPD = 0x28,
  GPIO_Mode_IPU = 0x48,
  GPIO_Mode_Out_OD = 0x14,
  GPIO_Mode_Out_PP = 0x10,
  GPIO_Mode_AF_OD = 0x1C,
  GPIO_Mode_AF_PP = 0x18
} GPIOMode_TypeDef;

typedef struct {
  uint16_t GPIO_Pin;
  GPIOSpeed_TypeDef GPIO_Speed;
  GPIOMode_TypeDef GPIO_Mode;
} GPIO_InitTypeDef;

typedef enum { Bit_RESET = 0, Bit_SET } BitAction;

#define GPIO_Pin_0 ((uint16_t)0x0001)
#define GPIO_Pin_1 ((uint16_t)0x0002)
#define GPIO_Pin_2 ((uint16_t)0x0004)
#define GPIO_Pin_3 ((uint16_t)0x0008)
#define GPIO_Pin_4 ((uint16_t)0x0010)
#define GPIO_Pin_5 ((uint16_t)0x0020)
#define GPIO_Pin_6 ((uint16_t)0x0040)
#define GPIO_Pin_7 ((uint16_t)0x0080)
#define GPIO_Pin_8 ((uint16_t)0x0100)
#define GPIO_Pin_9 ((uint16_t)0x0200)
#define GPIO_Pin_10 ((uint16_t)0x0400)
#define GPIO_Pin_11 ((uint16_t)0x0800)
#define GPIO_Pin_12 ((uint16_t)0x1000)
#define GPIO_Pin_13 ((uint16_t)0x2000)
#define GPIO_Pin_14 ((uint16_t)0x4000)
#define GPIO_Pin_15 ((uint16_t)0x8000)
#define GPIO_Pin_All ((uint16_t)0xFFFF)

// Remap codes: bits 15..0 the value to set; bit 21 places it in the upper half
// of MAPR; bit 20 marks a 2-bit field whose position is in bits 19..16; bits 20
// and 21 together mark the debug-port field SWJ_CFG; bit 31 selects MAPR2.
#define GPIO_Remap_SPI1 ((uint32_t)0x00000001)
#define GPIO_Remap_I2C1 ((uint32_t)0x00000002)
#define GPIO_Remap_USART1 ((uint32_t)0x00000004)
#define GPIO_Remap_USART2 ((uint32_t)0x00000008)
#define GPIO_PartialRemap_USART3 ((uint32_t)0x00140010)
#define GPIO_FullRemap_USART3 ((uint32_t)0x00140030)
#define GPIO_PartialRemap_TIM1 ((uint32_t)0x00160040)
#define GPIO_FullRemap_TIM1 ((uint32_t)0x001600C0)
#define GPIO_PartialRemap1_TIM2 ((uint32_t)0x00180100)
#define GPIO_PartialRemap2_TIM2 ((uint32_t)0x00180200)
#define GPIO_FullRemap_TIM2 ((uint32_t)0x00180300)
#define GPIO_PartialRemap_TIM3 ((uint32_t)0x001A0800)
#define GPIO_FullRemap_TIM3 ((uint32_t)0x001A0C00)
#define GPIO_Remap_TIM4 ((uint32_t)0x00001000)
#define GPIO_Remap1_CAN1 ((uint32_t)0x001D4000)
#define GPIO_Remap2_CAN1 ((uint32_t)0x001D6000)
#define GPIO_Remap_PD01 ((uint32_t)0x00008000)
#define GPIO_Remap_TIM5CH4_LSI ((uint32_t)0x00200001)
#define GPIO_Remap_ADC1_ETRGINJ ((uint32_t)0x00200002)
#define GPIO_Remap_ADC1_ETRGREG ((uint32_t)0x00200004)
#define GPIO_Remap_ADC2_ETRGINJ ((uint32_t)0x00200008)
#define GPIO_Remap_ADC2_ETRGREG ((uint32_t)0x00200010)
#define GPIO_Remap_SWJ_NoJTRST ((uint32_t)0x00300100)
#define GPIO_Remap_SWJ_JTAGDisable ((uint32_t)0x00300200)
#define GPIO_Remap_SWJ_Disable ((uint32_t)0x00300400)

// Defined here, so that a caller passing constants gets only the register writes
// they come to.
namespace gpio_driver {

inline constexpr uint32_t kModeCnfPattern = 0x0F;  // input pattern in the low nibble
inline constexpr uint32_t kOutputModeFlag = 0x10;
inline constexpr uint32_t kPinFieldMask = 0x0F;
inline constexpr unsigned kPinsPerConfigRegister = 8;

// Writes the 4-bit field of every pin in `pins` (bit n = pin n of this register).
inline void configure_pins(reg32_t& config, uint32_t pins, uint32_t field) {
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
inline constexpr uint32_t kRemapValueMask = 0x0000FFFF;
inline constexpr uint32_t kRemapFieldPositionMask = 0x000F0000;
inline constexpr uint32_t kRemapTwoBitField = 0x00100000;
inline constexpr uint32_t kRemapUpperHalf = 0x00200000;
inline constexpr uint32_t kRemapDebugPort = kRemapTwoBitField | kRemapUpperHalf;
inline constexpr uint32_t kRemapInMapr2 = 0x80000000;

}  // namespace gpio_driver

inline void GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_InitStruct) {
  const uint32_t mode = (uint32_t)GPIO_InitStruct->GPIO_Mode;
  uint32_t field = mode & gpio_driver::kModeCnfPattern;
  if ((mode & gpio_driver::kOutputModeFlag) != 0) field |= (uint32_t)GPIO_InitStruct->GPIO_Speed;

  const uint32_t pins = GPIO_InitStruct->GPIO_Pin;
  if ((pins & 0x00FF) != 0) gpio_driver::configure_pins(GPIOx->CRL, pins & 0x00FF, field);
  if ((pins & 0xFF00) != 0) gpio_driver::configure_pins(GPIOx->CRH, pins >> 8, field);

  // Pull-up and pull-down inputs take their direction from the output bit.
  if (GPIO_InitStruct->GPIO_Mode == GPIO_Mode_IPD) {
    GPIOx->BRR = pins;
  } else if (GPIO_InitStruct->GPIO_Mode == GPIO_Mode_IPU) {
    GPIOx->BSRR = pins;
  }
}

inline void GPIO_StructInit(GPIO_InitTypeDef* GPIO_InitStruct) {
  GPIO_InitStruct->GPIO_Pin = GPIO_Pin_All;
  GPIO_InitStruct->GPIO_Speed = GPIO_Speed_2MHz;
  GPIO_InitStruct->GPIO_Mode = GPIO_Mode_IN_FLOATING;
}

inline uint8_t GPIO_ReadInputDataBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->IDR & GPIO_Pin) != 0 ? (uint8_t)Bit_SET : (uint8_t)Bit_RESET;
}

inline uint16_t GPIO_ReadInputData(GPIO_TypeDef* GPIOx) { return (uint16_t)GPIOx->IDR; }

inline uint8_t GPIO_ReadOutputDataBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->ODR & GPIO_Pin) != 0 ? (uint8_t)Bit_SET : (uint8_t)Bit_RESET;
}

inline uint16_t GPIO_ReadOutputData(GPIO_TypeDef* GPIOx) { return (uint16_t)GPIOx->ODR; }

// BSRR and BRR change only the pins written as 1, atomically.
inline void GPIO_SetBits(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) { GPIOx->BSRR = GPIO_Pin; }

inline void GPIO_ResetBits(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) { GPIOx->BRR = GPIO_Pin; }

inline void GPIO_WriteBit(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, BitAction BitVal) {
  if (BitVal != Bit_RESET) {
    GPIOx->BSRR = GPIO_Pin;
  } else {
    GPIOx->BRR = GPIO_Pin;
  }
}

inline void GPIO_Write(GPIO_TypeDef* GPIOx, uint16_t PortVal) { GPIOx->ODR = PortVal; }

// Sets or clears one remap field of AFIO->MAPR and keeps every other field. The
// debug-port field SWJ_CFG reads back undefined, so it is written as 0 (its reset
// state, full debug port) unless the code being applied is a debug-port setting.
inline void GPIO_PinRemapConfig(uint32_t GPIO_Remap, FunctionalState NewState) {
  const bool upper = (GPIO_Remap & gpio_driver::kRemapUpperHalf) != 0;
  const uint32_t value = (GPIO_Remap & gpio_driver::kRemapValueMask) << (upper ? 16 : 0);

  uint32_t field;
  if ((GPIO_Remap & gpio_driver::kRemapDebugPort) == gpio_driver::kRemapDebugPort) {
    field = AFIO_MAPR_SWJ_CFG;
  } else if ((GPIO_Remap & gpio_driver::kRemapTwoBitField) != 0) {
    field = (uint32_t)0x3 << ((GPIO_Remap & gpio_driver::kRemapFieldPositionMask) >> 16);
  } else {
    field = value;
  }

  const bool second_register = (GPIO_Remap & gpio_driver::kRemapInMapr2) != 0;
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
