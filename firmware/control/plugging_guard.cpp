#include "control/plugging_guard.hpp"

#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "control/chopper_legs.hpp"
#include "stm32f10x.h"

PluggingGuard plugging_guard{kNoPluggingLimit, 0, 0, 0, 0, kPluggingCurrent - kPluggingCutAhead};
FieldBounds field_bounds{0, 1000};

namespace {

// Each ampere of current beyond the cut level takes this much (mA) off the field
// limit, below the field current measured now.
constexpr int32_t kFieldCutPerAmpere = 25;
// After the current is back, the limit rises by 2 mA per period (40 A/s: 10 A
// of field in 0.25 s, slow against the current's 2.9-ms response), but not while
// it lies more than 250 mA above the field measured (a field that has decayed far
// below the limit would be driven up at full voltage), and is lifted after 0.25 s
// without a cut or a hold.
constexpr int32_t kFieldLimitRisePerPeriod = 2;
constexpr int32_t kFieldLimitAheadOfField = 250;
constexpr uint16_t kQuietPeriodsToLift = 5000;

// The current beyond the reference in its own direction: what the regulator
// would bring back if it could.
int32_t beyond_reference(int32_t current) {
  const int32_t reference = In_ref_kotva;
  if (current > 0) return current - (reference > 0 ? reference : 0);
  return (reference < 0 ? reference : 0) - current;
}

}  // namespace

int32_t plugging_cut_from(int32_t armature_reference) {
  const int32_t reference = regulator_math::magnitude(armature_reference);
  const int32_t with_margin =
      reference > INT32_MAX - kPluggingReferenceMargin ? INT32_MAX : reference + kPluggingReferenceMargin;
  return (with_margin > kPluggingCurrent ? with_margin : kPluggingCurrent) - kPluggingCutAhead;
}

// Beyond the cut level: the limit below the field measured now and the field
// loop's drive taken away (its integrator holds the drive that built the field
// up and would go on raising it), so that the field decays; beyond
// kPluggingHoldLostBeyond the field goes to zero.
void cut_plugging_field(int32_t beyond) {
  int32_t limit = 0;
  if (beyond <= kPluggingHoldLostBeyond) {
    const int32_t field = regulator_math::magnitude(proud_buzeni);
    const int32_t previous = plugging_guard.field_limit;
    const int32_t base = previous < field ? previous : field;
    limit = base - beyond / 1000 * kFieldCutPerAmpere;
    if (limit < 0) limit = 0;
  }
  plugging_guard.field_limit = limit;
  plugging_guard.quiet_periods = 0;
  Sum_buzeni = 0;
}

// Rising fast beyond the reference: the field stays where it is. The field
// loop's integrator is limited to the drive that holds the present field (at
// 48 V and the field's 3 Ohm, N tenths of a duty count hold about N mA).
void hold_plugging_field(int32_t current) {
  if (beyond_reference(current) <= kPluggingWatchFrom) {
    if (plugging_guard.field_limit != kNoPluggingLimit) raise_plugging_field_limit();
    return;
  }
  const int32_t field = regulator_math::magnitude(proud_buzeni);
  const int32_t previous = plugging_guard.field_limit;
  plugging_guard.field_limit = previous < field ? previous : field;
  plugging_guard.quiet_periods = 0;
  const int32_t drive = Sum_buzeni;
  if (drive > field) Sum_buzeni = field;
  if (drive < -field) Sum_buzeni = -field;
}

void raise_plugging_field_limit() {
  const uint16_t quiet = static_cast<uint16_t>(plugging_guard.quiet_periods + 1);
  if (quiet >= kQuietPeriodsToLift) {
    plugging_guard.field_limit = kNoPluggingLimit;
    return;
  }
  plugging_guard.quiet_periods = quiet;
  const int32_t limit = plugging_guard.field_limit;
  const int32_t ahead = regulator_math::magnitude(proud_buzeni) + kFieldLimitAheadOfField;
  if (limit < ahead) plugging_guard.field_limit = limit + kFieldLimitRisePerPeriod;
}
