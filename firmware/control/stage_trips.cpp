#include "control/stage_trips.hpp"

#include "base/drive_limits.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/interrupt_chain.hpp"
#include "control/measurement_scaling.hpp"
#include "control/stage_outputs.hpp"
#include "hw/forced_outputs.hpp"

namespace {

constexpr int32_t kRawRail = 4095;

// Within +-3 A (about 15 sensor steps) the armature carries no current; a
// reference 20 A above the reading asks for one.
constexpr int32_t kNoCurrentMilliamps = 3000;
constexpr int32_t kAskedForMilliamps = 20000;
// Full motoring duty puts the whole bus across the armature: only an EMF at the
// bus keeps the current at zero, and the field-weakening loop lowers that EMF
// within some 10 ms. 20 ms at full duty with no current: the sensor is wrong.
// Below full duty no current is what a motor turning faster than the duty gives
// (a regulator catching up after a reset or a hold at speed), which the reading
// alone cannot tell from a sensor stuck at zero at standstill.
constexpr uint16_t kFullMotoringDuty = 1600;
constexpr uint16_t kUnansweredFullDutyPeriods = 400;

// The field stage's duty limit (Out_buzeni, duty counts either way) and how long
// it may stay there: a build-up from 0 to 10.5 A takes about 21 ms at the limit;
// 40 ms at the limit from zero take the field to 13.8 A at most (48 V over 3
// ohm, 20 ms), within the winding's 15 A.
constexpr int32_t kFieldDutyLimit = 1568;
constexpr uint16_t kFieldAtLimitPeriods = 800;

uint16_t unanswered_periods = 0;
uint16_t field_at_limit_periods = 0;

constexpr bool within(int32_t value, int32_t lowest, int32_t highest) {
  return static_cast<uint32_t>(value - lowest) <= static_cast<uint32_t>(highest - lowest);
}

[[gnu::noinline, gnu::cold]] void trip_on_armature_reading(int32_t milliamps) {
  trip_stages(milliamps <= armature_rail_milliamps ? kTripArmatureSensorAtRail : kTripArmatureOvercurrent);
}

// The field's rails read -40.4 A and +12.84 A (with the zero's bound at most
// 0.33 A nearer): beyond the trip level either way, told apart from an
// overcurrent by the sensor's range.
[[gnu::noinline, gnu::cold]] void trip_on_field_reading(int32_t milliamps) {
  constexpr int32_t kRailAbove = kFieldMilliampsPerCount * (kRawRail - kFieldZeroRaw) - 400;
  constexpr int32_t kRailBelow = -kFieldMilliampsPerCount * kFieldZeroRaw + 400;
  const bool at_rail = milliamps >= kRailAbove || milliamps <= kRailBelow;
  trip_stages(at_rail ? kTripFieldSensorAtRail : kTripFieldOvercurrent);
}

bool armature_unanswered() {
  const bool no_current = within(proud_kotva, -kNoCurrentMilliamps, kNoCurrentMilliamps);
  return no_current && Err_kotva >= kAskedForMilliamps;
}

}  // namespace

int32_t armature_rail_milliamps = kArmatureMilliampsPerCount * (kArmatureZeroRaw - kRawRail);

void trip_stages(uint8_t code) {
  // Forced inactive first: a pulse already loaded into TIM1's preloaded compare
  // registers would otherwise run on for up to a period.
  force_armature_outputs_inactive();
  force_field_outputs_inactive();
  armature_off();
  field_off();
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  // The chain's hold (the break's) keeps both stages off while a trip is latched.
  break_hold = 1;
  if (trip_code == kTripNone) {
    trip_code = code;
    trip_report_pending = 1;
  }
}

void check_stages() {
  // Overcurrent, or a sensor that no longer measures: off before the regulators
  // act on the reading again.
  const int32_t armature = proud_kotva;
  if (!within(armature, armature_rail_milliamps + 1, kArmatureTripMilliamps)) {
    trip_on_armature_reading(armature);
    return;
  }
  const int32_t field = proud_buzeni;
  if (!within(field, -kFieldTripMilliamps, kFieldTripMilliamps)) {
    trip_on_field_reading(field);
    return;
  }
  // A stage driven at its limit without the current it asks for: its sensor is
  // stuck (or its circuit open), and the real current may be anything.
  if (reg_kotva_en != 0 && kotva_H == kFullMotoringDuty && armature_unanswered()) {
    unanswered_periods = static_cast<uint16_t>(unanswered_periods + 1);
    if (unanswered_periods >= kUnansweredFullDutyPeriods) trip_stages(kTripArmatureCurrentMissing);
  } else {
    unanswered_periods = 0;
  }
  if (reg_buzeni_en != 0 && !within(Out_buzeni, -(kFieldDutyLimit - 1), kFieldDutyLimit - 1)) {
    field_at_limit_periods = static_cast<uint16_t>(field_at_limit_periods + 1);
    if (field_at_limit_periods >= kFieldAtLimitPeriods) trip_stages(kTripFieldCurrentMissing);
  } else {
    field_at_limit_periods = 0;
  }
}

void reset_response_watches() {
  unanswered_periods = 0;
  field_at_limit_periods = 0;
}
