// The two legs of the armature chopper: their compare values and the rule for a
// change from one leg to the other.
#pragma once

#include <cstdint>

#include "base/state.hpp"
#include "hw/pwm_timing.hpp"

// CH1 is active below its compare value, CH2 above it: 0 on CH1 and 1600 on CH2
// both mean "not driven"; 0 on CH2 drives it for the whole period.
constexpr uint16_t kMotoringOff = 0;
constexpr uint16_t kRegeneratingOff = kPwmPeriodCounts;
constexpr uint16_t kRegeneratingFullOn = 0;

// CH1 and CH2 switch the two transistors of one half-bridge. Within a period the
// short-pulse rule keeps 61 counts between them, but a leg on for the whole period
// ends (or begins) at the very update event where the other leg's new pulse
// begins (or ends). So a change of leg from or to a full-on leg first gives one
// period with both legs off: shoot-through of the half-bridge otherwise.
// `kotva_H` and `kotva_L` hold the compare values of the previous period.
inline bool changes_leg_at_full_on(uint16_t motoring, uint16_t regenerating) {
  const uint16_t previous_motoring = kotva_H;
  const uint16_t previous_regenerating = kotva_L;
  const bool was_motoring = previous_motoring != kMotoringOff;
  const bool was_regenerating = previous_regenerating != kRegeneratingOff;
  const bool changes_leg =
      (motoring != kMotoringOff && was_regenerating) || (regenerating != kRegeneratingOff && was_motoring);
  const bool full_on = motoring == kPwmPeriodCounts || regenerating == 0 || previous_motoring == kPwmPeriodCounts ||
                       previous_regenerating == 0;
  return changes_leg && full_on;
}
