/*
 * Converts between console data bytes and stored values in integer arithmetic that truncates. Each
 * reverse function checks the wanted value against a range, then passes its forward function to
 * nearest_byte, which compares results in that function's own unit. A changed forward rule
 * therefore carries over to the reverse search, but the range check in front of it has to be kept
 * in step. There is no state, so calls may come in any order.
 */
#include "byte_scaling.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvara::console {

namespace {

// a * span / 255, truncated, as the controller scales a data byte.
uint32_t scaled(uint8_t a, uint32_t span) { return static_cast<uint32_t>(a) * span / wire::kByteFullScale; }

}  // namespace

// Truncation comes before the offset is taken off, so results lean toward the negative end, not
// toward zero. With the -100000 to 100000 mA range of the client help, byte 127 gives 99607 -
// 100000 = -393 and byte 128 gives 392, so no byte stores exactly 0.
int32_t armature_reference_mA(uint8_t a) {
  return static_cast<int32_t>(scaled(a, wire::kArmatureReferenceSpan_mA)) -
         static_cast<int32_t>(wire::kArmatureReferenceOffset_mA);
}

int32_t field_limit_mA(uint8_t a) {
  const int32_t milliamps = static_cast<int32_t>(a * wire::kFieldLimitStep_mA);
  return milliamps > kFieldLimitMax_mA ? kFieldLimitMax_mA : milliamps;
}

int32_t field_step_duty_counts(uint8_t a) {
  const int32_t duty = static_cast<int32_t>(scaled(a, wire::kStepDutyFullScale_counts));
  return duty > kFieldStepDutyLimitCounts ? kFieldStepDutyLimitCounts : duty;
}

int32_t armature_step_duty_counts(uint8_t a) {
  return static_cast<int32_t>(scaled(a, wire::kStepDutyFullScale_counts));
}

int32_t weakening_boost_percent(uint8_t a) {
  return static_cast<int32_t>(scaled(a, wire::kWeakeningBoostFullScale_percent));
}

int32_t status_period_ms(uint8_t a, bool manual_mode) {
  const int32_t steps = static_cast<int32_t>(manual_mode ? wire::kStatusPeriodSlotsPerStepManual : 1);
  return steps * static_cast<int32_t>(a) * kTransmitSlot_ms;
}

int32_t duty_percent_printed(int32_t duty_counts) {
  return duty_counts / static_cast<int32_t>(wire::kStepDutyCountsPerPrintedPercent);
}

namespace {

// Searches all 256 bytes: the forward rules are not all invertible in closed
// form (truncation, the duty limit), and 256 evaluations cost nothing.
template <typename Forward>
uint8_t nearest_byte(double wanted, Forward forward) {
  uint8_t best = 0;
  double best_distance = std::fabs(forward(0) - wanted);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int a = 1; a <= 255; ++a) {
    const double distance = std::fabs(forward(static_cast<uint8_t>(a)) - wanted);
    // Strictly smaller, so among bytes that store the same limited value the lowest wins: a field
    // limit of 10500 mA gives byte 105, not 255.
    if (distance < best_distance) {
      best = static_cast<uint8_t>(a);
      best_distance = distance;
    }
  }
  return best;
}

// Both ends belong to the range; NaN fails the comparisons and is rejected.
bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

std::optional<uint8_t> nearest_armature_reference_byte(int64_t wanted_mA) {
  if (!within(static_cast<double>(wanted_mA), kArmatureReferenceMin_mA, kArmatureReferenceMax_mA)) return std::nullopt;
  return nearest_byte(static_cast<double>(wanted_mA),
                      [](uint8_t a) { return static_cast<double>(armature_reference_mA(a)); });
}

std::optional<uint8_t> nearest_field_limit_byte(int64_t wanted_mA) {
  if (!within(static_cast<double>(wanted_mA), 0, kFieldLimitMax_mA)) return std::nullopt;
  return nearest_byte(static_cast<double>(wanted_mA), [](uint8_t a) { return static_cast<double>(field_limit_mA(a)); });
}

std::optional<uint8_t> nearest_field_step_byte(double wanted_percent) {
  const double limit_percent = 100.0 * kFieldStepDutyLimitCounts / kPwmPeriodCounts;
  if (!within(wanted_percent, 0.0, limit_percent)) return std::nullopt;
  // The search compares counts with counts, so the percentage is converted before it starts.
  const double wanted_counts = wanted_percent * kPwmPeriodCounts / 100.0;
  return nearest_byte(wanted_counts, [](uint8_t a) { return static_cast<double>(field_step_duty_counts(a)); });
}

std::optional<uint8_t> nearest_armature_step_byte(double wanted_percent) {
  if (!within(wanted_percent, 0.0, 100.0)) return std::nullopt;
  const double wanted_counts = wanted_percent * kPwmPeriodCounts / 100.0;
  return nearest_byte(wanted_counts, [](uint8_t a) { return static_cast<double>(armature_step_duty_counts(a)); });
}

std::optional<uint8_t> nearest_weakening_boost_byte(double wanted_percent) {
  if (!within(wanted_percent, 0.0, 100.0)) return std::nullopt;
  return nearest_byte(wanted_percent, [](uint8_t a) { return static_cast<double>(weakening_boost_percent(a)); });
}

std::optional<uint8_t> nearest_status_period_byte(int64_t wanted_ms, bool manual_mode) {
  // The upper end moves with the mode: 255 steps of 100 ms reach 25500 ms, 255 steps of 50 ms only
  // 12750 ms.
  if (!within(static_cast<double>(wanted_ms), 0, status_period_ms(255, manual_mode))) return std::nullopt;
  return nearest_byte(static_cast<double>(wanted_ms),
                      [manual_mode](uint8_t a) { return static_cast<double>(status_period_ms(a, manual_mode)); });
}

}  // namespace kelvara::console
