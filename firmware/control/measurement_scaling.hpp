// Sensor scaling of the raw 12-bit readings into milliamperes.
#pragma once

#include <cstdint>

// The converters' highest reading, one rail of every sensor (the other is 0).
constexpr int32_t kRawRail = 4095;

constexpr int32_t kArmatureZeroRaw = 3110;
constexpr int32_t kArmatureMilliampsPerCount = 193;  // current falls as raw rises
constexpr int32_t kFieldZeroRaw = 3107;
constexpr int32_t kFieldMilliampsPerCount = 13;

constexpr int32_t armature_current_from_raw(uint16_t raw) {
  return kArmatureMilliampsPerCount * (kArmatureZeroRaw - static_cast<int32_t>(raw));
}

constexpr int32_t field_current_from_raw(uint16_t raw) {
  return kFieldMilliampsPerCount * (static_cast<int32_t>(raw) - kFieldZeroRaw);
}
