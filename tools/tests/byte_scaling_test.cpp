/*
 * Pins the conversion between command bytes and the quantities they stand for, in both directions.
 * The first test fixes what a byte stores, the second which byte is picked for a wanted value, and
 * the third which values get no byte at all. The expected numbers are literals, so a changed
 * rounding or limit shows up here.
 */
#include <gtest/gtest.h>

#include "byte_scaling.hpp"

using namespace kelvara::console;

TEST(ByteScaling, StoredValuesMatchTheControllersRules) {
  struct Case {
    uint8_t a;
    int32_t reference, field_step, armature_step, boost;
  };
  // The rows fit a truncated quotient: byte 127 gives 127 * 200000 / 255 = 99607, less 100000 is
  // -393, and 127 * 1600 / 255 = 796 counts. Byte 255 shows the field step held at 1568 while the
  // armature step reaches 1600.
  const Case cases[] = {
      {0, -100000, 0, 0, 0},        {127, -393, 796, 796, 49},    {128, 392, 803, 803, 50},
      {249, 95294, 1562, 1562, 97}, {250, 96078, 1568, 1568, 98}, {255, 100000, 1568, 1600, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.a));
    EXPECT_EQ(armature_reference_mA(c.a), c.reference);
    EXPECT_EQ(field_step_duty_counts(c.a), c.field_step);
    EXPECT_EQ(armature_step_duty_counts(c.a), c.armature_step);
    EXPECT_EQ(weakening_boost_percent(c.a), c.boost);
  }
  EXPECT_EQ(duty_percent_printed(1562), 97);
  EXPECT_EQ(duty_percent_printed(1568), 98);
  EXPECT_EQ(duty_percent_printed(1600), 100);
  EXPECT_EQ(field_limit_mA(100), 10000);
  EXPECT_EQ(field_limit_mA(105), 10500);
  EXPECT_EQ(field_limit_mA(106), 10500) << "the controller's highest field limit";
  EXPECT_EQ(field_limit_mA(255), 10500);
  // The flag selects the unit of the period byte: 100 ms when true, 50 ms when false.
  EXPECT_EQ(status_period_ms(200, true), 20000);
  EXPECT_EQ(status_period_ms(20, false), 1000);
}

TEST(ByteScaling, NearestByteComesClosestAndPrefersTheLowerOnATie) {
  // 0 mA cannot be stored: +392 (128) is nearer than -393 (127).
  EXPECT_EQ(nearest_armature_reference_byte(0), 128);
  EXPECT_EQ(nearest_armature_reference_byte(-100000), 0);
  EXPECT_EQ(nearest_armature_reference_byte(100000), 255);
  // Every byte's own stored value maps back to that byte.
  for (int a = 0; a <= 255; ++a) EXPECT_EQ(nearest_armature_reference_byte(armature_reference_mA(uint8_t(a))), a);
  EXPECT_EQ(nearest_field_limit_byte(10049), 100);
  EXPECT_EQ(nearest_field_limit_byte(10050), 100);  // tie between 10000 and 10100
  EXPECT_EQ(nearest_field_limit_byte(10051), 101);
  EXPECT_EQ(nearest_status_period_byte(1000, true), 10);
  EXPECT_EQ(nearest_status_period_byte(1000, false), 20);
  EXPECT_EQ(nearest_armature_step_byte(50.0), 128);  // 803 counts is nearer 800 than 796
  EXPECT_EQ(nearest_field_step_byte(98.0), 250);     // the first byte that gives the limit
  // Byte 84 truncates to 32 percent; 85 is the first to give 33.
  EXPECT_EQ(nearest_weakening_boost_byte(33.0), 85);
}

TEST(ByteScaling, ValuesOutsideWhatACommandStoresHaveNoByte) {
  EXPECT_FALSE(nearest_armature_reference_byte(100001));
  EXPECT_FALSE(nearest_armature_reference_byte(-100001));
  EXPECT_FALSE(nearest_field_limit_byte(-1));
  EXPECT_EQ(nearest_field_limit_byte(10500), 105);
  EXPECT_FALSE(nearest_field_limit_byte(10501));
  EXPECT_FALSE(nearest_field_step_byte(98.5));
  EXPECT_FALSE(nearest_armature_step_byte(100.1));
  EXPECT_FALSE(nearest_weakening_boost_byte(-1));
  EXPECT_FALSE(nearest_status_period_byte(25501, true));
  // The highest period is 255 units: 25500 ms or 12750 ms, depending on the flag.
  EXPECT_FALSE(nearest_status_period_byte(12751, false));
  EXPECT_TRUE(nearest_status_period_byte(12750, false));
}
