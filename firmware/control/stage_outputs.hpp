// The off values of the two power stages, written by the interrupt chain, the
// break handler and the recorders.
#pragma once

#include "control/interrupt_chain.hpp"
#include "stm32f10x.h"

inline void armature_off() {
  TIM1->CCR1 = kArmatureMotoringOff;
  TIM1->CCR2 = kArmatureRegeneratingOff;
}

inline void field_off() {
  TIM3->CCR3 = kFieldOff;
  TIM3->CCR4 = kFieldOff;
}
