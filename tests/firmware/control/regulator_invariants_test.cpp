// Properties of the two current regulators that must hold after every step for
// any input: output bounds, the chopper's and the H-bridge's compare values, and
// overflow-free arithmetic (this binary runs under UBSan, which aborts on signed
// overflow). The regulators are driven the way the interrupt chain drives them,
// armature step then field step, with seeded random inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "control/pi_step.hpp"
#include "control/regulators.hpp"
#include "base/saturating_math.hpp"
#include "controller_state.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

using regulator_math::saturate;
using regulator_math::scaled;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// `matches` holds for a million values drawn from the whole 32-bit range.
template <typename Matches>
void expect_for_random_values(Matches matches, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> any_value(INT32_MIN, INT32_MAX);
  for (int n = 0; n < 1000000; ++n) {
    const int32_t value = any_value(rng);
    ASSERT_TRUE(matches(value)) << value;
  }
}

// ---------------------------------------------------------------------------
// The scaled product against plain 64-bit arithmetic, in which every
// int32 x int16 product is exact and division truncates toward zero.

TEST(RegulatorArithmetic, ScaledProductIsTheExactTruncatedQuotient) {
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -2149634, -2149633, -65539,  -65538,        -65536,
                            -1001,     -999,          -1,       0,        1,       999,           1001,
                            65536,     65538,         65539,    2149633,  2149634, INT32_MAX - 1, INT32_MAX};
  const int16_t gains[] = {INT16_MIN, INT16_MIN + 1, -1000, -999, -1, 0, 1, 255, 999, INT16_MAX};
  const auto matches = [](int32_t value, int16_t gain) {
    const int64_t product = int64_t{value} * gain;
    return scaled<10>(value, gain) == product / 10 && scaled<100>(value, gain) == product / 100 &&
           scaled<1000>(value, gain) == product / 1000;
  };
  for (const int32_t value : values) {
    for (const int16_t gain : gains) {
      EXPECT_TRUE(matches(value, gain)) << value << " x " << gain;
    }
  }
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> any_value(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int16_t> any_gain(INT16_MIN, INT16_MAX);
  for (int n = 0; n < 200000; ++n) {
    const int32_t value = any_value(rng);
    const int16_t gain = any_gain(rng);
    ASSERT_TRUE(matches(value, gain)) << value << " x " << gain;
  }
}

// The wide quotient on its whole domain, |product| <= 2^46: at the ends, around
// multiples of the divisor and of 2^16 (where the two division steps hand over),
// just past the 32-bit range, and at random.
TEST(RegulatorArithmetic, WideQuotientIsTheTruncatedQuotient) {
  using regulator_math::divide_wide;
  constexpr int64_t kEnd = int64_t{1} << 46;
  const auto matches = [](int64_t product) {
    return divide_wide<10>(product) == product / 10 && divide_wide<100>(product) == product / 100 &&
           divide_wide<1000>(product) == product / 1000 && divide_wide<16384>(product) == product / 16384;
  };
  const int64_t centres[] = {kEnd,
                             kEnd - 1000 * 65536,
                             int64_t{INT32_MAX} + 1,
                             int64_t{1} << 32,
                             int64_t{1} << 40,
                             1000LL * 65536 * 32767,
                             65536,
                             1000};
  for (const int64_t centre : centres) {
    for (int64_t delta = -1001; delta <= 1001; ++delta) {
      for (const int64_t product : {centre + delta, -centre - delta}) {
        if (product > kEnd || product < -kEnd) continue;
        ASSERT_TRUE(matches(product)) << product;
      }
    }
  }
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> any_product(-kEnd, kEnd);
  for (int n = 0; n < 1000000; ++n) {
    const int64_t product = any_product(rng);
    ASSERT_TRUE(matches(product)) << product;
  }
}

// Division by a constant through its reciprocal against the division operator,
// at the ends of the range, around multiples of the divisor and at random.
TEST(RegulatorArithmetic, ReciprocalDivisionIsTheTruncatedQuotient) {
  using regulator_math::divide;
  const auto matches = [](int32_t value) {
    return divide<10>(value) == value / 10 && divide<100>(value) == value / 100 && divide<1000>(value) == value / 1000;
  };
  for (const int32_t end : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}) {
    EXPECT_TRUE(matches(end)) << end;
  }
  for (int32_t multiple = -100000; multiple <= 100000; multiple += 10) {
    for (const int32_t value : {multiple - 1, multiple, multiple + 1}) ASSERT_TRUE(matches(value)) << value;
  }
  expect_for_random_values(matches, 5);
}

TEST(RegulatorArithmetic, ErrorAndGainsModerateExactlyWithinTheirRanges) {
  using regulator_math::error_and_gains_moderate;
  const int32_t errors[] = {INT32_MIN, -(1 << 20) - 1, -(1 << 20), -1, 0, (1 << 20) - 1, 1 << 20, INT32_MAX};
  const int16_t gains[] = {INT16_MIN, -1025, -1024, -1, 0, 1023, 1024, INT16_MAX};
  const auto within = [](int64_t value, int64_t bits) { return value >= -(1 << bits) && value < (1 << bits); };
  for (const int32_t error : errors) {
    for (const int16_t kp : gains) {
      for (const int16_t ki : gains) {
        const bool expected = within(error, 20) && within(kp, 10) && within(ki, 10);
        EXPECT_EQ(error_and_gains_moderate(error, kp, ki), expected) << error << " " << kp << " " << ki;
      }
    }
  }
}

// The bounded division (one 32-bit multiply) on every value of its range, for the
// field duty's divisor and bound and for others, against the division operator.
TEST(RegulatorArithmetic, BoundedDivisionIsTheTruncatedQuotientOnItsWholeRange) {
  using regulator_math::divide_bounded;
  const auto check = [](auto divide, int32_t divisor, int32_t bound) {
    for (int32_t value = -bound; value <= bound; ++value) {
      ASSERT_EQ(divide(value), value / divisor) << value << " / " << divisor;
    }
  };
  check([](int32_t v) { return divide_bounded<10, 15680>(v); }, 10, 15680);
  check([](int32_t v) { return divide_bounded<100, 20000>(v); }, 100, 20000);
  check([](int32_t v) { return divide_bounded<1000, 4000>(v); }, 1000, 4000);
  check([](int32_t v) { return divide_bounded<3, 40000>(v); }, 3, 40000);
}

// value x (d - 1) / d in 32 bits against the 64-bit product and division: at the
// ends, around multiples of the divisor (remainder zero or not, either sign) and
// at random.
TEST(RegulatorArithmetic, ScaledByOneLessIsTheTruncatedQuotientOfTheProduct) {
  using regulator_math::scaled_by_one_less;
  const auto matches = [](int32_t value) {
    const int64_t v = value;
    return scaled_by_one_less<1000>(value) == v * 999 / 1000 && scaled_by_one_less<10>(value) == v * 9 / 10 &&
           scaled_by_one_less<3>(value) == v * 2 / 3;
  };
  for (const int32_t end : {INT32_MIN, INT32_MIN + 1, INT32_MIN + 999, INT32_MAX - 999, INT32_MAX - 1, INT32_MAX}) {
    EXPECT_TRUE(matches(end)) << end;
  }
  for (int32_t multiple = -20000; multiple <= 20000; multiple += 1000) {
    for (int32_t delta = -2; delta <= 2; ++delta) ASSERT_TRUE(matches(multiple + delta)) << multiple + delta;
  }
  expect_for_random_values(matches, 11);
}

TEST(RegulatorArithmetic, SaturateClampsOnlyOutsideTheInt32Range) {
  EXPECT_EQ(saturate(int64_t{INT32_MAX} + 1), INT32_MAX);
  EXPECT_EQ(saturate(int64_t{INT32_MIN} - 1), INT32_MIN);
  EXPECT_EQ(saturate(INT64_MAX), INT32_MAX);
  EXPECT_EQ(saturate(INT64_MIN), INT32_MIN);
  EXPECT_EQ(saturate(INT32_MAX), INT32_MAX);
  EXPECT_EQ(saturate(INT32_MIN), INT32_MIN);
  EXPECT_EQ(saturate(-123456), -123456);
}

TEST(RegulatorArithmetic, SaturatingDifferenceIsTheClampedExactDifference) {
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -160000, -1, 0, 1, 160000, INT32_MAX - 1, INT32_MAX};
  for (const int32_t a : values) {
    for (const int32_t b : values) {
      EXPECT_EQ(regulator_math::saturating_difference(a, b), saturate(int64_t{a} - b)) << a << " - " << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Invariants after a step.

bool is_chopper_compare_value(uint16_t v) { return v == 0 || v == 1600 || (v >= 61 && v <= 1539); }

AssertionResult armature_invariants_hold() {
  const int32_t out = Out_kotva;
  const uint16_t high = kotva_H;
  const uint16_t low = kotva_L;
  if (out < -160000 || out > 160000) return AssertionFailure() << "Out_kotva " << out;
  if (!is_chopper_compare_value(high)) return AssertionFailure() << "kotva_H " << high;
  if (!is_chopper_compare_value(low)) return AssertionFailure() << "kotva_L " << low;
  const bool ch1_driven = high != 0;
  const bool ch2_driven = low != 1600;
  if (ch1_driven && ch2_driven) return AssertionFailure() << "both legs driven";
  if (out >= 0 && ch2_driven) return AssertionFailure() << "CH2 driven at " << out;
  if (out < 0 && ch1_driven) return AssertionFailure() << "CH1 driven at " << out;
  if (TIM1->CCR1.raw() != high || TIM1->CCR2.raw() != low) {
    return AssertionFailure() << "compare registers differ from kotva_H/kotva_L";
  }
  return AssertionSuccess();
}

AssertionResult field_invariants_hold() {
  const int32_t out = Out_buzeni;
  const uint16_t ccr3 = TIM3->CCR3.raw();
  const uint16_t ccr4 = TIM3->CCR4.raw();
  if (out < -1568 || out > 1568) return AssertionFailure() << "Out_buzeni " << out;
  if (ccr3 != 0 && ccr4 != 0) return AssertionFailure() << "both bridge sides driven";
  if (ccr4 != (out > 0 ? out : 0) || ccr3 != (out < 0 ? -out : 0)) {
    return AssertionFailure() << "bridge " << ccr3 << "/" << ccr4 << " for " << out;
  }
  // The reference lies between the limits, or between their negatives in reverse
  // (bounds clamped to the 32-bit range like the reference itself).
  const int64_t upper = static_cast<int32_t>(buzeni_max);
  const int64_t lower = buzeni_min;
  if (upper >= lower) {
    const bool reverse = reverzace != 0;
    const int64_t low_bound = saturate(reverse ? -upper : lower);
    const int64_t high_bound = saturate(reverse ? -lower : upper);
    if (In_ref_buzeni < low_bound || In_ref_buzeni > high_bound) {
      return AssertionFailure() << "In_ref_buzeni " << In_ref_buzeni << " outside " << low_bound << ".." << high_bound;
    }
  }
  return AssertionSuccess();
}

// Each stored sum is the exact sum of its stored operands, clamped: bounded and
// with the sign of the true value, never wrapped.
struct ArmatureBefore {
  int32_t sum;
  int16_t kp, ki;
};

AssertionResult armature_sums_exact(const ArmatureBefore& b) {
  const int64_t u = saturate(int64_t{Err_kotva} * b.kp / 100 + b.sum);
  const int64_t sum = saturate(b.sum + int64_t{Err_kotva} * b.ki / 1000 + int64_t{Exc_kotva} * b.ki / 1000);
  if (U_kotva != u) return AssertionFailure() << "U_kotva " << U_kotva << " not " << u;
  if (Sum_kotva != sum) return AssertionFailure() << "Sum_kotva " << Sum_kotva << " not " << sum;
  return AssertionSuccess();
}

struct FieldBefore {
  int32_t sum, current_sum;
  int16_t kp, ki, kp_current, ki_current;
};

AssertionResult field_sums_exact(const FieldBefore& b) {
  const int64_t u = saturate(int64_t{Err} * b.kp / 10 + b.sum);
  const int64_t sum = saturate(int64_t{b.sum} * 999 / 1000 + int64_t{Err} * b.ki / 1000 + int64_t{Exc} * b.ki / 1000);
  const int64_t u_current = saturate(int64_t{Err_buzeni} * b.kp_current / 100 + b.current_sum);
  const int64_t current_sum =
      saturate(b.current_sum + int64_t{Err_buzeni} * b.ki_current / 1000 + int64_t{Exc_buzeni} * b.ki_current / 1000);
  if (U != u) return AssertionFailure() << "U " << U << " not " << u;
  if (Sum != sum) return AssertionFailure() << "Sum " << Sum << " not " << sum;
  if (U_buzeni != u_current) return AssertionFailure() << "U_buzeni " << U_buzeni;
  if (Sum_buzeni != current_sum) return AssertionFailure() << "Sum_buzeni " << Sum_buzeni;
  return AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Random drives.

class RegulatorDrive : public ::testing::Test {
 protected:
  RegulatorDrive() { reset_controller_state(); }

  // One PWM period: armature step, then field step, each checked.
  template <typename SetArmature, typename SetField>
  void drive(int periods, SetArmature set_armature, SetField set_field) {
    for (int n = 0; n < periods; ++n) {
      set_armature();
      const ArmatureBefore armature{Sum_kotva, Kp_kotva, Ki_kotva};
      Reg_kotva();
      ASSERT_TRUE(armature_invariants_hold()) << "period " << n;
      ASSERT_TRUE(armature_sums_exact(armature)) << "period " << n;

      set_field();
      const FieldBefore field{Sum, Sum_buzeni, Kp, Ki, Kp_buzeni, Ki_buzeni};
      if (chance(2)) prepare_field_reference();  // as the interrupt chain's update handler does
      Reg_buzeni();
      ASSERT_TRUE(field_invariants_hold()) << "period " << n;
      ASSERT_TRUE(field_sums_exact(field)) << "period " << n;
    }
  }

  int32_t pick(std::uniform_int_distribution<int32_t>& d) { return d(rng); }
  bool chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(rng) == 1; }

  FakeDevice device;
  std::mt19937 rng{20240611};
};

// Console gains 0 to 255, references within +-100000 mA, currents as the sensors
// deliver them; gains and limits change now and then, integrators carry over.
TEST_F(RegulatorDrive, NormalOperatingRange) {
  std::uniform_int_distribution<int32_t> reference(-100000, 100000);
  std::uniform_int_distribution<int32_t> raw(0, 4095);
  std::uniform_int_distribution<int32_t> gain(0, 255);
  std::uniform_int_distribution<int32_t> limit_steps(0, 255);
  for (int block = 0; block < 200; ++block) {
    Kp_kotva = static_cast<int16_t>(pick(gain));
    Ki_kotva = static_cast<int16_t>(pick(gain));
    Kp = static_cast<int16_t>(pick(gain));
    Ki = static_cast<int16_t>(pick(gain));
    Kp_buzeni = static_cast<int16_t>(pick(gain));
    Ki_buzeni = static_cast<int16_t>(pick(gain));
    buzeni_max = static_cast<uint32_t>(100 * pick(limit_steps));
    buzeni_min = 100 * pick(limit_steps);
    reverzace = chance(2) ? 1 : 0;
    drive(
        1000,
        [&] {
          if (chance(20)) In_ref_kotva = pick(reference);
          proud_kotva = 193 * (3110 - pick(raw));
        },
        [&] { proud_buzeni = 13 * (pick(raw) - 3107); });
    if (HasFatalFailure()) return;
    if (chance(4)) {  // idle: the operating-mode machine clears both integrators
      Sum_kotva = 0;
      Sum_buzeni = 0;
    }
  }
}

// Every input over its whole type, extreme values often.
TEST_F(RegulatorDrive, WholeTypeInputs) {
  std::uniform_int_distribution<int32_t> any32(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> any16(INT16_MIN, INT16_MAX);
  std::uniform_int_distribution<int32_t> any8(0, 255);
  // Besides the type's ends: the edges of the regulators' range tests (errors
  // below 2^16 and 2^20, integrators below 2^30 and 2^21, headroom below 2^19,
  // gains below 2^10 and 2^11), where the fast and the checked arithmetic meet.
  const int32_t extremes32[] = {INT32_MIN,
                                INT32_MIN + 1,
                                -(1 << 30),
                                -(1 << 30) + 1,
                                -2149634,
                                -(1 << 21),
                                -(1 << 21) + 1,
                                -(1 << 20) - 1,
                                -(1 << 20),
                                -(1 << 19),
                                -(1 << 19) + 1,
                                -160001,
                                -160000,
                                -65536,
                                -65535,
                                -1,
                                0,
                                1,
                                65535,
                                65536,
                                160000,
                                160001,
                                (1 << 19) - 1,
                                1 << 19,
                                (1 << 20) - 1,
                                1 << 20,
                                (1 << 21) - 1,
                                1 << 21,
                                2149634,
                                (1 << 30) - 1,
                                1 << 30,
                                INT32_MAX - 1,
                                INT32_MAX};
  const int16_t extremes16[] = {INT16_MIN, -2048, -2047, -1025, -1024, -1,   0,
                                1,         255,   1023,  1024,  2047,  2048, INT16_MAX};
  std::uniform_int_distribution<size_t> which32(0, std::size(extremes32) - 1);
  std::uniform_int_distribution<size_t> which16(0, std::size(extremes16) - 1);
  const auto value32 = [&] { return chance(4) ? extremes32[which32(rng)] : any32(rng); };
  const auto value16 = [&] { return chance(4) ? extremes16[which16(rng)] : static_cast<int16_t>(any16(rng)); };
  drive(
      200000,
      [&] {
        In_ref_kotva = value32();
        proud_kotva = value32();
        Kp_kotva = value16();
        Ki_kotva = value16();
        if (chance(8)) Sum_kotva = value32();
      },
      [&] {
        if (chance(8)) Out_kotva = value32();  // outside what the armature step leaves
        proud_buzeni = value32();
        buzeni_max = static_cast<uint32_t>(value32());
        buzeni_min = value32();
        reverzace = static_cast<uint8_t>(any8(rng));
        Kp = value16();
        Ki = value16();
        Kp_buzeni = value16();
        Ki_buzeni = value16();
        if (chance(8)) Sum = value32();
        if (chance(8)) Sum_buzeni = value32();
      });
}

}  // namespace
