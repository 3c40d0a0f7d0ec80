// USART driver: line settings, baud rate divider, polled data transfer.
#include "stm32f10x_usart.h"

#include "register_bits.h"
#include "stm32f10x_rcc.h"

namespace {

constexpr uint16_t kFrameFields = USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE;
constexpr uint16_t kFlowControlFields = USART_CR3_RTSE | USART_CR3_CTSE;
constexpr uint16_t kOversampleBy8 = 0x8000;  // CR1 bit 15 on parts that have it
constexpr uint16_t kDataMask = 0x01FF;

// The divider is PCLK / (16 × baud) as a 12.4 fixed-point number. It is worked out
// in hundredths: the integer part gives the mantissa, the fraction is rounded to
// the nearest sixteenth (eighth when oversampling by 8).
uint16_t baud_rate_divider(uint32_t pclk, uint32_t baud, bool oversample_by_8) {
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

}  // namespace

void USART_Init(USART_TypeDef* USARTx, USART_InitTypeDef* USART_InitStruct) {
  uint16_t cr2 = USARTx->CR2;
  cr2 &= (uint16_t)~USART_CR2_STOP;
  cr2 |= USART_InitStruct->USART_StopBits;
  USARTx->CR2 = cr2;

  uint16_t cr1 = USARTx->CR1;
  cr1 &= (uint16_t)~kFrameFields;
  cr1 |= USART_InitStruct->USART_WordLength | USART_InitStruct->USART_Parity | USART_InitStruct->USART_Mode;
  USARTx->CR1 = cr1;

  uint16_t cr3 = USARTx->CR3;
  cr3 &= (uint16_t)~kFlowControlFields;
  cr3 |= USART_InitStruct->USART_HardwareFlowControl;
  USARTx->CR3 = cr3;

  // USART1 sits on APB2, the others on APB1.
  RCC_ClocksTypeDef clocks;
  RCC_GetClocksFreq(&clocks);
  const uint32_t pclk = USARTx == USART1 ? clocks.PCLK2_Frequency : clocks.PCLK1_Frequency;
  const bool oversample_by_8 = (USARTx->CR1 & kOversampleBy8) != 0;
  USARTx->BRR = baud_rate_divider(pclk, USART_InitStruct->USART_BaudRate, oversample_by_8);
}

void USART_StructInit(USART_InitTypeDef* USART_InitStruct) {
  USART_InitStruct->USART_BaudRate = 9600;
  USART_InitStruct->USART_WordLength = USART_WordLength_8b;
  USART_InitStruct->USART_StopBits = USART_StopBits_1;
  USART_InitStruct->USART_Parity = USART_Parity_No;
  USART_InitStruct->USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
  USART_InitStruct->USART_HardwareFlowControl = USART_HardwareFlowControl_None;
}

void USART_Cmd(USART_TypeDef* USARTx, FunctionalState NewState) { set_or_clear(USARTx->CR1, USART_CR1_UE, NewState); }

void USART_ITConfig(USART_TypeDef* USARTx, uint16_t USART_IT, FunctionalState NewState) {
  const uint16_t which = (USART_IT >> 5) & 0x03;
  const uint16_t enable_bit = (uint16_t)(1u << (USART_IT & 0x1F));
  reg16_t& control = which == 1 ? USARTx->CR1 : which == 2 ? USARTx->CR2 : USARTx->CR3;
  set_or_clear(control, enable_bit, NewState);
}

void USART_SendData(USART_TypeDef* USARTx, uint16_t Data) { USARTx->DR = (uint16_t)(Data & kDataMask); }

// Reading the data register clears RXNE.
uint16_t USART_ReceiveData(USART_TypeDef* USARTx) { return (uint16_t)(USARTx->DR & kDataMask); }

FlagStatus USART_GetFlagStatus(USART_TypeDef* USARTx, uint16_t USART_FLAG) {
  return (USARTx->SR & USART_FLAG) != 0 ? SET : RESET;
}

// Only CTS, LBD, TC and RXNE clear by writing 0; the others ignore it.
void USART_ClearFlag(USART_TypeDef* USARTx, uint16_t USART_FLAG) { USARTx->SR = (uint16_t)~USART_FLAG; }
