/*
 * Turns currents and voltages into fractional ADC counts, with clamp_raw as the separate step that
 * rounds a count and limits it to 0..4095.
 */
#include "sensors.hpp"

#include <cmath>

namespace plant {

uint16_t clamp_raw(double counts) {
  const double rounded = std::nearbyint(counts);
  if (!(rounded > 0.0)) return 0;  // also NaN
  if (rounded >= adc_full_scale) return adc_full_scale;
  return static_cast<uint16_t>(rounded);
}

// The count falls as the current rises: 193 A gives 3110 - 1000 = 2110.
double armature_sensor_counts(double amps) { return armature_zero_raw - amps / armature_amps_per_count; }

double field_sensor_counts(double amps) { return field_zero_raw + amps / field_amps_per_count; }

double voltage_counts(double volts, double reference) { return volts / reference * adc_full_scale; }

}  // namespace plant
