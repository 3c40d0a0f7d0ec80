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
