// The latched trip of the power stages: why the interrupt chain (or the start-up)
// switched both stages off, reported on the console and in frame 7's third byte.
#pragma once

#include <cstdint>

#include "can_protocol.hpp"

// Fault codes (their numbers in protocol/can_protocol.hpp), as kelvara.dbc names
// them. The first cause is kept until cleared.
enum : uint8_t {
  kTripNone = kelvara::protocol::can::kTripNone,
  // reading beyond the 250-A trip level
  kTripArmatureOvercurrent = kelvara::protocol::can::kTripArmatureOvercurrent,
  // reading 0 or 4095: sensor open or shorted
  kTripArmatureSensorAtRail = kelvara::protocol::can::kTripArmatureSensorAtRail,
  // motoring duty applied, no current in return
  kTripArmatureCurrentMissing = kelvara::protocol::can::kTripArmatureCurrentMissing,
  // reading beyond +-12.5 A
  kTripFieldOvercurrent = kelvara::protocol::can::kTripFieldOvercurrent,
  // reading 0 or 4095
  kTripFieldSensorAtRail = kelvara::protocol::can::kTripFieldSensorAtRail,
  // field bridge at its limit, no field current
  kTripFieldCurrentMissing = kelvara::protocol::can::kTripFieldCurrentMissing,
  // start-up calibration: sensor faulty
  kTripArmatureZeroOutOfBounds = kelvara::protocol::can::kTripArmatureZeroOutOfBounds,
  // start-up calibration: sensor faulty
  kTripFieldZeroOutOfBounds = kelvara::protocol::can::kTripFieldZeroOutOfBounds,
  // two phases in a row without results
  kTripConversionsLost = kelvara::protocol::can::kTripConversionsLost,
  // the controller was restarted by its watchdog
  kTripWatchdogReset = kelvara::protocol::can::kTripWatchdogReset,
  // faster than the armature circuit allows
  kTripArmatureReadingJump = kelvara::protocol::can::kTripArmatureReadingJump,
  // faster than the field winding allows
  kTripFieldReadingJump = kelvara::protocol::can::kTripFieldReadingJump,
};

// The latched cause, 0 while none. Set by the interrupt chain (or the start-up),
// cleared by the main loop once the active source's lever has been at P for 1 s.
extern volatile uint8_t trip_code;
// Non-zero from a trip until the main loop has printed its message.
extern volatile uint8_t trip_report_pending;

// Codes that a lever at P clears; the start-up calibration's stay until a reset
// (the sensor is faulty: driving on its nominal zero would be driving blind).
constexpr bool trip_cleared_at_park(uint8_t code) {
  return code != kTripArmatureZeroOutOfBounds && code != kTripFieldZeroOutOfBounds;
}
