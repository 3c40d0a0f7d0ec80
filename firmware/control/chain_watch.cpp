#include "control/chain_watch.hpp"

#include "base/liveness.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/stage_trips.hpp"
#include "hw/watchdog.hpp"

volatile uint8_t phase_result_seen = 1;

namespace {
// cas_1ms runs 1..20 over a millisecond of field phases: 1 names one armature
// phase per millisecond.
constexpr uint32_t kFeedingPhase = 1;
}  // namespace

void watch_chain() {
  if (phase_result_seen == 0) {
    trip_stages(kTripConversionsLost);
  }
  phase_result_seen = 0;
  if (cas_1ms == kFeedingPhase && main_loop_alive != 0) {
    main_loop_alive = 0;
    feed_watchdog();
  }
}
