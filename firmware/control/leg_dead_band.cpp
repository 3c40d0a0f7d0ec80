#include "control/leg_dead_band.hpp"

#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "control/interrupt_chain.hpp"

volatile uint8_t no_current_periods = 0;
volatile int32_t current_before_band = 0;
volatile uint8_t high_diode_periods = 0;

// Counted only while the regulator drives the chopper: a disabled one (and a
// standstill window) leaves its sum alone and starts the count afresh.
void move_output_across_dead_band(int32_t reference) {
  if (!armature_regulator_drives()) {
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

// Braking from a weakened field, the field-weakening loop raises the field and
// the EMF drives the regenerating current through the high diode: the armature
// sits at the bus whatever the motoring duty, and the output stays on the
// motoring leg near full duty. Once the field reaches its limit the EMF falls
// with the speed and only the regenerating leg can hold the current, but the
// integrator (1/1000 of the error per period) would take 0.24 s to wind from
// full motoring duty to 0 (the default drive at 10.0 s: -52 A for -100 A). With
// the field at its limit and braking asked, the sum goes to the regenerating
// leg's edge at the bus, 0: the motoring duty had no effect, so the armature's
// voltage stays the same. Never with a weakened field: there the loop would
// raise the field as the output leaves full duty, and the EMF with it (-125 A
// through the high diode).
// It waits for the current to fall 3 A short of the reference for 1 ms. While
// the diode holds the reference the move gains nothing, and within 0.5 A of
// its limit the field can still rise: moved at once (the default drive at
// 9.89 s, the field at 9.5 A), the loop took it to 10 A and the current to
// -117 A. The 1 ms keeps a reading in the noise (3 A, 2.5 sigma) from moving a
// whole period's duty; it costs 0.2 A of a current falling at 200 A/s.
void move_output_off_high_diode(int32_t current, int32_t reference) {
  if (!armature_regulator_drives() || reference >= -kDeadBandCurrent || current <= reference + kDeadBandCurrent ||
      !field_at_limit(proud_buzeni, buzeni_max)) {
    high_diode_periods = 0;
    return;
  }
  if (high_diode_periods < kDeadBandPeriods) {
    high_diode_periods = static_cast<uint8_t>(high_diode_periods + 1);
    return;
  }
  if (Sum_kotva > 0) Sum_kotva = 0;
}
