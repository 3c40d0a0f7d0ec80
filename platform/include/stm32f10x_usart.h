// Serial ports: line settings, baud rate divider, polled transmit and receive.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x_rcc.h"
#include "stm32f10x.h"

typedef struct {
  uint32_t USART_BaudRate;
  uint16_t USART_WordLength;
  uint16_t USART_StopBits;
  uint16_t USART_Parity;
  uint16_t USART_Mode;
  uint16_t USART_HardwareFlowControl;
} USART_InitTypeDef;

#define USART_WordLength_8b ((uint16_t)0x0000)
#define USART_WordLength_9b ((uint16_t)0x1000)

#define USART_StopBits_1 ((uint16_t)0x0000)
#define USART_StopBits_0_5 ((uint16_t)0x1000)
#define USART_StopBits_2 ((uint16_t)0x2000)
#define USART_StopBits_1_5 ((uint16_t)0x3000)

#define USART_Parity_No ((uint16_t)0x0000)
#define USART_Parity_Even ((uint16_t)0x0400)
#define USART_Parity_Odd ((uint16_t)0x0600)

#define USART_Mode_Rx ((uint16_t)0x0004)
#define USART_Mode_Tx ((uint16_t)0x0008)

#define USART_HardwareFlowControl_None ((uint16_t)0x0000)
#define USART_HardwareFlowControl_RTS ((uint16_t)0x0100)
#define USART_HardwareFlowControl_CTS ((uint16_t)0x0200)
#define USART_HardwareFlowControl_RTS_CTS ((uint16_t)0x0300)

#define USART_FLAG_CTS ((uint16_t)0x0200)
#define USART_FLAG_LBD ((uint16_t)0x0100)
#define USART_FLAG_TXE ((uint16_t)0x0080)
#define USART_FLAG_TC ((uint16_t)0x0040)
#define USART_FLAG_RXNE ((uint16_t)0x0020)
#define USART_FLAG_IDLE ((uint16_t)0x0010)
#define USART_FLAG_ORE ((uint16_t)0x0008)
#define USART_FLAG_NE ((uint16_t)0x0004)
#define USART_FLAG_FE ((uint16_t)0x0002)
#define USART_FLAG_PE ((uint16_t)0x0001)

// Interrupt codes: bits 7..5 the control register (1 CR1, 2 CR2, 3 CR3), bits
// 4..0 the enable bit in it, bits 15..8 the status flag's bit number.
#define USART_IT_PE ((uint16_t)0x0028)
#define USART_IT_TXE ((uint16_t)0x0727)
#define USART_IT_TC ((uint16_t)0x0626)
#define USART_IT_RXNE ((uint16_t)0x0525)
#define USART_IT_IDLE ((uint16_t)0x0424)
#define USART_IT_LBD ((uint16_t)0x0846)
#define USART_IT_CTS ((uint16_t)0x096A)
#define USART_IT_ERR ((uint16_t)0x0060)

// Defined here, so that a caller passing constants gets only the register writes
// they come to.
namespace usart_driver {

inline constexpr uint16_t kFrameFields = USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE;
inline constexpr uint16_t kFlowControlFields = USART_CR3_RTSE | USART_CR3_CTSE;
inline constexpr uint16_t kOversampleBy8 = 0x8000;  // CR1 bit 15 on parts that have it
inline constexpr uint16_t kDataMask = 0x01FF;

// The divider is PCLK / (16 × baud) as a 12.4 fixed-point number. It is worked out
// in hundredths: the integer part gives the mantissa, the fraction is rounded to
// the nearest sixteenth (eighth when oversampling by 8).
inline uint16_t baud_rate_divider(uint32_t pclk, uint32_t baud, bool oversample_by_8) {
  const uint32_t divider_x100 = oversample_by_8 ? (25 * pclk) / (2 * baud) : (25 * pclk) / (4 * baud);
  const uint32_t mantissa = divider_x100 / 100;
  const uint32_t fraction_x100 = divider_x100 - 100 * mantissa;
  uint32_t brr = mantissa << 4;
  if (oversample_by_8) {
    brr |= ((fraction_x100 * 8 + 50) / 100) & 0x07;
  } else {
    brr |= ((fraction_x100 * 16 + 50) / 100) & 0x0F;
  }
  return (uint16_t)brr;
}

}  // namespace usart_driver

inline void USART_Init(USART_TypeDef* USARTx, USART_InitTypeDef* USART_InitStruct) {
  uint16_t cr2 = USARTx->CR2;
  cr2 &= (uint16_t)~USART_CR2_STOP;
  cr2 |= USART_InitStruct->USART_StopBits;
  USARTx->CR2 = cr2;

  uint16_t cr1 = USARTx->CR1;
  cr1 &= (uint16_t)~usart_driver::kFrameFields;
  cr1 |= USART_InitStruct->USART_WordLength | USART_InitStruct->USART_Parity | USART_InitStruct->USART_Mode;
  USARTx->CR1 = cr1;

  uint16_t cr3 = USARTx->CR3;
  cr3 &= (uint16_t)~usart_driver::kFlowControlFields;
  cr3 |= USART_InitStruct->USART_HardwareFlowControl;
  USARTx->CR3 = cr3;

  // USART1 sits on APB2, the others on APB1.
  RCC_ClocksTypeDef clocks;
  RCC_GetClocksFreq(&clocks);
  const uint32_t pclk = USARTx == USART1 ? clocks.PCLK2_Frequency : clocks.PCLK1_Frequency;
  const bool oversample_by_8 = (USARTx->CR1 & usart_driver::kOversampleBy8) != 0;
  USARTx->BRR = usart_driver::baud_rate_divider(pclk, USART_InitStruct->USART_BaudRate, oversample_by_8);
}

inline void USART_StructInit(USART_InitTypeDef* USART_InitStruct) {
  USART_InitStruct->USART_BaudRate = 9600;
  USART_InitStruct->USART_WordLength = USART_WordLength_8b;
  USART_InitStruct->USART_StopBits = USART_StopBits_1;
  USART_InitStruct->USART_Parity = USART_Parity_No;
  USART_InitStruct->USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
  USART_InitStruct->USART_HardwareFlowControl = USART_HardwareFlowControl_None;
}

inline void USART_Cmd(USART_TypeDef* USARTx, FunctionalState NewState) {
  set_or_clear(USARTx->CR1, USART_CR1_UE, NewState);
}

inline void USART_ITConfig(USART_TypeDef* USARTx, uint16_t USART_IT, FunctionalState NewState) {
  const uint16_t which = (USART_IT >> 5) & 0x03;
  const uint16_t enable_bit = (uint16_t)(1u << (USART_IT & 0x1F));
  reg16_t& control = which == 1 ? USARTx->CR1 : which == 2 ? USARTx->CR2 : USARTx->CR3;
  set_or_clear(control, enable_bit, NewState);
}

inline void USART_SendData(USART_TypeDef* USARTx, uint16_t Data) {
  USARTx->DR = (uint16_t)(Data & usart_driver::kDataMask);
}

// Reading the data register clears RXNE.
inline uint16_t USART_ReceiveData(USART_TypeDef* USARTx) { return (uint16_t)(USARTx->DR & usart_driver::kDataMask); }

inline FlagStatus USART_GetFlagStatus(USART_TypeDef* USARTx, uint16_t USART_FLAG) {
  return (USARTx->SR & USART_FLAG) != 0 ? SET : RESET;
}

// Only CTS, LBD, TC and RXNE clear by writing 0; the others ignore it.
inline void USART_ClearFlag(USART_TypeDef* USARTx, uint16_t USART_FLAG) { USARTx->SR = (uint16_t)~USART_FLAG; }
