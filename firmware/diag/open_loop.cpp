#include "diag/open_loop.hpp"

#include "base/console_output.hpp"
#include "base/saturating_math.hpp"
#include "base/standstill_window.hpp"
#include "control/stage_outputs.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"
#include "control/chain_watch.hpp"
#include "hw/init.hpp"
#include "hw/watchdog.hpp"
#include "stm32f10x.h"
#include "stm32f10x_adc.h"

namespace {
constexpr uint32_t kSettleTicks = 2000;

// The standstill check before an open-loop step, with the run-down's window: a
// field step at speed builds an EMF that drives the armature current through the
// chopper's diodes (-162 A at 33 km/h) while the chain is stopped. The window
// needs a field of at least 7/8 of its run-down level, which the field regulator
// builds from nothing within about 100 ms, and answers within 6 ms; a current
// still flowing after the settling wait ends it at once as turning.
constexpr uint32_t kFieldBuildTicks = 300;
constexpr uint32_t kWindowAnswerTicks = 20;

bool field_for_a_window() {
  const int32_t least = run_down_field() - run_down_field() / 8;
  return regulator_math::magnitude(proud_buzeni) >= least;
}

// True once a window of the chain has found the motor standing. A field too
// small for the window is raised to the run-down level meanwhile; the field's
// settings are put back afterwards.
bool motor_found_standing() {
  const uint32_t field_limit = buzeni_max;
  const uint8_t field_enabled = reg_buzeni_en;
  if (!field_for_a_window()) {
    buzeni_max = static_cast<uint32_t>(run_down_field());
    reg_buzeni_en = 1;
    for (uint32_t n = 0; n < kFieldBuildTicks && !field_for_a_window(); ++n) wait_feeding(1);
  }
  bool stands = false;
  if (field_for_a_window()) {
    standstill_window = kWindowRequested;
    for (uint32_t n = 0; n < kWindowAnswerTicks && standstill_window >= kWindowRequested; ++n) wait_feeding(1);
    stands = standstill_window == kWindowFoundStandstill;
    standstill_window = kWindowIdle;  // also cancels a window left unanswered
  }
  buzeni_max = field_limit;
  reg_buzeni_en = field_enabled;
  return stands;
}
}  // namespace

// The recorders' waits feed the watchdog themselves: the main loop stands in them.
void wait_feeding(uint32_t ticks) {
  for (uint32_t n = 0; n < ticks; ++n) {
    Delay_ms(1);
    feed_watchdog();
  }
}

bool stop_interrupt_chain() {
  In_ref_kotva = 0;
  wait_feeding(kSettleTicks);
  if (!motor_found_standing()) {
    printf("\r\nZaznam odmitnut, motor nestoji\r\n");
    return false;
  }
  NVIC_DisableIRQ(ADC1_2_IRQn);
  NVIC_DisableIRQ(TIM1_UP_IRQn);
  return true;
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
  // The chain's last phase may have started conversions whose results no handler
  // took (its lines were closed before they came in): read and dropped, so that
  // the first sample is the recorder's own conversion, not that old result.
  static_cast<void>(ADC_GetConversionValue(ADC1));
  static_cast<void>(ADC_GetConversionValue(ADC2));
  NVIC_ClearPendingIRQ(ADC1_2_IRQn);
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
  phase_result_seen = 1;       // the chain's watch counts from its restart
  NVIC_EnableIRQ(ADC1_2_IRQn);
  NVIC_EnableIRQ(TIM1_UP_IRQn);
}
