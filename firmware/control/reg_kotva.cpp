// Armature current regulator: PI with back-calculation anti-windup, run once per
// PWM period in the armature phase of the ADC interrupt. Its signed output drives
// the two-quadrant chopper: positive on TIM1 CH1 (motoring), negative on TIM1 CH2
// (regenerating), never both.
#include <cstdint>

#include "control/regulators.hpp"
#include "control/chopper_legs.hpp"
#include "control/pi_step.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "hw/pwm_timing.hpp"
#include "stm32f10x.h"

namespace {

// Output in 1/100 duty count (kArmatureOutputLimit either way).
constexpr uint16_t kHundredthsPerCount = 100;
static_assert(kArmatureOutputLimit == int32_t{kPwmPeriodCounts} * kHundredthsPerCount, "output in 1/100 count");
constexpr uint16_t kProportionalDivisor = 100;  // Kp_kotva is in percent
constexpr uint16_t kIntegralDivisor = 1000;     // Ki_kotva is in tenths of a percent
// A reference step of the full current is an error of some 300 000 mA.
constexpr bool kLargeErrors = true;

// A leg's compare value at or below this is switched fully off (CH1) or fully on
// (CH2), and at or above kFullFrom the other way round: in duty terms neither leg
// produces a pulse or a gap of 60 counts or less.
constexpr uint16_t kShortUpTo = 60;
constexpr uint16_t kFullFrom = 1540;

constexpr regulator_math::PiQuantities kArmatureQuantities{U_kotva, Out_kotva, Exc_kotva, Sum_kotva};

constexpr uint16_t without_short_pulses(uint16_t compare) {
  if (compare <= kShortUpTo) return 0;
  if (compare >= kFullFrom) return kPwmPeriodCounts;
  return compare;
}

}  // namespace

void Reg_kotva() {
  const int32_t error = regulator_math::saturating_difference(In_ref_kotva, proud_kotva);
  Err_kotva = error;

  const int32_t output =
      regulator_math::pi_step<kProportionalDivisor, kIntegralDivisor, kArmatureOutputLimit, kLargeErrors>(
          error, Kp_kotva, Ki_kotva, kArmatureQuantities);

  // Chopper legs: |output| / 100 is 0 to 1600 duty counts.
  uint16_t motoring = kMotoringOff;
  uint16_t regenerating = kRegeneratingOff;
  if (output >= 0) {
    motoring = without_short_pulses(static_cast<uint16_t>(regulator_math::divide<kHundredthsPerCount>(output)));
  } else {
    regenerating = without_short_pulses(
        static_cast<uint16_t>(regulator_math::divide<kHundredthsPerCount>(output) + kPwmPeriodCounts));
  }
  if (changes_leg_at_full_on(motoring, regenerating)) {
    motoring = kMotoringOff;
    regenerating = kRegeneratingOff;
  }
  kotva_H = motoring;
  kotva_L = regenerating;

  TIM1->CCR1 = motoring;
  TIM1->CCR2 = regenerating;
}
