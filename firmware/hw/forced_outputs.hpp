// The power outputs forced to their inactive level at once, through the
// output-compare mode rather than the compare values: TIM1's compare registers
// are preloaded, so an off value written there would let a pulse already loaded
// run on for up to a period.
#pragma once

// TIM1 CH1 and CH2 (armature chopper) forced inactive / back in PWM mode
// (CH1 PWM1, CH2 PWM2, both compare registers preloaded).
void force_armature_outputs_inactive();
void release_armature_outputs();

// TIM3 CH3 and CH4 (field bridge) forced inactive / back in PWM mode 1.
void force_field_outputs_inactive();
void release_field_outputs();
