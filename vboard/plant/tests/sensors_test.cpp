// The current sensors must be the exact inverse of the controller's scaling,
// clamped to the converter's range; the voltage inputs span 0..V_ref.
#include <gtest/gtest.h>

#include <cmath>

#include "plant.hpp"
#include "sensors.hpp"

namespace plant {
namespace {

// A count is 193 mA and the reading falls as the current rises: 3109 gives +193 mA, and the ends 0
// and 4095 give 600.230 A and -190.105 A, which is where the cases below clamp.
int32_t controller_armature_ma(int32_t raw) { return 193 * (3110 - raw); }
// 13 mA a count, rising with the current, from -40.391 A at 0 to 12.844 A at 4095.
int32_t controller_field_ma(int32_t raw) { return 13 * (raw - 3107); }

TEST(Sensors, ArmatureCurrentMapsToTheRawReadingTheScalingExpects) {
  struct Case {
    double amps;
    uint16_t raw;
  };
  // Half a count is 0.0965 A, so 0.0964 A still reads 3110 and 0.0966 A reads 3109.
  const Case cases[] = {
      {0.0, 3110},  {0.193, 3109}, {-0.193, 3111},   {0.0964, 3110}, {0.0966, 3109},
      {600.230, 0}, {650.0, 0},    {-190.105, 4095}, {-250.0, 4095}, {100.0, 2592},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_raw(armature_sensor_counts(c.amps)), c.raw) << c.amps << " A";
  }
}

TEST(Sensors, FieldCurrentMapsToTheRawReadingTheScalingExpects) {
  struct Case {
    double amps;
    uint16_t raw;
  };
  const Case cases[] = {
      {0.0, 3107}, {0.013, 3108}, {-0.013, 3106}, {-40.391, 0}, {-45.0, 0}, {12.844, 4095}, {20.0, 4095}, {10.0, 3876},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_raw(field_sensor_counts(c.amps)), c.raw) << c.amps << " A";
  }
}

TEST(Sensors, ScalingOfTheReadingGivesTheCurrentBackWithinHalfACount) {
  for (double amps = -150.0; amps <= 150.0; amps += 0.77) {
    const int32_t ma = controller_armature_ma(clamp_raw(armature_sensor_counts(amps)));
    // Rounding to the nearest count errs by at most half of one, 96.5 mA here; the sweep stays
    // inside the converter's range, since a clamped reading could miss by more.
    EXPECT_NEAR(ma, amps * 1000.0, 193.0 / 2 + 1e-6) << amps;
  }
  for (double amps = -12.0; amps <= 12.0; amps += 0.031) {
    const int32_t ma = controller_field_ma(clamp_raw(field_sensor_counts(amps)));
    EXPECT_NEAR(ma, amps * 1000.0, 13.0 / 2 + 1e-6) << amps;
  }
}

TEST(Sensors, VoltageInputsSpanTheConverterAndClampAtTheRails) {
  struct Case {
    double volts;
    uint16_t raw;
  };
  const Case cases[] = {{-0.5, 0}, {0.0, 0}, {1.0, 1241}, {3.3, 4095}, {5.0, 4095}, {0.0806, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_raw(voltage_counts(c.volts, 3.3)), c.raw) << c.volts << " V";
  }
  // NaN fails every ordered comparison, so limits alone may let it through to an integer
  // conversion that is undefined; it has to read 0.
  EXPECT_EQ(clamp_raw(std::nan("")), 0);
}

TEST(Sensors, PlantReadsEachChannelAndNoiseRepeatsWithItsSeed) {
  PlantParameters p;
  Plant quiet(p);
  quiet.set_pedal_volts(1.0);
  quiet.set_lever_volts(3.3);
  EXPECT_EQ(quiet.adc_raw(AnalogueChannel::pedal), 1241);
  EXPECT_EQ(quiet.adc_raw(AnalogueChannel::lever), 4095);
  EXPECT_EQ(quiet.adc_raw(AnalogueChannel::armature_current), 3110);
  EXPECT_EQ(quiet.adc_raw(AnalogueChannel::field_current), 3107);
  EXPECT_DOUBLE_EQ(quiet.adc_volts(AnalogueChannel::lever), 3.3);

  p.sensor_noise = 2.0;
  p.noise_seed = 7;
  Plant first(p), second(p);
  double sum = 0.0, square = 0.0;
  constexpr int samples = 20000;
  for (int n = 0; n < samples; ++n) {
    const int raw = first.adc_raw(AnalogueChannel::armature_current);
    // Equal seeds have to give equal noise draw by draw; the assertion stops at the first
    // difference.
    ASSERT_EQ(raw, second.adc_raw(AnalogueChannel::armature_current));
    sum += raw - 3110;
    square += (raw - 3110.0) * (raw - 3110.0);
  }
  // The mean of 20000 samples scatters by about 2 / sqrt(20000) = 0.014 counts, so 0.1 leaves
  // ample room.
  EXPECT_NEAR(sum / samples, 0.0, 0.1);
  EXPECT_NEAR(std::sqrt(square / samples), 2.0, 0.1);  // rounding adds 1/12 count^2
  // Noise is on the current sensors only.
  EXPECT_EQ(first.adc_raw(AnalogueChannel::pedal), 0);
}

}  // namespace
}  // namespace plant
