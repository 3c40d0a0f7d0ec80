// One step of each current regulator, run from the ADC interrupt at 20 kHz.
#pragma once

#include <cstdint>

// Armature current PI regulator: follows In_ref_kotva, drives TIM1 CH1/CH2.
void Reg_kotva();
// Field cascade: field-weakening outer loop and field current PI, drives TIM3 CH3/CH4.
void Reg_buzeni();
// The field cascade's outer loop for the coming field phase, computed ahead (after
// the armature phase); the phase's Reg_buzeni stores and uses it. Discarding it
// makes the next Reg_buzeni compute the outer loop itself.
void prepare_field_reference();
void discard_field_reference();
// The interrupt chain's half of prepare_field_reference: the outer loop on the
// field bounds as the armature phase left them (plugging_guard_step), for the
// field phase of the period chain_period names.
void prepare_field_reference_for_phase();
// PWM periods, counted (mod 256) by the armature phase's update handler. An outer
// loop prepared in one period is used only by that period's field phase.
extern volatile uint8_t chain_period;
