#include "control/plugging_guard.hpp"

#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "control/chopper_legs.hpp"
#include "stm32f10x.h"

PluggingGuard plugging_guard{kNoPluggingLimit, 0, 0};
FieldBounds field_bounds{0, 1000};

namespace {

// Each ampere of current beyond the allowed takes this much (mA) off the field
// limit, below the field current measured now.
constexpr int32_t kFieldCutPerAmpere = 25;
// After the current is back, the limit rises by 2 mA per period (40 A/s: 10 A
// of field in 0.25 s, slow against the current's 2.9-ms response) and is lifted
// above the largest field limit the console sets.
constexpr int32_t kFieldLimitRisePerPeriod = 2;
constexpr int32_t kFieldLimitLiftedAt = 25500;
// A controlled current that freewheels decays by at least 1.4 A per period above
// the plugging level (the diode's 0.8 V and 60 A x 34 mOhm over 100 uH); an
// uncontrolled one holds or rises. Falling by more than 4 counts (0.77 A) from
// one period to the next is a decay.
constexpr int32_t kDecayPerPeriod = 772;  // mA


// The largest current the chopper is expected to hold: the plugging level, or
// the reference's magnitude and the margin.
int32_t allowed_current() {
  const int32_t reference = regulator_math::magnitude(In_ref_kotva);
  const int32_t with_margin =
      reference > INT32_MAX - kPluggingReferenceMargin ? INT32_MAX : reference + kPluggingReferenceMargin;
  return with_margin > kPluggingCurrent ? with_margin : kPluggingCurrent;
}

void cut_field(int32_t beyond) {
  int32_t limit = 0;
  if (beyond <= kPluggingHoldLostBeyond) {
    const int32_t field = regulator_math::magnitude(proud_buzeni);
    const int32_t previous = plugging_guard.field_limit;
    const int32_t base = previous < field ? previous : field;
    limit = base - beyond / 1000 * kFieldCutPerAmpere;
    if (limit < 0) limit = 0;
  }
  plugging_guard.field_limit = limit;
  // The field loop's integrator holds the drive that built the field up; it would
  // go on raising the field past the limit.
  Sum_buzeni = 0;
}

}  // namespace

// Uncontrolled if the current's leg was not driven (it flows through a freewheel
// diode or the other leg, driven by the EMF alone) and it does not decay.

bool cut_field_if_uncontrolled(int32_t current, int32_t now, int32_t before, uint8_t drove) {
  const bool freewheeling = current > 0 ? (drove & kMotoringDrove) == 0 : (drove & kRegeneratingDrove) == 0;
  const bool decaying = now < before - kDecayPerPeriod;
  if (!freewheeling || decaying) return false;
  const int32_t allowed = allowed_current();
  if (now <= allowed) return false;
  cut_field(now - allowed);
  return true;
}

void raise_plugging_field_limit() {
  const int32_t limit = plugging_guard.field_limit + kFieldLimitRisePerPeriod;
  plugging_guard.field_limit = limit >= kFieldLimitLiftedAt ? kNoPluggingLimit : limit;
}

