// The armature chopper drives one leg at a time, so between the legs its output
// passes a dead band: on the motoring leg (CH1 alone) no regenerating current
// flows while the EMF lies below the bus, and on the regenerating leg (CH2 alone)
// no motoring current. Motoring duty d and regenerating duty 1 - d put the same
// mean voltage, d x bus, across the armature; every output between them (a whole
// period's span of duty, whatever the speed) drives no current at all. The
// armature regulator's integrator (1/1000 of the error per period) would take
// 0.1 to 0.5 s to wind through it, and a vehicle asking for braking after driving
// would get none meanwhile (ECE-15: 23.0, 85.0, 162.4 and 176.2 s). Once no
// current has flowed for 1 ms, the field is at its limit and the reference asks
// for the other leg's current, the integral sum moves to the other leg's duty of
// the same mean voltage: the current then starts from the voltage the output
// already had.
// Judged in the armature phase's tail, on the current just measured and the
// output just computed from it; the next armature step starts from the moved sum.
#pragma once

#include <cstdint>

#include "base/state.hpp"
#include "hw/pwm_timing.hpp"

// Within +-3 A (15 sensor counts, 2.5 sigma of the noise) the armature carries
// no current; a reference beyond 3 A the other way asks for the other leg.
constexpr int32_t kDeadBandCurrent = 3000;  // mA
// The output lies in the dead band once no current has flowed for 1 ms (20
// periods). A current passing through zero on its way to the other direction
// (through a diode, the EMF above the bus: 24 A a period at 41 km/h) is in the
// band for a period or two and is no dead band: moved then, the output would add
// the other leg's drive to a current already flowing that way (the default
// drive's change to braking: -124 A). 1 ms of a dead band costs little braking.
constexpr uint8_t kDeadBandPeriods = 20;
// Only with the field at its limit (within 0.5 A, the regulated field's ripple
// and settling well inside it): below it the field-weakening loop raises the
// field as the output leaves full duty, the EMF rises with it and brakes through
// the high diode, and the chopper's drive on top of that passes the diode's
// rating (the default drive's change to braking at 41 km/h on a 5-A field: -125 A
// through the high diode). At the limit the EMF rises no further: only the
// chopper can brake.
constexpr int32_t kFieldBelowLimit = 500;  // mA

// The field within kFieldBelowLimit of its limit (either polarity).
constexpr bool field_at_limit(int32_t field, uint32_t limit) {
  const int64_t magnitude = field < 0 ? -int64_t{field} : int64_t{field};
  return magnitude + kFieldBelowLimit >= static_cast<int64_t>(limit);
}

// No current flows: the only test of the common step (a current flowing).
[[gnu::always_inline]] inline bool no_armature_current(int32_t current) {
  return static_cast<uint32_t>(current + kDeadBandCurrent) <= static_cast<uint32_t>(2 * kDeadBandCurrent);
}

// The previous output lies on the leg opposite to the reference.
[[gnu::always_inline]] inline bool output_on_other_leg(int32_t reference, int32_t previous_output) {
  return (reference < -kDeadBandCurrent && previous_output > 0) ||
         (reference > kDeadBandCurrent && previous_output < 0);
}

// The integral sum on the other leg at the same mean voltage: a full period's
// span (kArmatureOutputLimit) towards the reference's side. A sum wound beyond
// the output limit is first taken back to it, so that the moved output lies on
// the new leg and the move cannot repeat. That holds where the leg drove the
// current before the band (its sum then held the armature's voltage). A
// regenerating current on the motoring leg flowed through the high diode, the
// EMF above the bus: the armature sat at the bus whatever the duty, and the sum
// had wound down meanwhile without effect (the 10-mode cycle at 120.7 s: moved
// from duty 0.58, -64 A for a -25 A reference); it moves to the regenerating
// leg's edge at the bus, 0. A motoring current on the regenerating leg flowed
// through the low diode, the EMF below zero (turning backwards): no move.
constexpr int32_t sum_on_other_leg(int32_t sum, int32_t previous_output, int32_t current_before_band) {
  if (previous_output > 0) {
    if (current_before_band < 0) return 0;
    return (sum > kArmatureOutputLimit ? kArmatureOutputLimit : sum) - kArmatureOutputLimit;
  }
  if (current_before_band > 0) return sum;
  return (sum < -kArmatureOutputLimit ? -kArmatureOutputLimit : sum) + kArmatureOutputLimit;
}

// Periods in a row without current (at most kDeadBandPeriods), and the last
// reading beyond the band (mA).
extern volatile uint8_t no_current_periods;
extern volatile int32_t current_before_band;
// Periods in a row of a regenerating current through the high diode with the
// output on the motoring leg, braking asked and the field at its limit (at most
// kDeadBandPeriods).
extern volatile uint8_t high_diode_periods;

// The rare parts, out of line: no current flows; a regenerating current flows
// with the output on the motoring leg.
void move_output_across_dead_band(int32_t reference);
void move_output_off_high_diode(int32_t current, int32_t reference);

// Once per PWM period in the armature phase's tail, on the current just measured.
// Braking asked for after driving (or the reverse) with no current flowing: the
// output moves across the chopper's dead band at once, not at the integrator's
// pace (no braking for up to 0.5 s). A regenerating current through the high
// diode with the output still on the motoring leg: the same, see
// move_output_off_high_diode.
[[gnu::always_inline]] inline void leg_dead_band_step(int32_t current) {
  if (__builtin_expect(no_armature_current(current), 0)) {
    high_diode_periods = 0;
    move_output_across_dead_band(In_ref_kotva);
  } else if (__builtin_expect(current < -kDeadBandCurrent && Out_kotva > 0, 0)) {
    no_current_periods = 0;
    current_before_band = current;
    move_output_off_high_diode(current, In_ref_kotva);
  } else {
    no_current_periods = 0;
    current_before_band = current;
    high_diode_periods = 0;
  }
}
