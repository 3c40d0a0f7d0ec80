#include "hw/init.hpp"

#include "stm32f10x.h"
#include "stm32f10x_gpio.h"
#include "stm32f10x_rcc.h"

namespace {
void configure_pin(GPIO_TypeDef* port, GPIO_InitTypeDef& record, uint16_t pin, GPIOMode_TypeDef mode) {
  record.GPIO_Pin = pin;
  record.GPIO_Mode = mode;
  GPIO_Init(port, &record);
}
}  // namespace

void Init_GPIO() {
  GPIO_InitTypeDef record;

  RCC_APB2PeriphClockCmd(RCC_APB2Periph_GPIOA, ENABLE);
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_GPIOB, ENABLE);

  // The speed set here stays in the record for every pin below.
  record.GPIO_Speed = GPIO_Speed_2MHz;
  configure_pin(GPIOB, record, GPIO_Pin_6, GPIO_Mode_AF_PP);        // USART1 TX
  configure_pin(GPIOB, record, GPIO_Pin_7, GPIO_Mode_IN_FLOATING);  // USART1 RX

  RCC_APB2PeriphClockCmd(RCC_APB2Periph_AFIO, ENABLE);
  AFIO->MAPR = AFIO->MAPR | AFIO_MAPR_USART1_REMAP;

  configure_pin(GPIOA, record, GPIO_Pin_10, GPIO_Mode_Out_PP);  // PWM period indicator
  configure_pin(GPIOA, record, GPIO_Pin_11, GPIO_Mode_Out_PP);  // CAN transmit indicator

  configure_pin(GPIOB, record, GPIO_Pin_8, GPIO_Mode_IN_FLOATING);  // CAN RX
  configure_pin(GPIOB, record, GPIO_Pin_9, GPIO_Mode_AF_PP);        // CAN TX

  RCC_APB2PeriphClockCmd(RCC_APB2Periph_AFIO, ENABLE);
  GPIO_PinRemapConfig(GPIO_Remap1_CAN1, ENABLE);

  // Gear lever, pedal, field current and armature current sensors.
  configure_pin(GPIOA, record, GPIO_Pin_3, GPIO_Mode_AIN);
  configure_pin(GPIOA, record, GPIO_Pin_4, GPIO_Mode_AIN);
  configure_pin(GPIOA, record, GPIO_Pin_5, GPIO_Mode_AIN);
  configure_pin(GPIOA, record, GPIO_Pin_6, GPIO_Mode_AIN);

  // Field H-bridge (TIM3 CH3 negative, CH4 positive).
  configure_pin(GPIOB, record, GPIO_Pin_0, GPIO_Mode_AF_PP);
  configure_pin(GPIOB, record, GPIO_Pin_1, GPIO_Mode_AF_PP);

  // Armature chopper (TIM1 CH1 motoring, CH2 regenerating).
  configure_pin(GPIOA, record, GPIO_Pin_8, GPIO_Mode_AF_PP);
  configure_pin(GPIOA, record, GPIO_Pin_9, GPIO_Mode_AF_PP);

  // TIM1 break input, active high. A floating break line trips or fails to trip
  // at random: the pull-down makes an open line read inactive.
  configure_pin(GPIOB, record, GPIO_Pin_12, GPIO_Mode_IPD);
}
