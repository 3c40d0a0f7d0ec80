#include "control/stage_trips.hpp"

#include "base/drive_limits.hpp"
#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/interrupt_chain.hpp"
#include "control/measurement_scaling.hpp"
#include "control/stage_outputs.hpp"
#include "hw/forced_outputs.hpp"
#include "hw/pwm_timing.hpp"

namespace {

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
constexpr uint16_t kFullMotoringDuty = kPwmPeriodCounts;
constexpr uint16_t kUnansweredFullDutyPeriods = 400;
// Each response watch runs once a millisecond (20 periods).
constexpr uint16_t kPeriodsPerWatch = 20;

// The field stage's duty limit (Out_buzeni, duty counts either way). At the
// limit the field changes by 0.8 A/ms (48 V over 60 mH): a build-up or a
// reversal passes through +-1 A within some 2.5 ms. 5 ms at the limit with the
// reading inside +-1 A: the sensor is stuck (or the winding open); from the
// highest regulated field (10.5 A) the real field is then at most 11.9 A.
constexpr int32_t kFieldDutyLimit = kFieldDutyLimitCounts;
constexpr int32_t kNoFieldMilliamps = 1000;
constexpr uint16_t kFieldAtLimitPeriods = 100;

// Once the armature has been seen motoring with at least 10 A with the regulator
// on, the duty at which it last did is known to drive a current: any motoring
// duty above it drives more (a regenerating current through the diodes says
// nothing about that duty). Duty above it, summed while the reading shows no
// current and the reference asks for some, is what a sensor stuck at zero
// hides; 13333 counts (8.3 periods of the whole bus) would drive 200 A into the
// standing armature (100 uH). Until a current has been seen (after a reset or a
// restart at speed, when the regulator still catches up with the motor's EMF)
// only the full-duty watch applies.
constexpr int32_t kCurrentSeenMilliamps = 10000;
constexpr uint32_t kHiddenDutyBudget = 13333;

}  // namespace

StageWatch stage_watch = {};

// The rail at 4095 is the band's lower end; the one at 0 reads 4095 counts
// above it (+600 A).
void trip_on_armature_reading(int32_t milliamps) {
  const int32_t rail_at_zero = armature_rail_milliamps + kArmatureMilliampsPerCount * kRawRail;
  const bool at_rail = milliamps <= armature_rail_milliamps || milliamps >= rail_at_zero;
  trip_stages(at_rail ? kTripArmatureSensorAtRail : kTripArmatureOvercurrent);
}

// The field's rails read -40.4 A and +12.84 A (with the zero's bound at most
// 0.33 A nearer): beyond the trip level either way, told apart from an
// overcurrent by the sensor's range.
void trip_on_field_reading(int32_t milliamps) {
  constexpr int32_t kRailAbove = kFieldMilliampsPerCount * (kRawRail - kFieldZeroRaw) - 400;
  constexpr int32_t kRailBelow = -kFieldMilliampsPerCount * kFieldZeroRaw + 400;
  const bool at_rail = milliamps >= kRailAbove || milliamps <= kRailBelow;
  trip_stages(at_rail ? kTripFieldSensorAtRail : kTripFieldOvercurrent);
}

namespace {

bool armature_unanswered(int32_t current) {
  const bool no_current = within(current, -kNoCurrentMilliamps, kNoCurrentMilliamps);
  return no_current && Err_kotva >= kAskedForMilliamps;
}

int32_t magnitude(int32_t value) { return value < 0 ? -value : value; }

// The duty applied above the last duty known to drive a current, while none is
// read. True once it would have driven 200 A. A field grown since then raises
// the motor's EMF in proportion at most (the magnetisation saturates), and with
// it the duty that drives no current: the known duty is scaled by the field.
bool hidden_current(int32_t current, uint16_t duty, int32_t field) {
  if (current >= kCurrentSeenMilliamps) {
    stage_watch.current_seen = true;
    stage_watch.duty_with_current = duty;
    stage_watch.field_with_current = magnitude(field);
    stage_watch.hidden_duty = 0;
    return false;
  }
  if (!stage_watch.current_seen || !armature_unanswered(current)) {
    stage_watch.hidden_duty = 0;
    return false;
  }
  const int32_t field_now = magnitude(field);
  const int32_t field_then = stage_watch.field_with_current;
  int32_t known = stage_watch.duty_with_current;
  if (field_now > field_then && field_then > 0) {
    known = known * field_now / field_then;  // at most 1600 x 40391: within 32 bits
  }
  if (duty <= known) {
    stage_watch.hidden_duty = 0;
    return false;
  }
  stage_watch.hidden_duty = stage_watch.hidden_duty + kPeriodsPerWatch * static_cast<uint32_t>(duty - known);
  return stage_watch.hidden_duty > kHiddenDutyBudget;
}

}  // namespace

volatile int32_t armature_rail_milliamps = kArmatureMilliampsPerCount * (kArmatureZeroRaw - kRawRail);

namespace {

// The first cause is kept: the test and the write in one step (exclusive access),
// since a trip from the chain's tail or the main loop may be interrupted by one
// from the chain.
void latch(uint8_t code) {
  uint8_t none = kTripNone;
  if (__atomic_compare_exchange_n(&trip_code, &none, code, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    trip_report_pending = 1;
  }
}

void both_stages_off_and_held() {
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
}

}  // namespace

// The code first: the update handler lets the hold go only with no code latched,
// so a hold it sees is never let go before its cause is latched.
void trip_stages(uint8_t code) {
  latch(code);
  both_stages_off_and_held();
}

void watch_armature_response(int32_t armature, int32_t field) {
  if (reg_kotva_en != 0) {
    const uint16_t duty = kotva_H;
    if (hidden_current(armature, duty, field)) {
      trip_stages(kTripArmatureCurrentMissing);
      return;
    }
    if (duty == kFullMotoringDuty && armature_unanswered(armature)) {
      stage_watch.unanswered_periods = static_cast<uint16_t>(stage_watch.unanswered_periods + 1);
      if (stage_watch.unanswered_periods >= kUnansweredFullDutyPeriods / kPeriodsPerWatch) {
        trip_stages(kTripArmatureCurrentMissing);
      }
    } else {
      stage_watch.unanswered_periods = 0;
    }
  } else {
    stage_watch.current_seen = false;
    stage_watch.hidden_duty = 0;
    stage_watch.unanswered_periods = 0;
  }
}

void watch_field_response(int32_t field) {
  if (reg_buzeni_en != 0 && !within(Out_buzeni, -(kFieldDutyLimit - 1), kFieldDutyLimit - 1) &&
      within(field, -kNoFieldMilliamps, kNoFieldMilliamps)) {
    stage_watch.field_at_limit_periods = static_cast<uint16_t>(stage_watch.field_at_limit_periods + 1);
    if (stage_watch.field_at_limit_periods >= kFieldAtLimitPeriods / kPeriodsPerWatch)
      trip_stages(kTripFieldCurrentMissing);
  } else {
    stage_watch.field_at_limit_periods = 0;
  }
}

void reset_response_watches() {
  stage_watch.previous_armature = proud_kotva;
  stage_watch.previous_field = proud_buzeni;
  stage_watch.unanswered_periods = 0;
  stage_watch.current_seen = false;
  stage_watch.hidden_duty = 0;
  stage_watch.field_at_limit_periods = 0;
}
