#include "diag/open_loop.hpp"

#include "base/console_output.hpp"
#include "control/stage_outputs.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"
#include "stm32f10x.h"

namespace {
constexpr uint32_t kSettleTicks = 2000;
}

void stop_interrupt_chain() {
  In_ref_kotva = 0;
  Delay_ms(kSettleTicks);
  NVIC_DisableIRQ(ADC1_2_IRQn);
  NVIC_DisableIRQ(TIM1_UP_IRQn);
}

void both_stages_off() {
  armature_off();
  field_off();
}

void wait_for_field_decay() {
  printf("Cekam na odbuzeni\r\n");
  Delay_ms(kSettleTicks);
  printf("Zaznamenavam data\r\n");
}

void record_adc1(volatile uint16_t& index, int16_t* samples, uint8_t channel, uint8_t sample_time) {
  while (index < kRecorderSamples) {
    samples[index] = static_cast<int16_t>(ADC_Measure(channel, sample_time));
    index = index + 1;
    Delay_ms(1);
  }
}

void restart_interrupt_chain() {
  NVIC_EnableIRQ(ADC1_2_IRQn);
  NVIC_EnableIRQ(TIM1_UP_IRQn);
}
