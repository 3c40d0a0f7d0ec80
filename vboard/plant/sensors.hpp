// The analogue front end as the controller's ADC sees it. The current sensors
// are the exact inverse of the controller's scaling
//   armature: i_a = 193 mA * (3110 - raw)    field: i_f = 13 mA * (raw - 3107)
// rounded to the nearest count and clamped to the converter's 0..4095, with
// optional Gaussian noise (seeded, so runs repeat). Voltage inputs map 0 V..V_ref
// onto 0..4095.
#pragma once

#include <cstdint>
#include <random>

namespace plant {

constexpr int32_t adc_full_scale = 4095;
constexpr int32_t armature_zero_raw = 3110;
constexpr double armature_amps_per_count = 0.193;
constexpr int32_t field_zero_raw = 3107;
constexpr double field_amps_per_count = 0.013;

uint16_t clamp_raw(double counts);
// What a current sensor with a gain error and an offset reports for `amps`.
inline double sensed(double amps, double gain_error, double offset) { return amps * (1.0 + gain_error) + offset; }
double armature_sensor_counts(double amps);  // unrounded, unclamped
double field_sensor_counts(double amps);
double voltage_counts(double volts, double reference);

class SensorNoise {
 public:
  SensorNoise(double sigma_counts, uint64_t seed) : sigma_(sigma_counts), engine_(seed) {}
  double sample() { return sigma_ > 0.0 ? sigma_ * normal_(engine_) : 0.0; }

 private:
  double sigma_;
  std::mt19937_64 engine_;
  std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace plant
