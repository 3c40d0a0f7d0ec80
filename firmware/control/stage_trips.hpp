// The interrupt chain's protection of the power stages: readings beyond the trip
// levels or at a converter's rail, and a stage driven without a current in
// return, switch both stages off as a break does and latch the cause.
#pragma once

#include <cstdint>

#include "base/drive_limits.hpp"
#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"

// Both stages off at once (outputs forced inactive, off values, regulators
// disabled, the chain holding them off through break_hold) and the first cause
// latched and noted for the console. From the chain, its tail or the main loop
// (start-up): the cause is latched first, so the chain may interrupt any of them.
[[gnu::noinline, gnu::cold]] void trip_stages(uint8_t code);

// The checks' own state in one record: one base address for all of it.
struct StageWatch {
  int32_t previous_armature;
  int32_t previous_field;
  int32_t field_with_current;  // mA, magnitude
  uint32_t hidden_duty;
  uint16_t duty_with_current;
  uint16_t unanswered_periods;
  uint16_t field_at_limit_periods;
  bool current_seen;
  bool readings_known;  // previous_armature and previous_field hold readings
};
extern StageWatch stage_watch;

// The armature reading at the sensor's rail at 4095 with the calibrated zero:
// readings at or below it trip. Set by the start-up calibration.
extern volatile int32_t armature_rail_milliamps;

// The checks' rare parts, out of line: a reading beyond its band (which trip it
// is), and the response watches.
[[gnu::noinline, gnu::cold]] void trip_on_armature_reading(int32_t milliamps);
[[gnu::noinline, gnu::cold]] void trip_on_field_reading(int32_t milliamps);
void watch_armature_response(int32_t armature, int32_t field);
void watch_field_response(int32_t field);

// Each response watch runs once a millisecond, in the period that cas_1ms names
// (1..20 over the millisecond; 1 is the watchdog's).
constexpr uint32_t kArmatureWatchPhase = 8;
constexpr uint32_t kFieldWatchPhase = 15;

// From one period to the next a current changes at most by what the whole
// circuit voltage drives through its inductance: the armature by 54 A (48-V bus
// plus a 60-V EMF over 100 uH, 50 us), the field by 0.4 A (48 V over the 6 mH
// that do not saturate). A reading that jumps further is a sensor failing
// (stuck at zero while the current flows, say): 70 A and 1 A, above those and
// far above the sensors' noise.
constexpr int32_t kArmatureJumpMilliamps = 70000;
constexpr int32_t kFieldJumpMilliamps = 1000;

constexpr bool within(int32_t value, int32_t lowest, int32_t highest) {
  return static_cast<uint32_t>(value - lowest) <= static_cast<uint32_t>(highest - lowest);
}

// The checks of both stages, run by the armature phase's tail right after the
// armature reading (the field reading is then half a period old), on the armature
// reading the plugging guard has read and the phase of the millisecond (cas_1ms):
// - armature: beyond the 250-A trip level, or at the sensor's rail (4095: the
//   sensor reads no further than -190 A; 0: +600 A, beyond the trip level);
// - field: beyond +-12.5 A (both rails lie beyond);
// - either reading changing faster than its circuit lets the current change;
// - armature: motoring duty above the last duty that drove a current, summed
//   while the reading shows no current and the reference asks for some, up to
//   what would drive 200 A into the standing armature; and full motoring duty
//   for 20 ms with no current (before any current has been seen);
// - field: the bridge at its duty limit for 5 ms while the reading shows
//   less than 1 A.
// Inline in the tail: every period pays only for the range tests.
[[gnu::always_inline]] inline void check_stages(int32_t armature, uint32_t phase_of_millisecond) {
  if (trip_code != kTripNone) return;  // both stages are off and held already
  // Overcurrent, or a sensor that no longer measures: off before the regulators
  // act on the reading again.
  if (__builtin_expect(!within(armature, armature_rail_milliamps + 1, kArmatureTripMilliamps), 0)) {
    trip_on_armature_reading(armature);
    return;
  }
  const int32_t field = proud_buzeni;
  if (__builtin_expect(!within(field, -kFieldTripMilliamps, kFieldTripMilliamps), 0)) {
    trip_on_field_reading(field);
    return;
  }
  // A reading that jumps further than the circuit lets its current change, judged
  // while that stage's regulator drives it (the readings of a stage off, the
  // first ones after start-up among them, may settle as they like). Not while a
  // standstill window shorts the armature: at speed its current builds through
  // the short at the EMF's rate until the window ends. (Each flag read whatever
  // the others say: no branch.)
  const bool judged = stage_watch.readings_known;
  const bool armature_judged =
      static_cast<bool>(judged & (reg_kotva_en != 0) & static_cast<uint8_t>(standstill_window < kWindowRequested));
  const bool field_judged = static_cast<bool>(judged & static_cast<uint8_t>(reg_buzeni_en != 0));
  const int32_t armature_step = armature_judged != 0 ? armature - stage_watch.previous_armature : 0;
  const int32_t field_step = field_judged != 0 ? field - stage_watch.previous_field : 0;
  stage_watch.previous_armature = armature;
  stage_watch.previous_field = field;
  stage_watch.readings_known = true;
  if (__builtin_expect(!within(armature_step, -kArmatureJumpMilliamps, kArmatureJumpMilliamps), 0)) {
    trip_stages(kTripArmatureReadingJump);
    return;
  }
  if (__builtin_expect(!within(field_step, -kFieldJumpMilliamps, kFieldJumpMilliamps), 0)) {
    trip_stages(kTripFieldReadingJump);
    return;
  }
  // A stage driven at its limit without the current it asks for: its sensor is
  // stuck (or its circuit open), and the real current may be anything. Judged
  // once a millisecond for each stage, in periods of their own.
  if (phase_of_millisecond == kArmatureWatchPhase) watch_armature_response(armature, field);
  if (phase_of_millisecond == kFieldWatchPhase) watch_field_response(field);
}

// Starts the checks' own state afresh from the present readings (the stages let
// go after a trip or a break).
void reset_response_watches();
