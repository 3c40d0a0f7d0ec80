// The current sensors' zero readings, measured at start-up with both stages off
// and used by the interrupt chain's scaling, so that a sensor's offset (1 % of
// the armature sensor's span is about 6 A) does not become a standing current.
#pragma once

#include <cstdint>

#include "control/measurement_scaling.hpp"

// Raw readings of zero current in force (the nominal ones until calibrated).
extern volatile int32_t armature_zero_raw;
extern volatile int32_t field_zero_raw;

// A healthy sensor's zero lies within 1 % of its span of the nominal one: 10 A
// (52 counts) for the armature; for the field 25 counts (0.33 A), which also
// keeps the field sensor's rail beyond the field trip level.
constexpr int32_t kArmatureZeroBoundCounts = 52;
constexpr int32_t kFieldZeroBoundCounts = 25;

inline int32_t armature_current_of(uint16_t raw) {
  return kArmatureMilliampsPerCount * (armature_zero_raw - static_cast<int32_t>(raw));
}
inline int32_t field_current_of(uint16_t raw) {
  return kFieldMilliampsPerCount * (static_cast<int32_t>(raw) - field_zero_raw);
}

// The start-up's settling wait of `milliseconds` ticks, standing for the main
// loop's passes (the chain feeds the watchdog meanwhile): after 200 ticks for
// the readings to settle, 512 readings of each current a tick apart are
// averaged into its zero. A zero beyond its bound is a faulty sensor: the
// nominal zero stays, and a trip that only a reset clears holds both stages off.
void calibrate_current_sensors(uint32_t milliseconds);

// The watchdog's reset reported and the drive held off until the lever has been
// at P for a second.
void note_watchdog_restart();
