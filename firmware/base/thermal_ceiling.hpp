// The currents' ceilings that the main loop's thermal estimate sets
// (supervision/thermal_limit.hpp) and the direction machine applies to the
// references it writes.
#pragma once

#include <cstdint>

constexpr int32_t kNoCeiling = INT32_MAX;
extern volatile int32_t armature_current_ceiling;  // mA, either way
extern volatile int32_t field_current_ceiling;     // mA, either way
