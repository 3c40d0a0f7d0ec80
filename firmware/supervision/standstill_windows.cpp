#include "supervision/standstill_windows.hpp"

#include "base/standstill_window.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"

namespace {

// A window is asked for at most every 50 ms (coasting, each one costs the
// vehicle one period of a few amperes) and only with the armature current
// within 3 A: a larger current at the window's start would still be decaying
// through the short and read as an EMF.
constexpr uint32_t kWindowIntervalMs = 50;
constexpr int32_t kWindowStartCurrent = 3000;  // mA
uint32_t requested_at = 0;
bool requested_once = false;

// The run-down lowers the field to its level at 60 mA per ms: a field dropped at
// once takes the EMF from under the armature faster than the armature regulator's
// integrator (1/1000 of the error per period) takes the duty back, and at 38 km/h
// the motoring current rose to 115 A. At 60 mA/ms the integrator follows with an
// error of about 45 A.
constexpr int32_t kRunDownFieldFallPerMs = 60;
int32_t run_down_limit = 0;
uint32_t run_down_limit_at = 0;
bool run_down_limit_set = false;

// The field in the polarity of the direction just left, within 1/8 of its
// run-down level: below it a slow motor's EMF could go unseen, above it a window
// at speed drives a larger current through the short (at 7 A of field and 33 km/h,
// 24 A before it ends).
bool field_at_run_down_level() {
  const int32_t field = reverzace != 0 ? -proud_buzeni : proud_buzeni;
  const int32_t level = run_down_field();
  return field >= level - level / 8 && field <= level + level / 8;
}

}  // namespace

int32_t run_down_field() {
  const int32_t minimum = buzeni_min;
  return minimum > kRunDownFieldFloor ? minimum : kRunDownFieldFloor;
}

int32_t run_down_field_limit() {
  const int32_t level = run_down_field();
  const uint32_t now = SystemTicks;
  if (!run_down_limit_set) {
    run_down_limit_set = true;
    run_down_limit = regulator_math::magnitude(proud_buzeni);
    run_down_limit_at = now;
  }
  const uint32_t elapsed = now - run_down_limit_at;
  if (elapsed > 0) {
    run_down_limit_at = now;
    const int32_t fall = elapsed > 1000 ? 60000 : static_cast<int32_t>(elapsed) * kRunDownFieldFallPerMs;
    run_down_limit = run_down_limit - fall;
  }
  if (run_down_limit < level) run_down_limit = level;
  return run_down_limit;
}

bool standstill_found() {
  const uint8_t window = standstill_window;
  if (window == kWindowFoundStandstill || window == kWindowFoundTurning) {
    standstill_window = kWindowIdle;
    return window == kWindowFoundStandstill && field_at_run_down_level();
  }
  const uint32_t now = SystemTicks;
  const bool due = !requested_once || now - requested_at >= kWindowIntervalMs;
  const bool current_near_zero = regulator_math::magnitude(proud_kotva) <= kWindowStartCurrent;
  if (window == kWindowIdle && due && current_near_zero && field_at_run_down_level()) {
    requested_at = now;
    requested_once = true;
    standstill_window = kWindowRequested;
  }
  return false;
}

void standstill_windows_stop() {
  standstill_window = kWindowIdle;
  requested_once = false;
  run_down_limit_set = false;
}
