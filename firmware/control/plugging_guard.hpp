// Plugging guard: a motor whose EMF lies outside what the armature chopper
// controls (below -0.8 V, or above the bus plus 0.8 V) drives a current through
// a freewheel diode that no switching holds back: (|E| - 0.8 V) / 30 mOhm, more
// than 1000 A at 25 km/h with the field against the rotation. The guard sees
// such a current in the interrupt chain and limits the field, so that the
// current stays at the plugging level: the motor then brakes the vehicle, as a
// traction controller's plug braking does, and the field may build up fully
// once the vehicle stands.
#pragma once

#include <cstdint>

#include "base/saturating_math.hpp"
#include "base/state.hpp"

// The plugging level: 60 A, a fifth of the stage's 300-A rating and below the
// motor's 100-A drive current, so plug braking never loads the motor or the
// freewheel diodes (48 W at 0.8 V) more than driving does.
constexpr int32_t kPluggingCurrent = 60000;  // mA
// A current of the reference's sign is let beyond the reference by this margin
// (the default drive's regenerating current overshoots its -100 A by 17 A while
// the field-weakening loop hands over) and never held below the plugging level.
constexpr int32_t kPluggingReferenceMargin = 20000;  // mA
// Beyond the allowed current by more than this the field limit has not held:
// the field is driven to zero.
constexpr int32_t kPluggingHoldLostBeyond = 40000;  // mA

// The field reference's limit (magnitude, mA): kNoPluggingLimit unless the guard
// acts.
constexpr int32_t kNoPluggingLimit = INT32_MAX;

struct PluggingGuard {
  volatile int32_t field_limit;
  volatile int32_t previous_magnitude;  // |proud_kotva| of the step before, mA
  // The chopper's legs as written for the period whose current the next step
  // sees: kMotoringDrove, kRegeneratingDrove.
  volatile uint8_t legs_drove;
};
extern PluggingGuard plugging_guard;
constexpr uint8_t kMotoringDrove = 1;
constexpr uint8_t kRegeneratingDrove = 2;

// The bounds of the field reference for the coming field phase: buzeni_max and
// buzeni_min, each at most the guard's field limit. The field phase reads them as
// it would read the two settings.
struct FieldBounds {
  volatile int32_t upper;
  volatile int32_t lower;
};
extern FieldBounds field_bounds;

// A current above the plugging level: cuts the field if it is uncontrolled.
// True if it did.
bool cut_field_if_uncontrolled(int32_t current, int32_t now, int32_t before, uint8_t drove);
void raise_plugging_field_limit();

inline void refresh_field_bounds(int32_t limit) {
  const int32_t upper = static_cast<int32_t>(buzeni_max);
  const int32_t lower = buzeni_min;
  field_bounds.upper = upper < limit ? upper : limit;
  field_bounds.lower = lower < limit ? lower : limit;
}

// Once per PWM period, at the start of the armature phase (while its conversions
// run), on the armature current of the previous period and the legs that drove
// it; then the field bounds of the coming field phase.
inline void plugging_guard_step() {
  const int32_t current = proud_kotva;
  const int32_t now = regulator_math::magnitude(current);
  const uint8_t drove = plugging_guard.legs_drove;
  plugging_guard.legs_drove = static_cast<uint8_t>((kotva_H != 0 ? kMotoringDrove : 0) |
                                                   (kotva_L != 1600 ? kRegeneratingDrove : 0));
  const int32_t before = plugging_guard.previous_magnitude;
  plugging_guard.previous_magnitude = now;
  if (now > kPluggingCurrent && cut_field_if_uncontrolled(current, now, before, drove)) {
  } else if (plugging_guard.field_limit != kNoPluggingLimit) {
    raise_plugging_field_limit();
  }
  refresh_field_bounds(plugging_guard.field_limit);
}
