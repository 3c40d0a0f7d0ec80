#include "control/interrupt_chain.hpp"

#include "control/chain_watch.hpp"
#include "control/chopper_legs.hpp"
#include "control/leg_dead_band.hpp"
#include "control/measurement_scaling.hpp"
#include "control/plugging_guard.hpp"
#include "control/regulators.hpp"
#include "control/sensor_zero.hpp"
#include "control/stage_outputs.hpp"
#include "control/stage_trips.hpp"
#include "control/standstill_window.hpp"
#include "base/standstill_window.hpp"
#include "base/trip_state.hpp"
#include "hw/forced_outputs.hpp"
#include "base/state.hpp"
#include "base/event_reports.hpp"
#include "hw/indicator_pin.hpp"
#include "core_cm3.h"
#include "stm32f10x.h"
#include "stm32f10x_adc.h"
#include "stm32f10x_gpio.h"
#include "stm32f10x_tim.h"

volatile uint8_t break_hold = 0;
volatile uint8_t chain_period = 0;

namespace {

constexpr uint32_t kFieldPhasesPerMillisecond = 20;
constexpr uint16_t kClearUpdateFlag = static_cast<uint16_t>(~TIM_IT_Update);
constexpr uint16_t kClearBreakFlag = static_cast<uint16_t>(~TIM_IT_Break);

// What does not change from phase to phase is set at start-up (hw/init_adc.cpp):
// one regular conversion per start, the software start as its trigger, 13.5 ADC
// clocks of sampling on the chain's channels on both converters. Each phase's
// ADC handler, once it has its results, writes the next phase's channel into
// each converter's only rank, so that the next update handler starts ADC1, then
// ADC2, as its first work; it then checks that the channels were those of its
// phase (by reading them back: a recorder converts channels of its own).
constexpr uint32_t kStartConversion = ADC_CR2_ADON | ADC_CR2_EXTSEL | ADC_CR2_EXTTRIG | ADC_CR2_SWSTART;
constexpr uint8_t kFieldChannels = 0;  // as ADC_kanal names the phases
constexpr uint8_t kArmatureChannels = 1;

// Both converters from one base register (the ADC handler holds no second one).
struct Converters {
  ADC_TypeDef* adc1;
  ADC_TypeDef* adc2;
};
[[gnu::always_inline]] inline Converters converters() {
  ADC_TypeDef* adc1 = ADC1;
  __asm__("" : "+r"(adc1));  // one literal: ADC2 is formed from it
  return {adc1, ADC2_OF_ADC1(adc1)};
}

[[gnu::always_inline]] inline void start_conversions() {
  ADC1->CR2 = kStartConversion;
  ADC2->CR2 = kStartConversion;
}

[[gnu::always_inline]] inline void set_channels(uint8_t phase, const Converters& adc = {ADC1, ADC2}) {
  adc.adc1->SQR3 = phase == kFieldChannels ? ADC_Channel_5 : ADC_Channel_6;
  adc.adc2->SQR3 = phase == kFieldChannels ? ADC_Channel_3 : ADC_Channel_4;
}

bool conversion_complete(ADC_TypeDef* adc) { return ADC_GetFlagStatus(adc, ADC_FLAG_EOC) == SET; }

// The conversions just started were of other channels than this phase's (the
// first phase, one after a recorder, or a phase without results, or two update
// events served by one entry): their results are awaited (26 ADC clocks) and
// dropped with their interrupt request, then this phase's are started. Rare: the
// phase pays about 200 cycles.
constexpr uint32_t kWrongConversionPolls = 64;
[[gnu::noinline, gnu::cold]] void restart_conversions_for(uint8_t phase) {
  for (uint32_t poll = 0; poll < kWrongConversionPolls && !conversion_complete(ADC2); ++poll) {
  }
  static_cast<void>(ADC_GetConversionValue(ADC1));
  static_cast<void>(ADC_GetConversionValue(ADC2));
  NVIC_ClearPendingIRQ(ADC1_2_IRQn);
  set_channels(phase);
  start_conversions();
}

[[gnu::always_inline]] inline void conversions_for(uint8_t phase) {
  const bool field = phase == kFieldChannels;
  // Non-zero where a converter holds another channel than its phase's.
  const uint32_t other =
      (ADC1->SQR3 ^ (field ? ADC_Channel_5 : ADC_Channel_6)) | (ADC2->SQR3 ^ (field ? ADC_Channel_3 : ADC_Channel_4));
  if (__builtin_expect(other != 0, 0)) restart_conversions_for(phase);
}

// The CAN transmit step toggles PA11 of the same port from the main loop.
void toggle_period_indicator() { toggle_output_pin(GPIOA, GPIO_Pin_10); }

}  // namespace

// The first update handler serves the update event pending now, in the present
// counting direction, or else the next turning point, after which the counter
// runs the other way: its phase's channels are set before the chain starts.
void prime_chain_conversions() {
  const bool update_pending = (TIM1->SR & TIM_IT_Update) != 0;
  const bool counting_down = (TIM1->CR1 & TIM_CR1_DIR) != 0;
  set_channels(update_pending == counting_down ? kFieldChannels : kArmatureChannels);
}

// While the break input stays active its flag cannot be cleared. Once a clearing
// write sticks, the input is released: the break interrupt is armed again. A
// latched trip holds the stages off the same way until the main loop clears it;
// then the outputs return from forced inactive to PWM mode, at their off values.
bool break_input_held() {
  if (break_hold == 0) return false;
  if (trip_code != kTripNone) {
    reg_kotva_en = 0;
    reg_buzeni_en = 0;
    return true;
  }
  TIM1->SR = kClearBreakFlag;
  if ((TIM1->SR & TIM_IT_Break) != 0) {
    reg_kotva_en = 0;
    reg_buzeni_en = 0;
    return true;
  }
  break_hold = 0;
  reset_response_watches();
  release_armature_outputs();
  release_field_outputs();
  TIM_ITConfig(TIM1, TIM_IT_Break, ENABLE);
  return false;
}

namespace {

// The common case, no break held, costs the update handler one flag test.
inline void serve_held_break() {
  if (break_hold != 0) static_cast<void>(break_input_held());
}

// The field phase's work after its conversions' start.
[[gnu::always_inline]] inline void finish_field_phase_start() {
  serve_held_break();
  toggle_period_indicator();
  ADC_kanal = 0;
  if (cas_1ms >= kFieldPhasesPerMillisecond) {
    flag_1ms = 1;
    cas_1ms = 0;
  }
  cas_1ms = cas_1ms + 1;
}

// Top of the count: field current and gear lever. The outer loop of the field
// cascade is ready by now (the armature phase's tail, below).
[[gnu::always_inline]] inline void start_field_phase() {
  conversions_for(kFieldChannels);
  finish_field_phase_start();
}

// Bottom of the count: armature current and pedal, with the held-break check
// last (a tail call when a break is held). The chain's own watch stays here: it
// must run in a period whose conversions never end.
[[gnu::always_inline]] inline void start_armature_phase() {
  conversions_for(kArmatureChannels);
  ADC_kanal = 1;
  CAN_time = static_cast<uint16_t>(CAN_time + 1);
  chain_period = static_cast<uint8_t>(chain_period + 1);
  watch_chain(cas_1ms);
  serve_held_break();
}

}  // namespace

// The conversions start first in each phase, on the channels the last phase set
// for it: the phase's results are in 26 ADC clocks after ADC2's start, and
// everything else here runs meanwhile.
namespace {

// The update handler's work after the start, out of line: the handler's own
// code is the start and a branch, with no registers to save before it.
[[gnu::noinline]] void serve_update() {
  TIM1->SR = kClearUpdateFlag;
  if ((TIM1->CR1 & TIM_CR1_DIR) != 0) {
    start_field_phase();
  } else {
    start_armature_phase();
  }
}

}  // namespace

extern "C" void TIM1_UP_IRQHandler() {
  start_conversions();
  serve_update();
}

// The armature phase's tail, pended by its ADC handler: at a lower priority than
// the chain, so that the next phases never wait for it, and at once after the
// handler's return (some 1000 cycles before the next field phase). On the
// armature current just measured and the legs that drove it: the plugging guard
// and the field bounds it sets, the stages' checks, the armature output's move
// across the chopper's dead band, then the field cascade's outer loop for the
// coming field phase (it reads the armature output just computed).
// The chain may pre-empt it; each input is read once, a trip is latched before
// the stages are held, and an outer loop left unfinished when its field phase
// comes is computed by that phase itself.
extern "C" void PendSV_Handler() {
  const int32_t armature = proud_kotva;
  plugging_guard_step(armature);
  check_stages(armature, cas_1ms);
  leg_dead_band_step(armature);
  prepare_field_reference_for_phase();
}

namespace {

// A disabled armature regulator (stopped, a break, the idle mode) starts again
// from zero: with its old integral sum a release would drive the current the sum
// held before, whatever the reference is now.
// The legs' variables follow the outputs (both off), for the plugging guard and
// the change-of-leg rule.
inline void restart_armature_regulator() {
  Sum_kotva = 0;
  Out_kotva = 0;
  kotva_H = kMotoringOff;
  kotva_L = kRegeneratingOff;
}

// A standstill window (the regulator enabled or not), or the stage held off with
// the regulator restarting from zero. Out of line: the regulated phase stays short.
[[gnu::noinline]] void armature_phase_without_regulator() {
  if (standstill_window >= kWindowRequested) {
    standstill_window_phase();
  } else {
    armature_off();
    restart_armature_regulator();
  }
}

// One step of the phase ADC_kanal names, with both results in.
[[gnu::always_inline]] inline void run_phase(const Converters& adc) {
  phase_result_seen = 1;
  if (ADC_kanal != 0) {
    proud_kotva = armature_current_of(static_cast<uint16_t>(adc.adc1->DR));
    plyn_pedal = static_cast<uint16_t>(adc.adc2->DR);
    set_channels(kFieldChannels, adc);
    // The phase's tail runs once this handler has returned (lower priority).
    SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;
    if (armature_regulator_drives()) {
      Reg_kotva();
    } else {
      armature_phase_without_regulator();
    }
  } else {
    proud_buzeni = field_current_of(static_cast<uint16_t>(adc.adc1->DR));
    rad_paka_adc = static_cast<uint16_t>(adc.adc2->DR);
    set_channels(kArmatureChannels, adc);
    if (__builtin_expect(reg_buzeni_en == 0 || break_hold != 0, 0)) {
      discard_field_reference();
      field_off();
    } else {
      Reg_buzeni();  // the common case falls through to the step
    }
  }
}

// Only ADC2 raises the phase's interrupt: it is started after ADC1 with the same
// sampling time, so its end of conversion is the later one and ADC1's result is in
// by then. Reading a result while the other converter was still converting would
// let its end pend the vector again and repeat the phase, regulator step included.
// The wait for ADC1 is bounded: an interrupt handler never waits for an event that
// may not come (a pair restarted before its results were read leaves ADC1's flag
// cleared by that read). Without ADC1's result the phase is skipped and ADC2's
// request is cleared, so the line does not pend again at once.
constexpr uint32_t kAdc1ResultPolls = 32;

// ADC1's result not yet in when ADC2's interrupt was taken, or a request left
// pending without a conversion: bounded wait, else no phase.
[[gnu::noinline, gnu::cold]] void run_phase_once_adc1_is_in() {
  if (!conversion_complete(ADC2)) return;  // a request left pending: no phase
  for (uint32_t poll = 0; poll < kAdc1ResultPolls; ++poll) {
    if (conversion_complete(ADC1)) {
      run_phase({ADC1, ADC2});
      return;
    }
  }
  static_cast<void>(ADC_GetConversionValue(ADC2));
}

}  // namespace

extern "C" void ADC1_2_IRQHandler() {
  // As a rule both results are in when ADC2's interrupt is taken: one test of both.
  const Converters adc = converters();
  if ((adc.adc1->SR & adc.adc2->SR & ADC_FLAG_EOC) != 0) {
    run_phase(adc);
  } else {
    run_phase_once_adc1_is_in();
  }
}

extern "C" void TIM1_BRK_IRQHandler() {
  TIM1->SR = kClearBreakFlag;
  field_off();
  armature_off();
  reg_kotva_en = 0;
  reg_buzeni_en = 0;

  // One report per break event: the interrupt stays masked in the timer until
  // the update handler sees the input released.
  TIM_ITConfig(TIM1, TIM_IT_Break, DISABLE);
  NVIC_ClearPendingIRQ(TIM1_BRK_IRQn);
  break_hold = 1;

  // Noted only: the main loop prints the message, so that no handler holds the
  // processor for the 4 ms of its characters.
  if (CAN_err_tx == 0) break_report_pending = 1;
}
