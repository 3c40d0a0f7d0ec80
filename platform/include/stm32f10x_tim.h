// Timers: time base, output compare (PWM), break and dead time, interrupts.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

typedef struct {
  uint16_t TIM_Prescaler;
  uint16_t TIM_CounterMode;
  uint16_t TIM_Period;
  uint16_t TIM_ClockDivision;
  uint8_t TIM_RepetitionCounter;  // advanced timers (TIM1) only
} TIM_TimeBaseInitTypeDef;

typedef struct {
  uint16_t TIM_OCMode;
  uint16_t TIM_OutputState;
  uint16_t TIM_OutputNState;   // advanced timers only
  uint16_t TIM_Pulse;
  uint16_t TIM_OCPolarity;
  uint16_t TIM_OCNPolarity;    // advanced timers only
  uint16_t TIM_OCIdleState;    // advanced timers only
  uint16_t TIM_OCNIdleState;   // advanced timers only
} TIM_OCInitTypeDef;

typedef struct {
  uint16_t TIM_OSSRState;
  uint16_t TIM_OSSIState;
  uint16_t TIM_LOCKLevel;
  uint16_t TIM_DeadTime;
  uint16_t TIM_Break;
  uint16_t TIM_BreakPolarity;
  uint16_t TIM_AutomaticOutput;
} TIM_BDTRInitTypeDef;

#define TIM_OCMode_Timing ((uint16_t)0x0000)
#define TIM_OCMode_Active ((uint16_t)0x0010)
#define TIM_OCMode_Inactive ((uint16_t)0x0020)
#define TIM_OCMode_Toggle ((uint16_t)0x0030)
#define TIM_OCMode_PWM1 ((uint16_t)0x0060)
#define TIM_OCMode_PWM2 ((uint16_t)0x0070)

#define TIM_OutputState_Disable ((uint16_t)0x0000)
#define TIM_OutputState_Enable ((uint16_t)0x0001)
#define TIM_OutputNState_Disable ((uint16_t)0x0000)
#define TIM_OutputNState_Enable ((uint16_t)0x0004)

#define TIM_OCPolarity_High ((uint16_t)0x0000)
#define TIM_OCPolarity_Low ((uint16_t)0x0002)
#define TIM_OCNPolarity_High ((uint16_t)0x0000)
#define TIM_OCNPolarity_Low ((uint16_t)0x0008)

#define TIM_OCIdleState_Set ((uint16_t)0x0100)
#define TIM_OCIdleState_Reset ((uint16_t)0x0000)
#define TIM_OCNIdleState_Set ((uint16_t)0x0200)
#define TIM_OCNIdleState_Reset ((uint16_t)0x0000)

#define TIM_OCPreload_Enable ((uint16_t)0x0008)
#define TIM_OCPreload_Disable ((uint16_t)0x0000)

#define TIM_Channel_1 ((uint16_t)0x0000)
#define TIM_Channel_2 ((uint16_t)0x0004)
#define TIM_Channel_3 ((uint16_t)0x0008)
#define TIM_Channel_4 ((uint16_t)0x000C)

#define TIM_CounterMode_Up ((uint16_t)0x0000)
#define TIM_CounterMode_Down ((uint16_t)0x0010)
#define TIM_CounterMode_CenterAligned1 ((uint16_t)0x0020)
#define TIM_CounterMode_CenterAligned2 ((uint16_t)0x0040)
#define TIM_CounterMode_CenterAligned3 ((uint16_t)0x0060)

#define TIM_CKD_DIV1 ((uint16_t)0x0000)
#define TIM_CKD_DIV2 ((uint16_t)0x0100)
#define TIM_CKD_DIV4 ((uint16_t)0x0200)

#define TIM_OSSRState_Enable ((uint16_t)0x0800)
#define TIM_OSSRState_Disable ((uint16_t)0x0000)
#define TIM_OSSIState_Enable ((uint16_t)0x0400)
#define TIM_OSSIState_Disable ((uint16_t)0x0000)

#define TIM_LOCKLevel_OFF ((uint16_t)0x0000)
#define TIM_LOCKLevel_1 ((uint16_t)0x0100)
#define TIM_LOCKLevel_2 ((uint16_t)0x0200)
#define TIM_LOCKLevel_3 ((uint16_t)0x0300)

#define TIM_Break_Enable ((uint16_t)0x1000)
#define TIM_Break_Disable ((uint16_t)0x0000)
#define TIM_BreakPolarity_Low ((uint16_t)0x0000)
#define TIM_BreakPolarity_High ((uint16_t)0x2000)
#define TIM_AutomaticOutput_Enable ((uint16_t)0x4000)
#define TIM_AutomaticOutput_Disable ((uint16_t)0x0000)

#define TIM_IT_Update ((uint16_t)0x0001)
#define TIM_IT_CC1 ((uint16_t)0x0002)
#define TIM_IT_CC2 ((uint16_t)0x0004)
#define TIM_IT_CC3 ((uint16_t)0x0008)
#define TIM_IT_CC4 ((uint16_t)0x0010)
#define TIM_IT_COM ((uint16_t)0x0020)
#define TIM_IT_Trigger ((uint16_t)0x0040)
#define TIM_IT_Break ((uint16_t)0x0080)

#define TIM_FLAG_Update ((uint16_t)0x0001)
#define TIM_FLAG_CC1 ((uint16_t)0x0002)
#define TIM_FLAG_CC2 ((uint16_t)0x0004)
#define TIM_FLAG_CC3 ((uint16_t)0x0008)
#define TIM_FLAG_CC4 ((uint16_t)0x0010)
#define TIM_FLAG_COM ((uint16_t)0x0020)
#define TIM_FLAG_Trigger ((uint16_t)0x0040)
#define TIM_FLAG_Break ((uint16_t)0x0080)
#define TIM_FLAG_CC1OF ((uint16_t)0x0200)
#define TIM_FLAG_CC2OF ((uint16_t)0x0400)
#define TIM_FLAG_CC3OF ((uint16_t)0x0800)
#define TIM_FLAG_CC4OF ((uint16_t)0x1000)

#define TIM_EventSource_Update ((uint16_t)0x0001)
#define TIM_EventSource_Break ((uint16_t)0x0080)

#define TIM_PSCReloadMode_Update ((uint16_t)0x0000)
#define TIM_PSCReloadMode_Immediate ((uint16_t)0x0001)

// Defined here, so that a caller passing constants gets only the register writes
// they come to; the drivers' source keeps what is called from the interrupt chain.
namespace tim_driver {

// Only TIM1 has the repetition counter, complementary outputs, output idle
// states and the break and dead-time register.
inline bool is_advanced(const TIM_TypeDef* TIMx) { return TIMx == TIM1; }

// Channel n (0..3) of the CCER: enable, polarity, complementary enable and
// polarity, four bits per channel.
constexpr unsigned ccer_shift(unsigned channel) { return channel * 4; }
// Output idle states OISn/OISnN in CR2, two bits per channel from bit 8.
constexpr unsigned idle_shift(unsigned channel) { return channel * 2; }

// Output-compare channel set-up shared by the four channels. Channels 1 and 3 use
// the low byte of their CCMR, channels 2 and 4 the high byte.
inline void init_output_compare(TIM_TypeDef* TIMx, unsigned channel, reg16_t& ccmr, reg16_t& ccr,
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

inline void preload_config(reg16_t& ccmr, unsigned shift, uint16_t preload) {
  replace_bits(ccmr, (uint32_t)TIM_CCMR1_OC1PE << shift, (uint32_t)preload << shift);
}

}  // namespace tim_driver

inline void TIM_TimeBaseInit(TIM_TypeDef* TIMx, TIM_TimeBaseInitTypeDef* TIM_TimeBaseInitStruct) {
  uint16_t cr1 = TIMx->CR1;
  cr1 &= (uint16_t) ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD);
  cr1 |= TIM_TimeBaseInitStruct->TIM_CounterMode | TIM_TimeBaseInitStruct->TIM_ClockDivision;
  TIMx->CR1 = cr1;
  TIMx->ARR = TIM_TimeBaseInitStruct->TIM_Period;
  TIMx->PSC = TIM_TimeBaseInitStruct->TIM_Prescaler;
  if (tim_driver::is_advanced(TIMx)) TIMx->RCR = TIM_TimeBaseInitStruct->TIM_RepetitionCounter;
  // An update event loads the prescaler and repetition counter at once.
  TIMx->EGR = TIM_PSCReloadMode_Immediate;
}

inline void TIM_TimeBaseStructInit(TIM_TimeBaseInitTypeDef* TIM_TimeBaseInitStruct) {
  TIM_TimeBaseInitStruct->TIM_Period = 0xFFFF;
  TIM_TimeBaseInitStruct->TIM_Prescaler = 0;
  TIM_TimeBaseInitStruct->TIM_ClockDivision = TIM_CKD_DIV1;
  TIM_TimeBaseInitStruct->TIM_CounterMode = TIM_CounterMode_Up;
  TIM_TimeBaseInitStruct->TIM_RepetitionCounter = 0;
}

inline void TIM_OC1Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  tim_driver::init_output_compare(TIMx, 0, TIMx->CCMR1, TIMx->CCR1, TIM_OCInitStruct);
}

inline void TIM_OC2Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  tim_driver::init_output_compare(TIMx, 1, TIMx->CCMR1, TIMx->CCR2, TIM_OCInitStruct);
}

inline void TIM_OC3Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  tim_driver::init_output_compare(TIMx, 2, TIMx->CCMR2, TIMx->CCR3, TIM_OCInitStruct);
}

inline void TIM_OC4Init(TIM_TypeDef* TIMx, TIM_OCInitTypeDef* TIM_OCInitStruct) {
  tim_driver::init_output_compare(TIMx, 3, TIMx->CCMR2, TIMx->CCR4, TIM_OCInitStruct);
}

inline void TIM_OCStructInit(TIM_OCInitTypeDef* TIM_OCInitStruct) {
  TIM_OCInitStruct->TIM_OCMode = TIM_OCMode_Timing;
  TIM_OCInitStruct->TIM_OutputState = TIM_OutputState_Disable;
  TIM_OCInitStruct->TIM_OutputNState = TIM_OutputNState_Disable;
  TIM_OCInitStruct->TIM_Pulse = 0;
  TIM_OCInitStruct->TIM_OCPolarity = TIM_OCPolarity_High;
  TIM_OCInitStruct->TIM_OCNPolarity = TIM_OCPolarity_High;
  TIM_OCInitStruct->TIM_OCIdleState = TIM_OCIdleState_Reset;
  TIM_OCInitStruct->TIM_OCNIdleState = TIM_OCNIdleState_Reset;
}

inline void TIM_OC1PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) {
  tim_driver::preload_config(TIMx->CCMR1, 0, TIM_OCPreload);
}

inline void TIM_OC2PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) {
  tim_driver::preload_config(TIMx->CCMR1, 8, TIM_OCPreload);
}

inline void TIM_OC3PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) {
  tim_driver::preload_config(TIMx->CCMR2, 0, TIM_OCPreload);
}

inline void TIM_OC4PreloadConfig(TIM_TypeDef* TIMx, uint16_t TIM_OCPreload) {
  tim_driver::preload_config(TIMx->CCMR2, 8, TIM_OCPreload);
}

// One write of the whole register: the lock level, break and dead-time fields can
// only be set together before the lock takes hold.
inline void TIM_BDTRConfig(TIM_TypeDef* TIMx, TIM_BDTRInitTypeDef* TIM_BDTRInitStruct) {
  TIMx->BDTR =
      (uint16_t)(TIM_BDTRInitStruct->TIM_OSSRState | TIM_BDTRInitStruct->TIM_OSSIState |
                 TIM_BDTRInitStruct->TIM_LOCKLevel | TIM_BDTRInitStruct->TIM_DeadTime | TIM_BDTRInitStruct->TIM_Break |
                 TIM_BDTRInitStruct->TIM_BreakPolarity | TIM_BDTRInitStruct->TIM_AutomaticOutput);
}

inline void TIM_CtrlPWMOutputs(TIM_TypeDef* TIMx, FunctionalState NewState) {
  set_or_clear(TIMx->BDTR, TIM_BDTR_MOE, NewState);
}

inline void TIM_ARRPreloadConfig(TIM_TypeDef* TIMx, FunctionalState NewState) {
  set_or_clear(TIMx->CR1, TIM_CR1_ARPE, NewState);
}

inline void TIM_GenerateEvent(TIM_TypeDef* TIMx, uint16_t TIM_EventSource) { TIMx->EGR = TIM_EventSource; }

inline void TIM_Cmd(TIM_TypeDef* TIMx, FunctionalState NewState) { set_or_clear(TIMx->CR1, TIM_CR1_CEN, NewState); }

// Slave mode off: the prescaler is clocked by the internal timer clock.
inline void TIM_InternalClockConfig(TIM_TypeDef* TIMx) { TIMx->SMCR &= (uint16_t)~TIM_SMCR_SMS; }

inline void TIM_SetCounter(TIM_TypeDef* TIMx, uint16_t Counter) { TIMx->CNT = Counter; }

inline void TIM_SetAutoreload(TIM_TypeDef* TIMx, uint16_t Autoreload) { TIMx->ARR = Autoreload; }

inline void TIM_SetCompare1(TIM_TypeDef* TIMx, uint16_t Compare1) { TIMx->CCR1 = Compare1; }

inline void TIM_SetCompare2(TIM_TypeDef* TIMx, uint16_t Compare2) { TIMx->CCR2 = Compare2; }

inline void TIM_SetCompare3(TIM_TypeDef* TIMx, uint16_t Compare3) { TIMx->CCR3 = Compare3; }

inline void TIM_SetCompare4(TIM_TypeDef* TIMx, uint16_t Compare4) { TIMx->CCR4 = Compare4; }

inline uint16_t TIM_GetCounter(TIM_TypeDef* TIMx) { return TIMx->CNT; }

inline FlagStatus TIM_GetFlagStatus(TIM_TypeDef* TIMx, uint16_t TIM_FLAG) {
  return (TIMx->SR & TIM_FLAG) != 0 ? SET : RESET;
}

// The status flags clear where 0 is written and ignore 1s.
inline void TIM_ClearFlag(TIM_TypeDef* TIMx, uint16_t TIM_FLAG) { TIMx->SR = (uint16_t)~TIM_FLAG; }

inline ITStatus TIM_GetITStatus(TIM_TypeDef* TIMx, uint16_t TIM_IT) {
  const bool flagged = (TIMx->SR & TIM_IT) != 0;
  const bool enabled = (TIMx->DIER & TIM_IT) != 0;
  return flagged && enabled ? SET : RESET;
}

inline void TIM_ClearITPendingBit(TIM_TypeDef* TIMx, uint16_t TIM_IT) { TIMx->SR = (uint16_t)~TIM_IT; }

void TIM_ITConfig(TIM_TypeDef* TIMx, uint16_t TIM_IT, FunctionalState NewState);
