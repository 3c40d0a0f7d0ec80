// Timer driver: time base, PWM channels, break and dead time, interrupts.
#include "stm32f10x_tim.h"

#include "register_bits.h"

namespace {

// Only TIM1 has the repetition counter, complementary outputs, output idle
// states and the break and dead-time register.
bool is_advanced(const TIM_TypeDef* TIMx) { return TIMx == TIM1; }

// Channel n (0..3) of the CCER: enable, polarity, complementary enable and
// polarity, four bits per channel.
constexpr unsigned ccer_shift(unsigned channel) { return channel * 4; }
// Output idle states OISn/OISnN in CR2, two bits per channel from bit 8.
constexpr unsigned idle_shift(unsigned channel) { return channel * 2; }

// Output-compare channel set-up shared by the four channels. Channels 1 and 3 use
// the low byte of their CCMR, channels 2 and 4 the high byte.
void init_output_compare(TIM_TypeDef* TIMx, unsigned channel, reg16_t& ccmr, reg16_t& ccr,
                         const TIM_OCInitTypeDef* oc) {
  const unsigned ccmr_shift = (channel % 2) * 8;
  const unsigned ccer_pos = ccer_shift(channel);

  // The channel is disabled while it is reconfigured.
  TIMx->CCER &= (uint16_t) ~(TIM_CCER_CC1E << ccer_pos);

  uint32_t ccer = TIMx->CCER;
  uint32_t cr2 = TIMx->CR2;
  uint32_t mode = ccmr;

  mode &= ~((uint32_t)(TIM_CCMR1_OC1M | TIM_CCMR1_CC1S) << ccmr_shift);
  mode |= (uint32_t)oc->TIM_OCMode << ccmr_shift;

  ccer &= ~((uint32_t)TIM_CCER_CC1P << ccer_pos);
  ccer |= ((uint32_t)oc->TIM_OCPolarity | oc->TIM_OutputState) << ccer_pos;

  if (is_advanced(TIMx)) {
    const unsigned idle_pos = idle_shift(channel);
    if (channel < 3) {
      // Channel 4 has no complementary output.
      ccer &= ~((uint32_t)(TIM_CCER_CC1NP | TIM_CCER_CC1NE) << ccer_pos);
      ccer |= ((uint32_t)oc->TIM_OCNPolarity | oc->TIM_OutputNState) << ccer_pos;
      cr2 &= ~((uint32_t)(TIM_CR2_OIS1 | TIM_CR2_OIS1N) << idle_pos);
      cr2 |= ((uint32_t)oc->TIM_OCIdleState | oc->TIM_OCNIdleState) << idle_pos;
    } else {
      cr2 &= ~((uint32_t)TIM_CR2_OIS1 << idle_pos);
      cr2 |= (uint32_t)oc->TIM_OCIdleState << idle_pos;
    }
  }

  TIMx->CR2 = (uint16_t)cr2;
  ccmr = (uint16_t)mode;
  ccr = oc->TIM_Pulse;
  TIMx->CCER = (uint16_t)ccer;
}

void preload_config(reg16_t& ccmr, unsigned shift, uint16_t preload) {
  replace_bits(ccmr, (uint32_t)TIM_CCMR1_OC1PE << shift, (uint32_t)preload << shift);
}

}  // namespace

void TIM_TimeBaseInit(TIM_TypeDef* TIMx, TIM_TimeBaseInitTypeDef* TIM_TimeBaseInitStruct) {
  uint16_t cr1 = TIMx->CR1;
  cr1 &= (uint16_t) ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD);
  cr1 |= TIM_TimeBaseInitStruct->TIM_CounterMode | TIM_TimeBaseInitStruct->TIM_ClockDivision;
  TIMx->CR1 = cr1;
  TIMx->ARR = TIM_TimeBaseInitStruct->TIM_Period;
  TIMx->PSC = TIM_TimeBaseInitStruct->TIM_Prescaler;
  if (is_advanced(TIMx)) TIMx->RCR = TIM_TimeBaseInitStruct->TIM_RepetitionCounter;
  // An update event loads the prescaler and repetition counter at once.
  TIMx->EGR = TIM_PSCReloadMode_Immediate;
}

void TIM_TimeBaseStructInit(TIM_TimeBaseInitTypeDef* TIM_TimeBaseInitStruct) {
  TIM_TimeBaseInitStruct->TIM_Period = 0xFFFF;
  TIM_TimeBaseInitStruct->TIM_Prescaler = 0;
  TIM_TimeBaseInitStruct->TIM_ClockDivision = TIM_CKD_DIV1;
  TIM_TimeBaseInitStruct->TIM_CounterMode = TIM_CounterMode_Up;
  TIM_TimeBaseInitStruct->TIM_RepetitionCounter = 0;
}

void TIM_OC1Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  init_output_compare(TIMx, 0, TIMx->CCMR1, TIMx->CCR1, TIM_OCInitStruct);
}

void TIM_OC2Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  init_output_compare(TIMx, 1, TIMx->CCMR1, TIMx->CCR2, TIM_OCInitStruct);
}

void TIM_OC3Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  init_output_compare(TIMx, 2, TIMx->CCMR2, TIMx->CCR3, TIM_OCInitStruct);
}

void TIM_OC4Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  init_output_compare(TIMx, 3, TIMx->CCMR2, TIMx->CCR4, TIM_OCInitStruct);
}

void TIM_OCStructInit(TIM_OCInitTypeDef* TIM_OCInitStruct) {
  TIM_OCInitStruct->TIM_OCMode = TIM_OCMode_Timing;
  TIM_OCInitStruct->TIM_OutputState = TIM_OutputState_Disable;
  TIM_OCInitStruct->TIM_OutputNState = TIM_OutputNState_Disable;
  TIM_OCInitStruct->TIM_Pulse = 0;
  TIM_OCInitStruct->TIM_OCPolarity = TIM_OCPolarity_High;
  TIM_OCInitStruct->TIM_OCNPolarity = TIM_OCPolarity_High;
  TIM_OCInitStruct->TIM_OCIdleState = TIM_OCIdleState_Reset;
  TIM_OCInitStruct->TIM_OCNIdleState = TIM_OCNIdleState_Reset;
}

void TIM_OC1PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) { preload_config(TIMx->CCMR1, 0, TIM_OCPreload); }

void TIM_OC2PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) { preload_config(TIMx->CCMR1, 8, TIM_OCPreload); }

void TIM_OC3PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) { preload_config(TIMx->CCMR2, 0, TIM_OCPreload); }

void TIM_OC4PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) { preload_config(TIMx->CCMR2, 8, TIM_OCPreload); }

// One write of the whole register: the lock level, break and dead-time fields can
// only be set together before the lock takes hold.
void TIM_BDTRConfig(TIM_TypeDef* TIMx, TIM_BDTRInitTypeDef* TIM_BDTRInitStruct) {
  TIMx->BDTR =
      (uint16_t)(TIM_BDTRInitStruct->TIM_OSSRState | TIM_BDTRInitStruct->TIM_OSSIState |
                 TIM_BDTRInitStruct->TIM_LOCKLevel | TIM_BDTRInitStruct->TIM_DeadTime | TIM_BDTRInitStruct->TIM_Break |
                 TIM_BDTRInitStruct->TIM_BreakPolarity | TIM_BDTRInitStruct->TIM_AutomaticOutput);
}

void TIM_CtrlPWMOutputs(TIM_TypeDef* TIMx, FunctionalState NewState) {
  set_or_clear(TIMx->BDTR, TIM_BDTR_MOE, NewState);
}

void TIM_ARRPreloadConfig(TIM_TypeDef* TIMx, FunctionalState NewState) {
  set_or_clear(TIMx->CR1, TIM_CR1_ARPE, NewState);
}

void TIM_ITConfig(TIM_TypeDef* TIMx, uint16_t TIM_IT, FunctionalState NewState) {
  set_or_clear(TIMx->DIER, TIM_IT, NewState);
}

void TIM_GenerateEvent(TIM_TypeDef* TIMx, uint16_t TIM_EventSource) { TIMx->EGR = TIM_EventSource; }

void TIM_Cmd(TIM_TypeDef* TIMx, FunctionalState NewState) { set_or_clear(TIMx->CR1, TIM_CR1_CEN, NewState); }

// Slave mode off: the prescaler is clocked by the internal timer clock.
void TIM_InternalClockConfig(TIM_TypeDef* TIMx) { TIMx->SMCR &= (uint16_t)~TIM_SMCR_SMS; }

void TIM_SetCounter(TIM_TypeDef* TIMx, uint16_t Counter) { TIMx->CNT = Counter; }

void TIM_SetAutoreload(TIM_TypeDef* TIMx, uint16_t Autoreload) { TIMx->ARR = Autoreload; }

void TIM_SetCompare1(TIM_TypeDef* TIMx, uint16_t Compare1) { TIMx->CCR1 = Compare1; }

void TIM_SetCompare2(TIM_TypeDef* TIMx, uint16_t Compare2) { TIMx->CCR2 = Compare2; }

void TIM_SetCompare3(TIM_TypeDef* TIMx, uint16_t Compare3) { TIMx->CCR3 = Compare3; }

void TIM_SetCompare4(TIM_TypeDef* TIMx, uint16_t Compare4) { TIMx->CCR4 = Compare4; }

uint16_t TIM_GetCounter(TIM_TypeDef* TIMx) { return TIMx->CNT; }

FlagStatus TIM_GetFlagStatus(TIM_TypeDef* TIMx, uint16_t TIM_FLAG) { return (TIMx->SR & TIM_FLAG) != 0 ? SET : RESET; }

// The status flags clear where 0 is written and ignore 1s.
void TIM_ClearFlag(TIM_TypeDef* TIMx, uint16_t TIM_FLAG) { TIMx->SR = (uint16_t)~TIM_FLAG; }

ITStatus TIM_GetITStatus(TIM_TypeDef* TIMx, uint16_t TIM_IT) {
  const bool flagged = (TIMx->SR & TIM_IT) != 0;
  const bool enabled = (TIMx->DIER & TIM_IT) != 0;
  return flagged && enabled ? SET : RESET;
}

void TIM_ClearITPendingBit(TIM_TypeDef* TIMx, uint16_t TIM_IT) { TIMx->SR = (uint16_t)~TIM_IT; }
