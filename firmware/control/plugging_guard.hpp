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
#include "control/chopper_legs.hpp"

// The plugging level: 60 A, a fifth of the stage's 300-A rating and below the
// motor's 100-A drive current, so plug braking never loads the motor or the
// freewheel diodes (48 W at 0.8 V) more than driving does.
constexpr int32_t kPluggingCurrent = 60000;  // mA
// A current of the reference's sign is let beyond the reference by this margin
// (the default drive's regenerating current overshoots its -100 A by 17 A while
// the field-weakening loop hands over; the cuts begin 10 A before the margin)
// and never held below the plugging level.
constexpr int32_t kPluggingReferenceMargin = 30000;  // mA
// Beyond the cut level (below) by more than this, 100 A at the plugging level,
// the field limit has not held: the limit goes to zero and the field loop,
// its integrator cleared, drives the field down.
constexpr int32_t kPluggingHoldLostBeyond = 40000;  // mA

// The field reference's limit (magnitude, mA): kNoPluggingLimit unless the guard
// acts.
constexpr int32_t kNoPluggingLimit = INT32_MAX;

struct PluggingGuard {
  volatile int32_t field_limit;
  volatile int32_t previous_current;  // proud_kotva of the step before, mA
  // The chopper's legs as written for the period whose current the next step
  // sees: kMotoringDrove, kRegeneratingDrove.
  volatile uint8_t legs_drove;
  volatile uint16_t quiet_periods;  // since the last cut or hold
  // plugging_cut_from() for the reference it was last formed for.
  volatile int32_t cut_from_reference;
  volatile int32_t cut_from;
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

// A freewheeling current of more than kPluggingWatchFrom is watched. 3 A is 15
// counts of the sensor, 2.6 times a noise of 6 counts.
constexpr int32_t kPluggingWatchFrom = 3000;  // mA
// A freewheeling current beyond the reference that rises by more than this per
// period holds the field where it is (the field builds up against the chopper).
constexpr int32_t kPluggingHoldRisingBy = 1000;  // mA
// After a cut the current goes on rising for some 5 A (the field decays with its
// own time constant of 10 to 20 ms): the cuts begin 10 A below the allowed
// current, so that the plugging level holds.
constexpr int32_t kPluggingCutAhead = 10000;  // mA
// A controlled current that freewheels decays by at least 1.4 A per period above
// the plugging level (the diode's 0.8 V and 60 A x 34 mOhm over 100 uH); an
// uncontrolled one holds or rises. Falling by more than 4 counts (0.77 A) from
// one period to the next is a decay.
constexpr int32_t kPluggingDecayPerPeriod = 772;  // mA

// |value| by sign mask, for an armature current reading (never INT32_MIN).
constexpr int32_t reading_magnitude(int32_t value) { return (value ^ (value >> 31)) - (value >> 31); }

// The guard's actions, out of line: they are rare.
void cut_plugging_field(int32_t beyond);
void hold_plugging_field(int32_t current);
void raise_plugging_field_limit();

// The current from which the field is cut: the plugging level, or the
// reference's magnitude and the margin, less kPluggingCutAhead.
int32_t plugging_cut_from(int32_t armature_reference);

[[gnu::always_inline]] inline void refresh_field_bounds(int32_t limit) {
  const int32_t upper = static_cast<int32_t>(buzeni_max);
  const int32_t lower = buzeni_min;
  field_bounds.upper = upper < limit ? upper : limit;
  field_bounds.lower = lower < limit ? lower : limit;
}

// A freewheeling current beyond kPluggingWatchFrom: holds, cuts or lets the
// limit rise (previous: the current a period before).
[[gnu::always_inline]] inline void judge_freewheeling_current(int32_t current, int32_t previous) {
  const int32_t now = reading_magnitude(current);
  const int32_t change = now - reading_magnitude(previous);
  if (change > kPluggingHoldRisingBy) {
    hold_plugging_field(current);
  } else if (change >= -kPluggingDecayPerPeriod && now > kPluggingCurrent - kPluggingCutAhead) {
    // Formed anew only when the reference has changed.
    const int32_t reference = In_ref_kotva;
    if (reference != plugging_guard.cut_from_reference) {
      plugging_guard.cut_from_reference = reference;
      plugging_guard.cut_from = plugging_cut_from(reference);
    }
    const int32_t cut_from = plugging_guard.cut_from;
    if (now > cut_from) {
      cut_plugging_field(now - cut_from);
    } else if (plugging_guard.field_limit != kNoPluggingLimit) {
      raise_plugging_field_limit();
    }
  } else if (plugging_guard.field_limit != kNoPluggingLimit) {
    raise_plugging_field_limit();
  }
}

// Once per PWM period, in the armature phase's tail, on the armature current just
// measured (proud_kotva, read once for the guard and the stage checks) and the
// legs that drove it; then the field bounds of the coming field phase.
[[gnu::always_inline]] inline void plugging_guard_step(int32_t current) {
  const int32_t previous = plugging_guard.previous_current;
  plugging_guard.previous_current = current;
  const uint8_t drove = plugging_guard.legs_drove;
  plugging_guard.legs_drove = static_cast<uint8_t>((kotva_H != 0 ? kMotoringDrove : 0) |
                                                   (kotva_L != kRegeneratingOff ? kRegeneratingDrove : 0));
  // A current whose leg was not driven flows through a freewheel diode (or the
  // other leg), driven by the EMF alone.
  const uint8_t its_leg = current > 0 ? kMotoringDrove : kRegeneratingDrove;
  const bool freewheeling = (drove & its_leg) == 0;
  // Readings lie within -190105 to 600230 mA: their magnitudes without a check.
  if (__builtin_expect(freewheeling && reading_magnitude(current) > kPluggingWatchFrom, 0)) {
    judge_freewheeling_current(current, previous);
  } else if (plugging_guard.field_limit != kNoPluggingLimit) {
    raise_plugging_field_limit();
  }
  refresh_field_bounds(plugging_guard.field_limit);
}

[[gnu::always_inline]] inline void plugging_guard_step() { plugging_guard_step(proud_kotva); }
