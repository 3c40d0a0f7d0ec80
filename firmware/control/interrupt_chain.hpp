// The interrupt chain paced by TIM1: conversions at both turning points of the
// count, scaling and regulator steps at the end of conversion, and the break.
#pragma once

#include <cstdint>

#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "hw/pwm_timing.hpp"

extern "C" void TIM1_UP_IRQHandler();
extern "C" void ADC1_2_IRQHandler();
extern "C" void TIM1_BRK_IRQHandler();
// The armature phase's tail (plugging guard, stage checks, the field cascade's
// outer loop), pended by the armature phase's ADC handler at a lower priority.
extern "C" void PendSV_Handler();
// Sets the channels for the first phase the chain will serve (start-up, before
// its lines are opened).
void prime_chain_conversions();
// The priority of PendSV_Handler: the lowest, below the chain's handlers (0).
constexpr uint32_t kChainTailPriority = 15;

// Non-zero from a break until the first update event with the break input
// released: the break interrupt is masked in the timer meanwhile, both
// regulators stay disabled and every phase holds its outputs off.
extern volatile uint8_t break_hold;

// True while a break holds the power stages off. Once the break input is released
// it re-arms the break interrupt and returns false. The update handler runs it at
// every turning point; a recorder that holds the update line closed calls it
// before it switches a stage on.
bool break_input_held();

// The armature regulator drives the chopper: enabled, no break holding the stages,
// no standstill window in its place.
[[gnu::always_inline]] inline bool armature_regulator_drives() {
  return reg_kotva_en != 0 && break_hold == 0 && standstill_window < kWindowRequested;
}

// Off values of the power stages.
constexpr uint16_t kArmatureMotoringOff = 0;                     // TIM1->CCR1
constexpr uint16_t kArmatureRegeneratingOff = kPwmPeriodCounts;  // TIM1->CCR2
constexpr uint16_t kFieldOff = 0;                                // TIM3->CCR3, TIM3->CCR4
