// Timer driver: the controller's PWM set-up produces the register values that the
// reference manual gives for it.
#include <gtest/gtest.h>

#include "fake_device.hpp"
#include "stm32f10x_tim.h"

namespace {

// Feeds filled-in init records to the timer driver and compares the resulting registers with
// values worked out by hand. TIM1 covers the advanced features: break, dead time, repetition and
// idle states. TIM3 shows which record fields a general-purpose timer drops. The cells only store
// what is written, so bits that hardware would clear by itself, such as UG, remain readable.
class TimerDriver : public ::testing::Test {
 protected:
  FakeDevice device;
};

TEST_F(TimerDriver, BreakAndDeadTimeRecordIsWrittenAsOneRegisterValue) {
  TIM_BDTRInitTypeDef bdtr{};
  bdtr.TIM_OSSRState = TIM_OSSRState_Enable;
  bdtr.TIM_OSSIState = TIM_OSSIState_Disable;
  bdtr.TIM_LOCKLevel = TIM_LOCKLevel_1;
  bdtr.TIM_DeadTime = 61;
  bdtr.TIM_Break = TIM_Break_Enable;
  bdtr.TIM_BreakPolarity = TIM_BreakPolarity_High;
  bdtr.TIM_AutomaticOutput = TIM_AutomaticOutput_Enable;
  int writes = 0;
  device.on_write(TIM1->BDTR, [&](uint32_t) { ++writes; });

  TIM_BDTRConfig(TIM1, &bdtr);

  // Dead time 0x3D, lock 0x100, OSSR 0x800, break enable 0x1000, break polarity 0x2000 and
  // automatic output 0x4000 sum to 0x793D; OSSI (0x400) and MOE (0x8000) stay clear.
  EXPECT_EQ(TIM1->BDTR.raw(), 0x793D) << "main output enable still clear";
  // Once a lock level is stored, the hardware refuses changes to the dead time and break settings,
  // so a set-up split over several writes could lose the later parts.
  EXPECT_EQ(writes, 1) << "lock level takes hold at the first write";
}

TEST_F(TimerDriver, CentreAlignedTimeBaseTakesEffectAtOnce) {
  TIM_TimeBaseInitTypeDef base{};
  base.TIM_Prescaler = 0;
  base.TIM_CounterMode = TIM_CounterMode_CenterAligned1;
  base.TIM_Period = 1600;
  base.TIM_ClockDivision = TIM_CKD_DIV1;
  base.TIM_RepetitionCounter = 0;
  // Stale values are planted here and in RCR, so the test shows what is replaced and what
  // survives: CR1 goes from 0x90 to 0xA0.
  TIM1->CR1.set_raw(TIM_CR1_DIR | TIM_CR1_ARPE);
  TIM1->RCR.set_raw(7);

  TIM_TimeBaseInit(TIM1, &base);

  EXPECT_EQ(TIM1->CR1.raw(), TIM_CR1_CMS_0 | TIM_CR1_ARPE) << "direction cleared, preload kept";
  EXPECT_EQ(TIM1->ARR.raw(), 1600);
  EXPECT_EQ(TIM1->RCR.raw(), 0);
  EXPECT_EQ(TIM1->EGR.raw(), TIM_EGR_UG) << "update event loads prescaler and repetition counter";
}

TEST_F(TimerDriver, ArmatureChannelsBecomePreloadedPwmOutputs) {
  TIM_OCInitTypeDef oc{};
  oc.TIM_OCMode = TIM_OCMode_PWM1;
  oc.TIM_OutputState = TIM_OutputState_Enable;
  oc.TIM_OutputNState = TIM_OutputNState_Disable;
  oc.TIM_Pulse = 0;
  oc.TIM_OCPolarity = TIM_OCPolarity_High;
  oc.TIM_OCNPolarity = TIM_OCNPolarity_High;
  oc.TIM_OCIdleState = TIM_OCIdleState_Reset;
  oc.TIM_OCNIdleState = TIM_OCNIdleState_Reset;
  TIM_OC1Init(TIM1, &oc);
  // The record is reused, so only mode and pulse differ between the two channels; the other fields
  // carry over.
  oc.TIM_OCMode = TIM_OCMode_PWM2;
  oc.TIM_Pulse = 1600;
  TIM_OC2Init(TIM1, &oc);
  TIM_OC1PreloadConfig(TIM1, TIM_OCPreload_Enable);
  TIM_OC2PreloadConfig(TIM1, TIM_OCPreload_Enable);

  // Channel 1 fills the low byte with 0x60 for PWM1 plus 0x08 for preload, channel 2 the high byte
  // with 0x70 plus 0x08.
  EXPECT_EQ(TIM1->CCMR1.raw(), 0x7868) << "CH1 PWM1, CH2 PWM2, both preloaded";
  EXPECT_EQ(TIM1->CCER.raw(), TIM_CCER_CC1E | TIM_CCER_CC2E) << "no complementary outputs";
  EXPECT_EQ(TIM1->CCR1.raw(), 0);
  EXPECT_EQ(TIM1->CCR2.raw(), 1600);
  EXPECT_EQ(TIM1->CR2.raw(), 0) << "idle states low";
}

TEST_F(TimerDriver, FieldChannelsOfAGeneralPurposeTimerIgnoreTheAdvancedFields) {
  TIM_OCInitTypeDef oc{};
  oc.TIM_OCMode = TIM_OCMode_PWM1;
  oc.TIM_OutputState = TIM_OutputState_Enable;
  oc.TIM_OutputNState = TIM_OutputNState_Enable;  // no such output on TIM3
  oc.TIM_Pulse = 0;
  oc.TIM_OCPolarity = TIM_OCPolarity_High;
  // Set on purpose, like the complementary output above: the driver must drop both for TIM3,
  // leaving CR2 at zero.
  oc.TIM_OCIdleState = TIM_OCIdleState_Set;
  TIM_OC3Init(TIM3, &oc);
  TIM_OC4Init(TIM3, &oc);

  EXPECT_EQ(TIM3->CCMR2.raw(), 0x6060) << "CH3 and CH4 PWM1 without preload";
  EXPECT_EQ(TIM3->CCER.raw(), TIM_CCER_CC3E | TIM_CCER_CC4E);
  EXPECT_EQ(TIM3->CR2.raw(), 0);
}

TEST_F(TimerDriver, InterruptFlagIsClearedByWritingItsComplement) {
  TIM_ClearITPendingBit(TIM1, TIM_IT_Update);
  EXPECT_EQ(TIM1->SR.raw(), 0xFFFE);
  TIM_ClearITPendingBit(TIM1, TIM_IT_Break);
  // Status flags are cleared by writing 0 and unaffected by writing 1. Bit 0 is 1 again here,
  // which shows a plain store of the complement; a read-modify-write could wipe a flag raised in
  // between.
  EXPECT_EQ(TIM1->SR.raw(), 0xFF7F);
}

}  // namespace
