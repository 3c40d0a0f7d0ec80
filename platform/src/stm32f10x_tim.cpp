// Timer driver: time base, PWM channels, break and dead time, interrupts.
#include "stm32f10x_tim.h"
#include "register_bits.h"

void TIM_ITConfig(TIM_TypeDef* TIMx, uint16_t TIM_IT, FunctionalState NewState) {
  set_or_clear(TIMx->DIER, TIM_IT, NewState);
}
