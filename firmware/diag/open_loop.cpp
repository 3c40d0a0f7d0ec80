#include "diag/open_loop.hpp"

#include "base/console_output.hpp"
#include "control/stage_outputs.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"
#include "control/chain_watch.hpp"
#include "hw/init.hpp"
#include "hw/watchdog.hpp"
#include "stm32f10x.h"

namespace {
constexpr uint32_t kSettleTicks = 2000;
}

// The recorders' waits feed the watchdog themselves: the main loop stands in them.
void wait_feeding(uint32_t ticks) {
  for (uint32_t n = 0; n < ticks; ++n) {
    Delay_ms(1);
    feed_watchdog();
  }
}

void stop_interrupt_chain() {
  In_ref_kotva = 0;
  wait_feeding(kSettleTicks);
  NVIC_DisableIRQ(ADC1_2_IRQn);
  NVIC_DisableIRQ(TIM1_UP_IRQn);
}

void both_stages_off() {
  armature_off();
  field_off();
}

void wait_for_field_decay() {
  printf("Cekam na odbuzeni\r\n");
  wait_feeding(kSettleTicks);
  printf("Zaznamenavam data\r\n");
}

void record_adc1(volatile uint16_t& index, int16_t* samples, uint8_t channel, uint8_t sample_time,
                 const StepLimit& limit) {
  while (index < kRecorderSamples) {
    const uint16_t raw = ADC_Measure(channel, sample_time);
    const bool beyond = limit.current_falls_as_raw_rises ? raw < limit.raw_limit : raw > limit.raw_limit;
    if (beyond) limit.end_step();
    samples[index] = static_cast<int16_t>(raw);
    feed_watchdog();
    index = index + 1;
    Delay_ms(1);
  }
}

void restart_interrupt_chain() {
  set_chain_sampling_times();  // ADC_Measure sampled with the recorder's own
  phase_result_seen = 1;  // the chain's watch counts from its restart
  NVIC_EnableIRQ(ADC1_2_IRQn);
  NVIC_EnableIRQ(TIM1_UP_IRQn);
}
