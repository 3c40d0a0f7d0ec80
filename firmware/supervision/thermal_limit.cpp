#include "supervision/thermal_limit.hpp"

#include "base/drive_limits.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "base/thermal_ceiling.hpp"
#include "base/time_base.hpp"

namespace {

// The estimate's time constant, 2^18 ms (262 s), is shorter than the windings'
// own (armature 5.6 min, field 5.1 min; from the ratings alone 415 s and 401 s),
// so the estimate runs ahead of the temperature. It is kept as a 64-bit sum
// (the estimate shifted by 18) so that small steps are not lost.
constexpr uint32_t kTimeConstantShift = 18;

struct WindingRating {
  uint32_t unit_shift;    // the current in units of 2^unit_shift mA
  int32_t continuous;     // mA: heats the winding to its limit in the steady state
  int32_t ceiling_from;   // mA: the ceiling where it starts to fall
  int32_t ceiling_floor;  // mA: the ceiling once the estimate is near the limit
};

// Armature winding: 110 A continuous, 300 A for 60 s (the chopper's sides, 125 A
// continuous and 300 A for 120 s, are rated above it). The ceiling falls from
// the trip level to 100 A, the end of the reference range, 9 % below the
// continuous rating for the sensor's and the estimate's errors. At 300 A the
// estimate would reach the floor after 30 s, half the short-time rating.
constexpr WindingRating kArmature{6, 110000, kArmatureTripMilliamps, 100000};
// Field winding: 11 A continuous, 15 A for 300 s. The ceiling falls from the
// field trip level to the motor's rated 10 A, 9 % below the continuous rating.
constexpr WindingRating kField{2, 11000, kFieldTripMilliamps, 10000};

uint64_t armature_sum = 0;
uint64_t field_sum = 0;
uint32_t heated_at = 0;  // SystemTicks of the last step

constexpr uint32_t squared_units(int32_t milliamps, uint32_t shift) {
  const uint32_t units = static_cast<uint32_t>(milliamps) >> shift;
  return units * units;
}

uint32_t estimate_of(uint64_t sum) { return static_cast<uint32_t>(sum >> kTimeConstantShift); }

// The ceiling falls linearly while the estimate goes from half the continuous
// current's square (71 % of that current for ever) to four fifths of it.
int32_t ceiling(uint64_t& sum, int32_t current, const WindingRating& rating) {
  const uint32_t units = static_cast<uint32_t>(regulator_math::magnitude(current)) >> rating.unit_shift;
  sum = sum + uint64_t{units} * units - (sum >> kTimeConstantShift);
  const uint32_t estimate = estimate_of(sum);
  const uint32_t limit = squared_units(rating.continuous, rating.unit_shift);
  const uint32_t band_start = limit / 2;
  const uint32_t band_end = limit - limit / 5;
  if (estimate <= band_start) return kNoCeiling;
  if (estimate >= band_end) return rating.ceiling_floor;
  const uint32_t fraction = (estimate - band_start) * 1024u / (band_end - band_start);  // 0..1023
  const int32_t fall = rating.ceiling_from - rating.ceiling_floor;
  return rating.ceiling_from - static_cast<int32_t>((static_cast<uint32_t>(fall) * fraction) >> 10);
}

}  // namespace

void estimate_heating() {
  constexpr uint32_t kMostStepsPerPass = 64;
  const uint32_t now = SystemTicks;
  uint32_t steps = now - heated_at;
  if (steps == 0) return;
  heated_at = now;
  if (steps > kMostStepsPerPass) steps = kMostStepsPerPass;
  const int32_t armature = proud_kotva;
  const int32_t field = proud_buzeni;
  for (uint32_t n = 0; n < steps; ++n) {
    armature_current_ceiling = ceiling(armature_sum, armature, kArmature);
    field_current_ceiling = ceiling(field_sum, field, kField);
  }
}

void reset_heating() {
  armature_sum = 0;
  field_sum = 0;
  heated_at = SystemTicks;
  armature_current_ceiling = kNoCeiling;
  field_current_ceiling = kNoCeiling;
}
