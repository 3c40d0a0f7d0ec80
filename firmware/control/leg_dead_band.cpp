#include "control/leg_dead_band.hpp"

#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "control/interrupt_chain.hpp"

volatile uint8_t no_current_periods = 0;
volatile int32_t current_before_band = 0;

// Counted only while the regulator drives the chopper: a disabled one (and a
// standstill window) leaves its sum alone and starts the count afresh.
void move_output_across_dead_band(int32_t reference) {
  if (reg_kotva_en == 0 || break_hold != 0 || standstill_window >= kWindowRequested) {
    no_current_periods = 0;
    return;
  }
  if (no_current_periods < kDeadBandPeriods) {
    no_current_periods = static_cast<uint8_t>(no_current_periods + 1);
    return;
  }
  const int32_t previous_output = Out_kotva;
  if (output_on_other_leg(reference, previous_output) && field_at_limit(proud_buzeni, buzeni_max))
    Sum_kotva = sum_on_other_leg(Sum_kotva, previous_output, current_before_band);
}
