// How the controller turns the data byte of a console pair into the value it
// stores, and the reverse: the data byte that comes nearest to a wanted value.
// The forward rules mirror the controller's console table; the client uses them
// to tell the operator what will really be stored before anything is sent.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvara::console {

// Manual-mode command numbers (the command byte of a pair).
enum class Command : uint8_t {
    ArmatureReference = 0,
    FieldMax = 1,
    FieldMin = 2,
    Kp = 3,
    Ki = 4,
    KpField = 5,
    KiField = 6,
    KpArmature = 7,
    KiArmature = 8,
    StatusPeriod = 9,
    Lever = 10,
    RecordField = 11,
    RecordArmature = 12,
    RecordWeakening = 13,
    Help = 14,
};

constexpr uint8_t kUnlockCode = 173;

// Range of the armature reference that command 0 can set.
constexpr int32_t kArmatureReferenceMin_mA = -100000;
constexpr int32_t kArmatureReferenceMax_mA = 100000;
constexpr int32_t kFieldLimitMax_mA = 25500;
constexpr int32_t kPwmPeriodCounts = 1600;
constexpr int32_t kFieldStepDutyLimitCounts = 1568;
constexpr int32_t kTransmitSlot_ms = 50;

// Forward rules: what the controller stores for data byte a.
int32_t armature_reference_mA(uint8_t a);
int32_t field_limit_mA(uint8_t a);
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
