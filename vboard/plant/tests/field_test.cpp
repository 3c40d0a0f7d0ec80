// The field bridge and the magnetisation: polarity of the two outputs, the
// steady current, the time constant, slow-decay freewheeling, and saturation.
#include <gtest/gtest.h>

#include <cmath>

#include "field_magnetics.hpp"
#include "plant.hpp"
#include "pwm_harness.hpp"

namespace plant {
namespace {

using testing::Compares;
using testing::run_periods;

// The link capacitor holds the bus at V - d*R_b*i; while on, it supplies
// (1 - d)*i through its ESR.
double steady_field(const PlantParameters& p, double duty) {
  return duty * p.battery_voltage /
         (p.field_resistance + 2 * p.field_switch_resistance +
          duty * (duty * p.battery_resistance + (1 - duty) * p.link_esr));
}

TEST(Field, EachOutputDrivesItsPolarityToTheSteadyCurrent) {
  const PlantParameters p;
  struct Case {
    uint16_t ccr3, ccr4;
    double sign;
  };
  for (const Case& k : {Case{0, 1000, 1.0}, Case{1000, 0, -1.0}}) {
    Plant plant(p);
    Compares c;
    c.ccr3 = k.ccr3;
    c.ccr4 = k.ccr4;
    run_periods(plant, c, 10000);  // 0.5 s
    EXPECT_NEAR(plant.field_current(), k.sign * steady_field(p, 1000 / 1600.0), 0.01);
  }
}

TEST(Field, RisesWithTheUnsaturatedTimeConstantAndFreewheelsWithoutReversing) {
  const PlantParameters p;
  Plant plant(p);
  Compares c;
  c.ccr4 = 160;  // a low field, where saturation hardly matters
  const double tau = p.field_inductance / (p.field_resistance + 2 * p.field_switch_resistance);
  run_periods(plant, c, static_cast<int>(std::lround(tau / 50e-6)));
  const double final_current = steady_field(p, 0.1);
  EXPECT_NEAR(plant.field_current() / final_current, 1.0 - std::exp(-1.0), 0.02);

  // Both outputs low: both low-side switches freewheel the field at 0 V.
  run_periods(plant, c, 20000);
  c.ccr4 = 0;
  run_periods(plant, c, 4000);  // 0.2 s, about ten time constants
  EXPECT_GT(plant.field_current(), 0.0);
  EXPECT_LT(plant.field_current(), 0.001 * final_current);
  // Off the bus: the battery has topped the link up to its open-circuit voltage.
  EXPECT_NEAR(plant.bus_voltage(), p.battery_voltage, 1e-9);
}

TEST(Field, MagnetisationSaturatesAndStoresTheIntegralOfCurrentTimesFlux) {
  const PlantParameters p;
  const FieldMagnetics m(p);
  EXPECT_DOUBLE_EQ(m.motor_constant(p.rated_field_current), p.motor_constant);
  EXPECT_DOUBLE_EQ(m.motor_constant(-4.0), -m.motor_constant(4.0));
  EXPECT_LT(m.motor_constant(2 * p.rated_field_current), 1.5 * p.motor_constant);
  EXPECT_GT(m.motor_constant(0.1 * p.rated_field_current), 0.12 * p.motor_constant);
  EXPECT_DOUBLE_EQ(m.incremental_inductance(0.0), p.field_inductance);
  EXPECT_LT(m.incremental_inductance(p.rated_field_current), 0.5 * p.field_inductance);

  // W(i) = integral of i dpsi, checked by a fine numerical sum.
  for (double top : {-12.0, 3.0, 10.0, 40.0}) {
    double sum = 0.0;
    constexpr int steps = 20000;
    for (int n = 0; n < steps; ++n) {
      const double i0 = top * n / steps, i1 = top * (n + 1) / steps;
      sum += 0.5 * (i0 + i1) * (m.flux_linkage(i1) - m.flux_linkage(i0));
    }
    EXPECT_NEAR(m.stored_energy(top), sum, 1e-6 * std::fabs(sum) + 1e-9) << top;
  }
}

}  // namespace
}  // namespace plant
