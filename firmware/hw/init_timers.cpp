#include "hw/init.hpp"

#include "hw/pwm_timing.hpp"
#include "stm32f10x.h"
#include "stm32f10x_dbgmcu.h"
#include "stm32f10x_rcc.h"
#include "stm32f10x_tim.h"

namespace {
void init_centre_aligned_time_base(TIM_TypeDef* tim) {
  TIM_TimeBaseInitTypeDef base;
  base.TIM_Prescaler = 0;
  base.TIM_CounterMode = TIM_CounterMode_CenterAligned1;
  base.TIM_Period = kPwmPeriodCounts;
  base.TIM_ClockDivision = TIM_CKD_DIV1;
  base.TIM_RepetitionCounter = 0;  // an update event at every top and bottom
  TIM_TimeBaseInit(tim, &base);
}
// A PWM1 output, active high, starting with compare value 0; the complementary
// output stays off.
TIM_OCInitTypeDef pwm_output_active_high() {
  TIM_OCInitTypeDef channel;
  channel.TIM_OCMode = TIM_OCMode_PWM1;
  channel.TIM_OutputState = TIM_OutputState_Enable;
  channel.TIM_OutputNState = TIM_OutputNState_Disable;
  channel.TIM_Pulse = 0;
  channel.TIM_OCPolarity = TIM_OCPolarity_High;
  channel.TIM_OCNPolarity = TIM_OCNPolarity_High;
  channel.TIM_OCIdleState = TIM_OCIdleState_Reset;
  channel.TIM_OCNIdleState = TIM_OCNIdleState_Reset;
  return channel;
}
}  // namespace

void Init_TIM1() {
  RCC_APB2PeriphClockCmd(RCC_APB2Periph_TIM1, ENABLE);
  TIM_InternalClockConfig(TIM1);
  init_centre_aligned_time_base(TIM1);

  TIM_OCInitTypeDef channel = pwm_output_active_high();
  TIM_OC1Init(TIM1, &channel);  // motoring switch, pulse centred on the bottom

  channel.TIM_OCMode = TIM_OCMode_PWM2;
  channel.TIM_Pulse = kPwmPeriodCounts;
  TIM_OC2Init(TIM1, &channel);  // regenerating switch, pulse centred on the top

  TIM_OC1PreloadConfig(TIM1, TIM_OCPreload_Enable);
  TIM_OC2PreloadConfig(TIM1, TIM_OCPreload_Enable);

  TIM_BDTRInitTypeDef brk;
  brk.TIM_OSSRState = TIM_OSSRState_Enable;
  brk.TIM_OSSIState = TIM_OSSIState_Disable;
  brk.TIM_LOCKLevel = TIM_LOCKLevel_1;
  brk.TIM_DeadTime = kTim1DeadTime;
  brk.TIM_Break = TIM_Break_Enable;
  brk.TIM_BreakPolarity = TIM_BreakPolarity_High;
  brk.TIM_AutomaticOutput = TIM_AutomaticOutput_Enable;
  TIM_BDTRConfig(TIM1, &brk);

  TIM_ITConfig(TIM1, TIM_IT_Update, ENABLE);
  TIM_ITConfig(TIM1, TIM_IT_Break, ENABLE);

  // While a debugger halts the core nothing regulates: the chopper must not keep
  // its last duty. Frozen, TIM1 disables its outputs as if MOE were clear (OSSI
  // clear: not driven, the gate pull-downs hold both switches off). TIM3 is not
  // frozen: a stopped general-purpose timer holds its outputs at their level, a
  // field leg possibly on for the whole halt; running, it keeps the last duty.
  DBGMCU_Config(DBGMCU_TIM1_STOP, ENABLE);
}

void Init_TIM3() {
  RCC_APB1PeriphClockCmd(RCC_APB1Periph_TIM3, ENABLE);
  TIM_InternalClockConfig(TIM3);
  init_centre_aligned_time_base(TIM3);

  TIM_OCInitTypeDef channel = pwm_output_active_high();
  TIM_OC3Init(TIM3, &channel);  // negative field
  TIM_OC4Init(TIM3, &channel);  // positive field
}
