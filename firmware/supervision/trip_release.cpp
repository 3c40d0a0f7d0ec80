#include "supervision/trip_release.hpp"

#include "base/event_reports.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"

namespace {
constexpr int8_t kLeverP = 0;
uint32_t lever_at_park_since = 0;
}  // namespace

void release_trip_at_park() {
  const uint32_t now = SystemTicks;
  if (rad_paka != kLeverP) lever_at_park_since = now;
  const uint8_t code = trip_code;
  if (code == kTripNone || !trip_cleared_at_park(code)) return;
  if (now - lever_at_park_since < kTripReleaseTicks) return;
  trip_code = kTripNone;
  trip_release_report_pending = 1;
}
