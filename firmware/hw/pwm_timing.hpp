// PWM timing shared by both power stages: centre-aligned at 64 MHz, 0..1600..0.
#pragma once

#include <cstdint>

constexpr uint16_t kPwmPeriodCounts = 1600;  // compare value of a full-on period
// The field bridge's largest duty, 98 % of the period, either way.
constexpr uint16_t kFieldDutyLimitCounts = 1568;
// The armature regulator's output is in 1/100 duty count: its limits are the
// whole period either way.
constexpr int32_t kArmatureOutputLimit = int32_t{kPwmPeriodCounts} * 100;
constexpr uint8_t kTim1DeadTime = 61;
