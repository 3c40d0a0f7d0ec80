#include "control/sensor_zero.hpp"

#include "base/liveness.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "base/trip_state.hpp"
#include "control/stage_trips.hpp"

volatile int32_t armature_zero_raw = kArmatureZeroRaw;
volatile int32_t field_zero_raw = kFieldZeroRaw;

namespace {

constexpr uint32_t kSettleTicks = 200;
constexpr int32_t kSamples = 512;

void wait_alive(uint32_t ticks) {
  for (uint32_t n = 0; n < ticks; ++n) {
    Delay_ms(1);
    main_loop_alive = 1;
  }
}

// Nearest whole count of the mean (sum over kSamples readings, mA) / step.
int32_t mean_counts(int32_t sum, int32_t milliamps_per_count) {
  const int32_t divisor = kSamples * milliamps_per_count;
  return sum >= 0 ? (sum + divisor / 2) / divisor : -((-sum + divisor / 2) / divisor);
}

}  // namespace

void calibrate_current_sensors(uint32_t milliseconds) {
  wait_alive(kSettleTicks);
  int32_t armature_sum = 0;  // at most 512 x 600230 mA: within 32 bits
  int32_t field_sum = 0;
  for (int32_t n = 0; n < kSamples; ++n) {
    Delay_ms(1);
    main_loop_alive = 1;
    armature_sum += proud_kotva;
    field_sum += proud_buzeni;
  }
  // The chain scaled with the nominal zeros: a mean current of m mA is a zero
  // reading m / 193 counts below (armature) or m / 13 counts above (field) them.
  const int32_t armature_shift = -mean_counts(armature_sum, kArmatureMilliampsPerCount);
  const int32_t field_shift = mean_counts(field_sum, kFieldMilliampsPerCount);
  if (armature_shift > kArmatureZeroBoundCounts || armature_shift < -kArmatureZeroBoundCounts) {
    trip_stages(kTripArmatureZeroOutOfBounds);
  } else {
    const int32_t zero = kArmatureZeroRaw + armature_shift;
    armature_rail_milliamps = kArmatureMilliampsPerCount * (zero - kRawRail);
    armature_zero_raw = zero;
  }
  if (field_shift > kFieldZeroBoundCounts || field_shift < -kFieldZeroBoundCounts) {
    trip_stages(kTripFieldZeroOutOfBounds);
  } else {
    field_zero_raw = kFieldZeroRaw + field_shift;
  }
  wait_alive(milliseconds - kSettleTicks - static_cast<uint32_t>(kSamples));
}

void note_watchdog_restart() { trip_stages(kTripWatchdogReset); }
