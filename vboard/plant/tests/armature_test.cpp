// The armature chopper, switched edge by edge: mean current and ripple in
// continuous conduction, where the centre-aligned sample falls, discontinuous
// conduction, the diodes' own conduction, and the main output enable.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "plant.hpp"
#include "pwm_harness.hpp"

namespace plant {
namespace {

using testing::Compares;
using testing::run_periods;
using testing::trace_period;

constexpr double period = 50e-6;

double mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// A shaft that keeps its speed: a very heavy vehicle without road load.
PlantParameters held_shaft(double speed) {
  PlantParameters p;
  p.vehicle_mass = 1e9;
  p.rolling_resistance = 0.0;
  p.drag_area = 0.0;
  p.initial_speed = speed;
  return p;
}

TEST(Armature, FixedDutyWithoutBackEmfSettlesOnTheCircuitsMeanCurrent) {
  PlantParameters p;  // no field: no back-EMF, no torque
  Plant plant(p);
  Compares c;
  c.ccr1 = 80;                 // 5 % duty
  run_periods(plant, c, 800);  // 40 ms, about 13 armature time constants
  const std::vector<double> cycle = trace_period(plant, c);
  const double d = c.ccr1 / 1600.0;
  // The link capacitor keeps the bus at V - d*R_b*i (the battery carries the
  // mean current); while on, the capacitor supplies (1 - d)*i through its ESR.
  // Mean terminal voltage d*(V - d*R_b*i - (1 - d)*ESR*i - R_sw*i) - (1 - d)*V_d equals R_a*i.
  const double on_drop = d * p.battery_resistance + (1 - d) * p.link_esr + p.switch_resistance;
  const double expected = (d * p.battery_voltage - (1 - d) * p.diode_drop) / (p.armature_resistance + d * on_drop);
  EXPECT_NEAR(mean(cycle), expected, 0.005 * expected);

  // Ripple: the on-time slope times the on-time.
  const double ripple = *std::max_element(cycle.begin(), cycle.end()) - *std::min_element(cycle.begin(), cycle.end());
  const double on_voltage = p.battery_voltage - (on_drop + p.armature_resistance) * expected;
  const double expected_ripple = on_voltage * d * period / p.armature_inductance;
  EXPECT_NEAR(ripple, expected_ripple, 0.03 * expected_ripple);
  EXPECT_GT(ripple, 1.0);
}

// Builds the field with CH4 held at a duty until it has settled.
void build_field(Plant& plant, Compares& c, uint16_t field_duty) {
  c.ccr4 = field_duty;
  run_periods(plant, c, 8000);  // 0.4 s, many field time constants
}

TEST(Armature, SampleAtTheBottomOfTheCountIsTheMeanNotThePeak) {
  const PlantParameters p = held_shaft(190.0);
  Plant plant(p);
  Compares c;
  build_field(plant, c, 1000);
  c.ccr1 = 800;
  run_periods(plant, c, 1000);
  const std::vector<double> cycle = trace_period(plant, c);
  const double ripple = *std::max_element(cycle.begin(), cycle.end()) - *std::min_element(cycle.begin(), cycle.end());
  ASSERT_GT(ripple, 3.0);
  ASSERT_GT(mean(cycle), 2.0 * ripple);  // continuous conduction
  // Index 0 is the bottom of the count, the middle of CH1's pulse; the top is
  // the middle of the gap. The pulse ends at count 800 going up (cycle 800),
  // where the current peaks, and starts at count 800 going down (cycle 2400).
  EXPECT_NEAR(cycle[0], mean(cycle), 0.03 * ripple);
  EXPECT_NEAR(cycle[1600], mean(cycle), 0.03 * ripple);
  EXPECT_EQ(std::max_element(cycle.begin(), cycle.end()) - cycle.begin(), 800);
  EXPECT_EQ(std::min_element(cycle.begin(), cycle.end()) - cycle.begin(), 2400);
}

TEST(Armature, LowDutyAgainstBackEmfConductsDiscontinuously) {
  const PlantParameters p = held_shaft(200.0);
  Plant plant(p);
  Compares c;
  build_field(plant, c, 1000);
  const double emf = plant.back_emf();
  ASSERT_GT(emf, 20.0);
  c.ccr1 = 600;
  run_periods(plant, c, 50);
  const std::vector<double> cycle = trace_period(plant, c);

  EXPECT_GE(*std::min_element(cycle.begin(), cycle.end()), 0.0);  // the diode blocks reverse current
  const auto zero = std::count(cycle.begin(), cycle.end(), 0.0);
  // Rise during the on-time, fall through the diode against e + V_d, then zero.
  const double on_time = 2.0 * c.ccr1 / 64e6;
  const double fall_time = on_time * (p.battery_voltage - emf) / (emf + p.diode_drop);
  const double expected_zero = (period - on_time - fall_time) * 64e6;
  EXPECT_NEAR(static_cast<double>(zero), expected_zero, 0.08 * expected_zero);
  EXPECT_GT(*std::max_element(cycle.begin(), cycle.end()), 2.0);
}

TEST(Armature, DiodesConductWhenTheBackEmfLeavesTheBlockingWindow) {
  struct Case {
    double speed;
    bool into_battery;
  };
  for (const Case& k : {Case{450.0, true}, Case{-200.0, false}}) {
    const PlantParameters p = held_shaft(k.speed);
    Plant plant(p);
    Compares c;  // chopper off throughout
    build_field(plant, c, 1000);
    const double emf = plant.back_emf();
    const double charge_before = plant.battery_charge();
    run_periods(plant, c, 2000);
    if (k.into_battery) {
      // e > V + V_d: current flows back through the high diode; the field
      // bridge's mean battery current lowers the bus a little.
      const double bus = p.battery_voltage - p.battery_resistance * plant.field_current() * 1000.0 / 1600.0;
      const double expected = -(emf - bus - p.diode_drop) / (plant.armature_resistance() + p.battery_resistance);
      ASSERT_LT(expected, -10.0);
      EXPECT_NEAR(plant.armature_current(), expected, 0.005 * -expected);
    } else {
      // e < -V_d: the low diode shorts the armature (its winding warmed by
      // the current since the field rose).
      const double expected = (-p.diode_drop - emf) / plant.armature_resistance();
      EXPECT_GT(plant.armature_resistance(), p.armature_resistance);
      EXPECT_NEAR(plant.armature_current(), expected, 0.005 * expected);
    }
    // The field bridge alone draws from the battery; the high diode returns more.
    const double field_charge = 2000 * period * plant.field_current() * 1000.0 / 1600.0;
    const double armature_charge = plant.battery_charge() - charge_before - field_charge;
    if (k.into_battery) {
      EXPECT_LT(armature_charge, -0.5);
    } else {
      EXPECT_NEAR(armature_charge, 0.0, 0.05);
    }
  }
}

TEST(Armature, ChopperOutputsDoNothingWhileTheMainOutputEnableIsClear) {
  PlantParameters p;
  Plant plant(p);
  Compares c;
  c.ccr1 = 1600;  // CH1 high for the whole period
  c.moe = false;
  run_periods(plant, c, 200);
  EXPECT_EQ(plant.armature_current(), 0.0);
  EXPECT_EQ(plant.battery_charge(), 0.0);
  c.moe = true;
  run_periods(plant, c, 2);
  EXPECT_GT(plant.armature_current(), 30.0);
}

TEST(Armature, RegeneratingSwitchDrivesNegativeCurrentIntoTheBattery) {
  const PlantParameters p = held_shaft(250.0);
  Plant plant(p);
  Compares c;
  build_field(plant, c, 1000);
  const double charge_before = plant.battery_charge();
  c.ccr2 = 1600 - 700;  // CH2 high 700/1600 of the period, around the top
  run_periods(plant, c, 400);
  const double emf = plant.back_emf();
  // Boost action: mean terminal voltage (1 - d)*(V + V_d) ~ e + R*i
  EXPECT_LT(plant.armature_current(), -20.0);
  EXPECT_GT(emf, (1 - 700 / 1600.0) * p.battery_voltage);
  const double field_charge = 400 * period * plant.field_current() * 1000.0 / 1600.0;
  EXPECT_LT(plant.battery_charge() - charge_before - field_charge, -0.2);
}

}  // namespace
}  // namespace plant
