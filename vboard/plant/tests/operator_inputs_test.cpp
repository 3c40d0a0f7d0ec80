// Lever positions and pedal settings as pin voltages, and the readings the
// controller decodes from them.
#include <gtest/gtest.h>

#include "operator_inputs.hpp"
#include "sensors.hpp"

namespace plant {
namespace {

uint16_t reading(double volts) { return clamp_raw(voltage_counts(volts, 3.3)); }

// The controller's decoding of the lever reading into a position.
int position(uint16_t raw) {
  int p = (static_cast<int>(raw) - 1000) / 480;
  return p < 0 ? 0 : (p > 3 ? 3 : p);
}

TEST(OperatorInputs, LeverPositionsLandInTheirBands) {
  struct Case {
    const char* text;
    int position;
  };
  for (const Case& c : {Case{"P", 0}, Case{"r", 1}, Case{"N", 2}, Case{"d", 3}}) {
    const auto volts = lever_volts(c.text, 3.3);
    ASSERT_TRUE(volts) << c.text;
    EXPECT_EQ(position(reading(*volts)), c.position) << c.text;
  }
  EXPECT_LE(reading(*lever_volts("P", 3.3)), 100);   // local mode may start at P
  EXPECT_LE(reading(*lever_volts("N", 3.3)), 2200);  // local mode holds at N
  EXPECT_GT(reading(*lever_volts("D", 3.3)), 2440);
  EXPECT_DOUBLE_EQ(*lever_volts("1.5V", 3.3), 1.5);
  EXPECT_DOUBLE_EQ(*lever_volts("2", 3.3), 2.0);
  EXPECT_FALSE(lever_volts("X", 3.3));
  EXPECT_FALSE(lever_volts("1.5A", 3.3));
}

TEST(OperatorInputs, PedalTakesVoltsOrAShareOfTheReference) {
  EXPECT_DOUBLE_EQ(*pedal_volts("1.2", 3.3), 1.2);
  EXPECT_DOUBLE_EQ(*pedal_volts("1.2V", 3.3), 1.2);
  EXPECT_DOUBLE_EQ(*pedal_volts("100%", 3.3), 3.3);
  EXPECT_EQ(reading(*pedal_volts("50%", 3.3)), 2048);
  EXPECT_FALSE(pedal_volts("half", 3.3));
  EXPECT_FALSE(pedal_volts("%", 3.3));
  EXPECT_FALSE(pedal_volts("", 3.3));
  EXPECT_DOUBLE_EQ(*number_with_unit("-4.5Nm", "Nm"), -4.5);
  EXPECT_FALSE(number_with_unit("4.5 Nm", "Nm"));
}

}  // namespace
}  // namespace plant
