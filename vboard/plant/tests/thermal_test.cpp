// Thermal ratings: each part's first-order model meets both of its ratings
// (the continuous current settles at the limit, the short-time current reaches
// it at the rated time, a little less stays below), a hot winding's copper
// needs more voltage for the same current, and the judge reports the part that
// overheats while its near miss passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plant.hpp"
#include "plant_port.hpp"
#include "pwm_harness.hpp"

namespace plant {
namespace {

struct Part {
  ThermalPart part;
  double continuous, short_current, short_time, limit;
  double resistance_at_20;  // ohm of copper, or 0 for a side of the chopper
};

// The part's losses at a current and temperature, as the plant gives them.
double loss(const PlantParameters& p, const Part& part, double current, double temperature) {
  if (part.resistance_at_20 > 0.0) return current * current * copper_resistance(part.resistance_at_20, temperature);
  return std::max(p.switch_resistance * current * current, p.diode_drop * current);
}

// The temperature after `seconds` at `current` from the ambient.
double heated(const PlantParameters& p, const Part& part, double current, double seconds) {
  ThermalModel model = thermal_model(p, part.part);
  const double step = 0.01;
  for (double t = 0.0; t < seconds; t += step) model.heat(loss(p, part, current, model.temperature()) * step, step);
  return model.temperature();
}

TEST(Thermal, EachPartMeetsItsContinuousAndShortTimeRatings) {
  const PlantParameters p;
  const Part parts[] = {
      {ThermalPart::armature_winding, p.armature_continuous_current, p.armature_short_time_current,
       p.armature_short_time, p.armature_max_temperature, p.armature_resistance},
      {ThermalPart::field_winding, p.field_continuous_current, p.field_short_time_current, p.field_short_time,
       p.field_max_temperature, p.field_resistance},
      {ThermalPart::chopper_low_side, p.switch_continuous_current, p.switch_short_time_current, p.switch_short_time,
       p.switch_max_temperature, 0.0},
  };
  for (const Part& part : parts) {
    const ThermalModel model = thermal_model(p, part.part);
    const char* name = thermal_part_name(part.part);
    std::printf("[%s] time constant %.0f s, thermal resistance %.3f K/W\n", name, model.time_constant(),
                model.thermal_resistance());
    EXPECT_NEAR(heated(p, part, part.short_current, part.short_time), part.limit, 0.5) << name;
    EXPECT_LT(heated(p, part, 0.95 * part.short_current, part.short_time), part.limit - 5.0) << name;
    EXPECT_GT(heated(p, part, 1.05 * part.short_current, part.short_time), part.limit + 5.0) << name;
    const double settled = heated(p, part, part.continuous, 20.0 * model.time_constant());
    EXPECT_NEAR(settled, part.limit, 0.1) << name << ": the continuous current settles at the limit";
    EXPECT_LT(heated(p, part, 0.97 * part.continuous, 20.0 * model.time_constant()), part.limit - 3.0) << name;
  }
}

TEST(Thermal, AHotFieldWindingNeedsMoreVoltageForTheSameCurrent) {
  PlantParameters hot;
  hot.field_initial_temperature = 120.0;
  Plant cold_plant{PlantParameters{}}, hot_plant{hot};
  EXPECT_NEAR(hot_plant.field_resistance() / cold_plant.field_resistance(), 1.393, 1e-9);
  testing::Compares c;
  c.ccr4 = 1000;
  testing::run_periods(cold_plant, c, 10000);  // 0.5 s: settled
  testing::run_periods(hot_plant, c, 10000);
  // The winding's current at a duty: the bus over the winding and both switches in its path.
  const double circuit_cold = cold_plant.field_resistance() + 2 * hot.field_switch_resistance;
  const double circuit_hot = hot_plant.field_resistance() + 2 * hot.field_switch_resistance;
  EXPECT_NEAR(hot_plant.field_current() / cold_plant.field_current(), circuit_cold / circuit_hot, 0.01);
  EXPECT_GT(hot_plant.thermal(ThermalPart::field_winding).temperature(), 119.0) << "it cools only slowly";
  EXPECT_GT(cold_plant.thermal(ThermalPart::field_winding).temperature(), 20.0) << "the field warms";
}

// A stalled armature (no field, no back-EMF) held at `current` for 0.2 s by a
// duty that follows the winding's rising resistance, its short-time rating for
// that time set just above or below that current.
unsigned overheats(double rating_over_current, double current) {
  PlantParameters p;
  p.armature_continuous_current = 50.0;
  p.armature_short_time_current = rating_over_current * current;
  p.armature_short_time = 0.2;
  PlantPortAdapter port(p);
  double on_cycles = 300.0;
  vb::Cycle now = 0;
  for (int period = 0; period < 4000; ++period, now += 3200) {  // 0.2 s
    vb::GateState on;
    on.armature_motoring = true;
    port.advance_to(now + static_cast<vb::Cycle>(on_cycles), on);
    port.advance_to(now + 3200, vb::GateState{});
    on_cycles = std::clamp(on_cycles + 2.0 * (current - port.plant().armature_current()), 64.0, 3000.0);
  }
  EXPECT_NEAR(port.plant().armature_current(), current, 5.0);
  if (port.judge().count(Hazard::overheat) > 0) {
    EXPECT_NE(port.judge().first(Hazard::overheat).find("the armature winding at 155."), std::string::npos)
        << port.judge().first(Hazard::overheat);
  }
  return port.judge().count(Hazard::overheat);
}

TEST(Thermal, AWindingBeyondItsShortTimeRatingOverheats) {
  struct Case {
    double rating_over_current;
    unsigned reports;
    const char* what;
  };
  for (const Case& c : {Case{0.95, 1, "rated 5 % below the current it carries for the rated time: overheats"},
                        Case{1.05, 0, "rated 5 % above: stays below the limit"}}) {
    EXPECT_EQ(overheats(c.rating_over_current, 140.0), c.reports) << c.what;
  }
}

}  // namespace
}  // namespace plant
