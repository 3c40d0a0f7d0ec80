// Current the two-quadrant chopper cannot control: the back-EMF below minus a
// diode drop (plugging: the field built against the rotation) or above the bus
// plus one drives a current through a diode, and after 1 ms the judge reports
// it once it is beyond what the diode carries for ever (125 A); with the EMF
// just inside the window, a plug braking within that current, or a regenerating
// current that the high diode carries only while the chopper's low switch is
// off, nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plant_port.hpp"

namespace plant {
namespace {

struct Outcome {
  unsigned reports;
  std::string first;
  double current;
};

// A held shaft at `speed`; the field built by CH4 at 62.5 % duty for 0.4 s, then
// 0.1 s on; the regenerating switch on for `regen_cycles` of each period.
Outcome run(double speed, unsigned regen_cycles) {
  PlantParameters p;
  p.vehicle_mass = 1e9;
  p.rolling_resistance = 0.0;
  p.drag_area = 0.0;
  p.initial_speed = speed;
  PlantPortAdapter port(p);
  port.judge().allow(Hazard::uncontrolled_current);
  port.judge().allow(Hazard::overcurrent);
  vb::Cycle now = 0;
  for (int period = 0; period < 10000; ++period, now += 3200) {  // 0.5 s
    const vb::Cycle field_off = 2000, regen_off = regen_cycles;
    for (const vb::Cycle edge : {std::min(field_off, regen_off), std::max(field_off, regen_off), vb::Cycle{3200}}) {
      vb::GateState g;
      g.field_positive = edge <= field_off;
      g.armature_regen = edge <= regen_off && period >= 8000;
      port.advance_to(now + edge, g);
    }
  }
  return {port.judge().count(Hazard::uncontrolled_current), port.judge().first(Hazard::uncontrolled_current),
          port.plant().armature_current()};
}

TEST(UncontrolledCurrent, TheBackEmfOutsideTheChoppersWindowDrivingADiodeCurrentIsAHazard) {
  struct Case {
    double speed;  // rad/s; 10 A of field: 0.12 V s/rad
    unsigned regen_cycles;
    unsigned reports;
    const char* what;
  };
  const Case cases[] = {
      {-69.4, 0, 1, "plugging at 5 km/h: -8.3 V of EMF through the low diode"},
      {-5.0, 0, 0, "rolling back at 0.4 km/h: -0.6 V, inside the window, no current"},
      {-20.0, 0, 0, "plug braking at 1.4 km/h: -2.4 V drives about 50 A, within the diode's rating"},
      {500.0, 0, 1, "60 V of EMF above the 48-V bus: through the high diode into the battery"},
      {450.0, 0, 0, "54 V above the 48-V bus: the high diode's current stays within its rating"},
      {400.0, 0, 0, "48 V, inside the window: no current"},
      {300.0, 1000, 0, "regenerating by the low switch: the high diode conducts in its gaps, the EMF inside"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.speed, c.regen_cycles);
    EXPECT_EQ(outcome.reports, c.reports) << c.what << ": " << outcome.first;
    if (c.regen_cycles > 0) {
      EXPECT_LT(outcome.current, -10.0) << c.what;
    }
  }
  const Outcome plugging = run(-69.4, 0);
  EXPECT_NE(plugging.first.find("below minus a diode drop (-0.8 V)"), std::string::npos) << plugging.first;
  EXPECT_NE(plugging.first.find("through the low diode"), std::string::npos) << plugging.first;
  EXPECT_NE(plugging.first.find("(plugging)"), std::string::npos) << plugging.first;
  EXPECT_GT(plugging.current, 200.0) << "the plugging current the field drives";
}

// The condition must last: the judge's time against a stretch that ends sooner,
// with a current beyond the diode's rating in both.
TEST(UncontrolledCurrent, AStretchShorterThanTheJudgesTimeIsNone) {
  for (const double millis : {0.8, 1.2}) {
    PlantParameters p;
    p.initial_speed = 450.0;  // 54 V of EMF at the rated field
    p.battery_voltage = 58.0;
    p.link_capacitance = 0.0;  // the bus follows the battery at once, so the stretch ends with it
    p.vehicle_mass = 1e9;
    p.rolling_resistance = 0.0;
    p.drag_area = 0.0;
    PlantPortAdapter port(p);
    port.judge().allow(Hazard::uncontrolled_current);
    vb::Cycle now = 0;
    vb::GateState field;
    field.field_positive = true;
    for (int period = 0; period < 8000; ++period, now += 3200) {  // the field up to 10 A, the EMF below the bus
      port.advance_to(now + 2000, field);
      port.advance_to(now + 3200, vb::GateState{});
    }
    // The battery drops below the EMF for `millis`, then comes back above it
    // (the field decays only slowly meanwhile); judged every 10 us, as
    // often as the board's edges and conversions at least call the port.
    const auto advance = [&port, &now](double seconds) {
      for (const vb::Cycle end = now + vb::cycles_from_seconds(seconds); now < end;) {
        now = std::min(end, now + 640);
        port.advance_to(now, vb::GateState{});
      }
    };
    port.plant().set_battery_voltage(20.0);
    advance(millis * 1e-3);
    EXPECT_LT(port.plant().armature_current(), -125.0) << "the high diode conducts beyond its rating";
    port.plant().set_battery_voltage(58.0);
    advance(0.01);
    EXPECT_EQ(port.judge().count(Hazard::uncontrolled_current), millis > 1.0 ? 1u : 0u) << millis << " ms";
  }
}

}  // namespace
}  // namespace plant
