// PWM timing shared by both power stages: centre-aligned at 64 MHz, 0..1600..0.
#pragma once

#include <cstdint>

constexpr uint16_t kPwmPeriodCounts = 1600;  // compare value of a full-on period
constexpr uint8_t kTim1DeadTime = 61;
