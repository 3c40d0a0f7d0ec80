// The interrupt chain watching itself, and its share of feeding the watchdog.
#pragma once

#include <cstdint>

#include "base/liveness.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/stage_trips.hpp"
#include "hw/watchdog.hpp"

// Set by the ADC handler in every phase that it runs with results; cleared by
// watch_chain(). 1 at reset and when a recorder hands the chain back.
extern volatile uint8_t phase_result_seen;

// Run by the armature phase's update handler. No result since its last run (the
// armature and field phases in a row without one: a conversion lost or stuck)
// trips both stages, so that no PWM stays at its last duty with no regulator
// behind it. Once a millisecond, when the main loop has made a pass since, it
// feeds the watchdog: a hang of the chain or of the main loop leaves it unfed.
// Inline in the update handler: a call would cost more than the test. Given the
// phase of the millisecond (cas_1ms, 1..20) that the stage checks read too.
[[gnu::always_inline]] inline void watch_chain(uint32_t phase_of_millisecond) {
  constexpr uint32_t kFeedingPhase = 1;
  if (__builtin_expect(phase_result_seen == 0, 0)) trip_stages(kTripConversionsLost);
  phase_result_seen = 0;
  if (phase_of_millisecond == kFeedingPhase && main_loop_alive != 0) {
    main_loop_alive = 0;
    feed_watchdog();
  }
}
