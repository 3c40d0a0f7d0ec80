// The interrupt chain's protection of the power stages: readings beyond the trip
// levels or at a converter's rail, and a stage driven without a current in
// return, switch both stages off as a break does and latch the cause.
#pragma once

#include <cstdint>

// Both stages off at once (outputs forced inactive, off values, regulators
// disabled, the chain holding them off through break_hold) and the first cause
// latched and noted for the console.
[[gnu::noinline, gnu::cold]] void trip_stages(uint8_t code);
// The same from the main loop (start-up), which the chain may interrupt.
void trip_stages_from_main_loop(uint8_t code);

// The checks of both stages on the readings of the period just ended, run by the
// armature phase's update handler while its conversions run (the armature
// reading is then one period old, the field reading half a period):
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
[[gnu::noinline]] void check_stages();

// Starts the checks' own state afresh from the present readings (the stages let
// go after a trip or a break).
void reset_response_watches();

// The armature reading at the sensor's rail at 4095 with the calibrated zero:
// readings at or below it trip. Set by the start-up calibration.
extern volatile int32_t armature_rail_milliamps;
