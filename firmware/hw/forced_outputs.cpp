/*
 * Switches both power stages between forced-inactive and PWM output by overwriting a whole
 * compare-mode register, so each constant must carry the settings of both channels; the compare
 * values stay untouched.
 */
#include "hw/forced_outputs.hpp"

#include <cstdint>

#include "stm32f10x.h"

namespace {
// Output-compare modes: 100 forced inactive, 110 PWM mode 1, 111 PWM mode 2.
constexpr uint16_t kTim1ForcedInactive = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1PE | TIM_CCMR1_OC2M_2 | TIM_CCMR1_OC2PE;
// Mode 2 inverts CH2: a larger compare value shortens its pulse, where on CH1 it lengthens it.
constexpr uint16_t kTim1Pwm = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_1 | TIM_CCMR1_OC1PE | TIM_CCMR1_OC2M_2 |
                              TIM_CCMR1_OC2M_1 | TIM_CCMR1_OC2M_0 | TIM_CCMR1_OC2PE;
// No preload bits: TIM3 compare writes act at once.
constexpr uint16_t kTim3ForcedInactive = TIM_CCMR2_OC3M_2 | TIM_CCMR2_OC4M_2;
constexpr uint16_t kTim3Pwm = TIM_CCMR2_OC3M_2 | TIM_CCMR2_OC3M_1 | TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1;
}  // namespace

void force_armature_outputs_inactive() { TIM1->CCMR1 = kTim1ForcedInactive; }
void release_armature_outputs() { TIM1->CCMR1 = kTim1Pwm; }
void force_field_outputs_inactive() { TIM3->CCMR2 = kTim3ForcedInactive; }
void release_field_outputs() { TIM3->CCMR2 = kTim3Pwm; }
