// The DC link capacitor between battery and chopper: the ripple it smooths and
// carries, its charge and energy over a step with the armature, and the overvoltage rating
// judged on its voltage rather than on each switching instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "armature_link.hpp"
#include "dc_link.hpp"
#include "plant.hpp"
#include "plant_port.hpp"
#include "pwm_harness.hpp"

namespace plant {
namespace {

using testing::Compares;
using testing::run_periods;

TEST(DcLink, StepWithTheArmatureKeepsChargeAndEnergyInAgreement) {
  PlantParameters p;
  const ArmatureChopper chopper(p);
  DcLink link(p);
  ArmatureLink solver(chopper, link);
  const double v0 = link.voltage(), i0 = 200.0, emf = 10.0, field = 7.0, duration = 25e-6;
  double current = i0;  // 200 A drawn through the motoring switch
  const ArmatureLinkStep s =
      solver.step(current, {true, false, emf, p.battery_voltage, true, field, duration}, ArmatureLink::Mode::full);
  EXPECT_LT(s.end_voltage, v0);
  const double load_charge = s.armature.bus_charge + field * duration;
  // Kirchhoff at the bus: the battery and the capacitor supply the stages.
  EXPECT_NEAR(s.link.battery_charge - s.link.capacitor_charge, load_charge, 1e-15);
  EXPECT_NEAR(s.link.capacitor_charge, p.link_capacitance * (s.end_voltage - v0), 1e-15);
  // Seen from the stages, the link is a stiff source: most of a step comes from the capacitor.
  EXPECT_LT(s.link.battery_charge, 0.15 * load_charge);
  // The battery's source energy went into its losses, the capacitor, the armature
  // (its copper, the switch, the back-EMF, its inductance) and the field's bus.
  const double armature = chopper.winding_resistance() * s.armature.square +
                          p.switch_resistance * s.armature.switch_square + emf * s.armature.charge +
                          0.5 * p.armature_inductance * (current * current - i0 * i0);
  const double balance = p.battery_voltage * s.link.battery_charge - s.link.battery_loss - s.link.esr_loss -
                         0.5 * p.link_capacitance * (s.end_voltage * s.end_voltage - v0 * v0) - armature -
                         field * s.bus_integral;
  EXPECT_NEAR(balance, 0.0, 1e-13 * p.battery_voltage * load_charge);
}

TEST(DcLink, CarriesTheChoppersRippleAndHoldsTheBusSteady) {
  // A constant armature current: a stalled motor on a held shaft, no field.
  PlantParameters p;
  Plant plant(p);
  Compares c;
  c.ccr1 = 800;                 // half duty: the largest ripple
  run_periods(plant, c, 2000);  // 0.1 s: the armature current has settled
  const double i = plant.armature_current();
  ASSERT_GT(i, 50.0);
  // The capacitor carries the chopper's AC current, I*sqrt(D*(1-D)) r.m.s.
  EXPECT_NEAR(plant.link_ripple_current(), 0.5 * i, 0.1 * i);
  EXPECT_GT(plant.peak_link_capacitor_current(), 0.4 * i);
  double lowest = 1e9, highest = 0.0;  // one settled period, 16 cycles at a time
  const uint64_t start = plant.cycle();
  for (uint64_t phase = 0; phase < testing::period_cycles; phase += 16) {
    plant.set_gates(testing::gates_at(c, phase + 8.0));
    plant.advance_to(start + phase + 16);
    lowest = std::min(lowest, plant.bus_voltage());
    highest = std::max(highest, plant.bus_voltage());
  }
  // Peak to peak I*D*(1-D)/(C*f) with f = 20 kHz (the battery takes a little of it).
  const double expected_ripple = i * 0.25 / (p.link_capacitance * 20e3);
  EXPECT_NEAR(highest - lowest, expected_ripple, 0.15 * expected_ripple);
  // The mean bus: the battery's drop for the mean current only.
  const double mean_bus = p.battery_voltage - p.battery_resistance * 0.5 * i;
  EXPECT_NEAR(0.5 * (lowest + highest), mean_bus, 0.05);
}

TEST(DcLink, WithoutACapacitorTheBusIsTheBatterysTerminals) {
  PlantParameters p;
  p.link_capacitance = 0.0;
  Plant plant(p);
  Compares c;
  c.ccr1 = 1600;
  run_periods(plant, c, 20);
  EXPECT_NEAR(plant.bus_voltage(), p.battery_voltage - p.battery_resistance * plant.armature_current(), 1e-9);
  EXPECT_EQ(plant.link_ripple_current(), 0.0);
}

// A regenerating armature current pumped into the bus by the low switch: on
// for all but `gap_cycles` of each 50-us period, the current flowing through the
// high diode into the bus in each gap. The field is held by CH4 at 10 A.
unsigned overvoltages(double capacitance, double speed, unsigned gap_cycles) {
  PlantParameters p;
  p.link_capacitance = capacitance;
  p.battery_voltage = 56.0;  // a full battery: little headroom to the 60-V rating
  p.vehicle_mass = 1e9;      // a held shaft
  p.rolling_resistance = 0.0;
  p.drag_area = 0.0;
  p.initial_speed = speed;
  PlantPortAdapter port(p);
  port.judge().allow(Hazard::overcurrent);
  vb::Cycle now = 0;
  const vb::Cycle field_off = 2000, regen_off = 3200 - gap_cycles;
  for (int period = 0; period < 8000; ++period) {  // 0.4 s
    for (const vb::Cycle edge : {std::min(field_off, regen_off), std::max(field_off, regen_off), vb::Cycle{3200}}) {
      vb::GateState g;  // the levels up to this edge
      g.field_positive = edge <= field_off;
      g.armature_regen = edge <= regen_off;
      port.advance_to(now + edge, g);
    }
    now += 3200;
  }
  EXPECT_LT(port.plant().armature_current(), -80.0) << "regenerating";
  return port.judge().count(Hazard::overvoltage);
}

TEST(DcLink, OvervoltageIsJudgedOnTheCapacitorsVoltage) {
  struct Case {
    double capacitance;
    double speed;  // rad/s
    unsigned gap_cycles;
    bool overvoltage;
    const char* what;
  };
  const Case cases[] = {
      {0.0, 42.0, 64, true, "without a capacitor each 1-us gap lifts the terminals above 60 V"},
      {6.8e-3, 42.0, 64, false, "the capacitor takes the 1-us pulses: its mean stays below 60 V"},
      {6.8e-3, 450.0, 2800, true, "a regenerating current the capacitor passes on to the battery for good"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(overvoltages(c.capacitance, c.speed, c.gap_cycles) > 0, c.overvoltage) << c.what;
}

}  // namespace
}  // namespace plant
