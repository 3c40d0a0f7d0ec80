// How the controller turns the data byte of a console pair into the value it
// stores, and the reverse: the data byte that comes nearest to a wanted value.
// The forward rules are the controller's console table (its numbers in
// protocol/console_protocol.hpp); the client uses them to tell the operator
// what will really be stored before anything is sent.
#pragma once

#include <cstdint>
#include <optional>

#include "console_protocol.hpp"

namespace kelvara::console {

namespace wire = kelvara::protocol::console;

// Manual-mode command numbers (the command byte of a pair).
enum class Command : uint8_t {
  ArmatureReference = wire::kCommandArmatureReference,
  FieldMax = wire::kCommandFieldMax,
  FieldMin = wire::kCommandFieldMin,
  Kp = wire::kCommandKp,
  Ki = wire::kCommandKi,
  KpField = wire::kCommandKpField,
  KiField = wire::kCommandKiField,
  KpArmature = wire::kCommandKpArmature,
  KiArmature = wire::kCommandKiArmature,
  StatusPeriod = wire::kCommandStatusPeriod,
  Lever = wire::kCommandLever,
  RecordField = wire::kCommandRecordField,
  RecordArmature = wire::kCommandRecordArmature,
  RecordWeakening = wire::kCommandRecordWeakening,
  Help = wire::kCommandHelp,
};

constexpr uint8_t kUnlockCode = wire::kUnlockCode;

// Range of the armature reference that command 0 can set.
constexpr int32_t kArmatureReferenceMin_mA = -static_cast<int32_t>(wire::kArmatureReferenceOffset_mA);
constexpr int32_t kArmatureReferenceMax_mA =
    static_cast<int32_t>(wire::kArmatureReferenceSpan_mA - wire::kArmatureReferenceOffset_mA);
constexpr int32_t kFieldLimitMax_mA = static_cast<int32_t>(wire::kFieldLimitMax_mA);
constexpr int32_t kPwmPeriodCounts = wire::kStepDutyFullScale_counts;
constexpr int32_t kFieldStepDutyLimitCounts = wire::kFieldStepDutyLimit_counts;
constexpr int32_t kTransmitSlot_ms = wire::kStatusPeriodSlot_ms;

// Forward rules: what the controller stores for data byte a.
int32_t armature_reference_mA(uint8_t a);
int32_t field_limit_mA(uint8_t a);             // commands 1 and 2, limited
int32_t field_step_duty_counts(uint8_t a);     // command 11, limited
int32_t armature_step_duty_counts(uint8_t a);  // command 12
int32_t weakening_boost_percent(uint8_t a);    // command 13
// Status-line period in milliseconds; the unit of the byte depends on whether
// manual mode is in force (two transmit slots) or not (one slot).
int32_t status_period_ms(uint8_t a, bool manual_mode);

// The percentage the controller prints for a stored step duty.
int32_t duty_percent_printed(int32_t duty_counts);

// Reverse rules: the data byte whose stored value is nearest to the wanted one
// (the lower byte on a tie), or nothing when the wanted value lies outside what
// the command can store.
std::optional<uint8_t> nearest_armature_reference_byte(int64_t wanted_mA);
std::optional<uint8_t> nearest_field_limit_byte(int64_t wanted_mA);
std::optional<uint8_t> nearest_field_step_byte(double wanted_percent);
std::optional<uint8_t> nearest_armature_step_byte(double wanted_percent);
std::optional<uint8_t> nearest_weakening_boost_byte(double wanted_percent);
std::optional<uint8_t> nearest_status_period_byte(int64_t wanted_ms, bool manual_mode);

}  // namespace kelvara::console
