/*
 * Starts both ceilings at INT32_MAX, which no 32-bit reference exceeds, so neither limits anything
 * until it is lowered.
 */
#include "base/thermal_ceiling.hpp"

volatile int32_t armature_current_ceiling = kNoCeiling;
volatile int32_t field_current_ceiling = kNoCeiling;
