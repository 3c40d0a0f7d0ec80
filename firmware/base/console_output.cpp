#include "base/console_output.hpp"

#include "stm32f10x.h"
#include "stm32f10x_rcc.h"
#include "stm32f10x_usart.h"

void Init_USART1() {
  USART_InitTypeDef line;
  line.USART_BaudRate = 115200;
  line.USART_WordLength = USART_WordLength_8b;
  line.USART_StopBits = USART_StopBits_1;
  line.USART_Parity = USART_Parity_No;
  line.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
  line.USART_HardwareFlowControl = USART_HardwareFlowControl_None;

  RCC_APB2PeriphClockCmd(RCC_APB2Periph_USART1, ENABLE);
  USART_Init(USART1, &line);
  USART_Cmd(USART1, ENABLE);
}

namespace {

bool data_register_empty() { return (USART1->SR & USART_FLAG_TXE) != 0; }

// The break handler prints from inside its interrupt.
bool in_interrupt() { return (SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk) != 0; }

}  // namespace

// Waits only for the data register, not for the end of the character on the line.
extern "C" int fputc(int ch, FILE* f) {
  (void)f;
  while (!data_register_empty()) {
  }
  USART1->DR = static_cast<uint16_t>(static_cast<uint8_t>(ch));
  // An interrupt's text can fall between the main loop's TXE test and its DR
  // write; the interrupt leaves the data register empty, so that write cannot
  // overwrite the interrupt's last character.
  if (in_interrupt()) {
    while (!data_register_empty()) {
    }
  }
  return ch;
}
