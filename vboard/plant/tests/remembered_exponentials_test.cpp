// The exponentials the model remembers (RiseCache, the field's tanh near its last
// argument) against the library's own functions: on sequences like the model's
// steps (slow drift, lengths coming back, jumps between far arguments) each result
// stays within a few ulps of expm1 and tanh, and an argument met again gives the
// remembered value exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "field_magnetics.hpp"
#include "first_order.hpp"

namespace plant {
namespace {

double ulps_apart(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / std::fabs(std::nextafter(b, 2.0 * b + 1.0) - b);
}

TEST(RememberedExponentials, RiseWithinUlpsOfExpm1ThroughDriftsAndJumps) {
  RiseCache cache;
  double worst = 0.0;
  // Lengths of 1 cycle to 25 us and two time constants (armature, field) that drift.
  const std::vector<double> lengths = {1.0 / 72e6, 3e-6, 7.2e-6, 7.3e-6, 18e-6, 25e-6};
  for (int step = 0; step < 20000; ++step) {
    const double drift = 1.0 + 1e-5 * step;
    for (const double tau : {2e-3 * drift, 0.4 / drift, 3e-6 * drift}) {
      const double length = lengths[static_cast<unsigned>(step * 7 + static_cast<int>(tau * 1e6)) % lengths.size()];
      const double expected = -std::expm1(-length / tau);
      const double got = cache.rise(length, tau);
      worst = std::fmax(worst, ulps_apart(got, expected));
      EXPECT_EQ(got, cache.rise(length, tau));  // the same x again: the same rise
    }
  }
  EXPECT_LE(worst, 4.0);
  // Far from anything remembered: expm1 itself.
  EXPECT_EQ(cache.rise(1.0, 0.1), -std::expm1(-10.0));
}

TEST(RememberedExponentials, FieldSaturationWithinUlpsOfTanh) {
  PlantParameters p;
  const FieldMagnetics magnetics(p);
  double worst = 0.0;
  // The field built up, held with a ripple, reversed through zero.
  for (int step = 0; step <= 40000; ++step) {
    const double current = 12.0 * std::sin(step * 1e-4) + 1e-3 * std::sin(step * 0.7);
    const double expected = std::tanh(current / p.field_saturation_current);
    worst = std::fmax(worst, ulps_apart(magnetics.saturation(current), expected));
  }
  EXPECT_LE(worst, 4.0);
  EXPECT_EQ(magnetics.saturation(0.0), 0.0);
}

}  // namespace
}  // namespace plant
