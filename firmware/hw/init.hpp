// Clock tree and peripheral set-up, run once at start-up.
#pragma once

// 64 MHz from the 8 MHz crystal; called by the reset handler before the
// variables are initialised, so it touches none of them.
extern "C" void SystemInit();

void Init_GPIO();
void Init_TIM1();
void Init_TIM3();
void Init_ADC1();
void Init_ADC2();
// The interrupt chain's conversions: 13.5 ADC clocks of sampling on its four
// channels (ADC1: 5 field current, 6 armature current; ADC2: 3 lever, 4 pedal),
// the same on both converters, so that ADC2, started second, ends last. Set once
// by Init_ADC1 and Init_ADC2; a recorder that sampled with another time sets it
// again before it hands the converters back to the chain.
void set_chain_sampling_times();
