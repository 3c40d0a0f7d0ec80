// The latched trip of the power stages: why the interrupt chain (or the start-up)
// switched both stages off, reported on the console and in frame 7's third byte.
#pragma once

#include <cstdint>

// Fault codes, as kelvara.dbc names them. The first cause is kept until cleared.
enum : uint8_t {
  kTripNone = 0,
  kTripArmatureOvercurrent = 1,       // reading beyond the 250-A trip level
  kTripArmatureSensorAtRail = 2,      // reading 0 or 4095: sensor open or shorted
  kTripArmatureCurrentMissing = 3,    // motoring duty applied, no current in return
  kTripFieldOvercurrent = 4,          // reading beyond +-12.5 A
  kTripFieldSensorAtRail = 5,         // reading 0 or 4095
  kTripFieldCurrentMissing = 6,       // field bridge at its limit, no field current
  kTripArmatureZeroOutOfBounds = 7,   // start-up calibration: sensor faulty
  kTripFieldZeroOutOfBounds = 8,      // start-up calibration: sensor faulty
  kTripConversionsLost = 9,           // two phases in a row without results
  kTripWatchdogReset = 10,            // the controller was restarted by its watchdog
  kTripArmatureReadingJump = 11,      // faster than the armature circuit allows
  kTripFieldReadingJump = 12,         // faster than the field winding allows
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
