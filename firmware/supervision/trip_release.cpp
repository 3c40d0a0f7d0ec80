#include "supervision/trip_release.hpp"

#include "base/event_reports.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/stage_trips.hpp"

namespace {
constexpr int8_t kLeverP = 0;
uint32_t lever_at_park_since = 0;
uint8_t code_seen = kTripNone;
}  // namespace

void release_trip_at_park() {
  const uint32_t now = SystemTicks;
  const uint8_t code = trip_code;
  // The second at P counts from the trip on (this duty seeing it first): P before
  // it does not count.
  if (rad_paka != kLeverP || code != code_seen) lever_at_park_since = now;
  code_seen = code;
  if (code == kTripNone || !trip_cleared_at_park(code)) return;
  if (now - lever_at_park_since < kTripReleaseTicks) return;
  // The stage checks' last readings are from before the trip (a latched trip
  // skips the checks): the first check after the release records fresh ones
  // instead of judging against those, which would trip on a false jump when a
  // regulator is enabled again before the chain lets the stages go.
  stage_watch.readings_known = false;
  trip_code = kTripNone;
  trip_release_report_pending = 1;
}
