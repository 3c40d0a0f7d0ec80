// Switching times of the power switches and the shoot-throughs they make:
// a switch conducts from its gate's rising edge plus the on delay until its
// falling edge plus the off time; a driver with dead time drops shorter pulses.
#include <gtest/gtest.h>

#include <vector>

#include "plant_port.hpp"
#include "power_switch.hpp"
#include "switching_stage.hpp"

namespace plant {
namespace {

using Conduction = PowerSwitch::Conduction;

struct Edge {
  bool on;
  double cycle;
};

struct SwitchCase {
  const char* what;
  SwitchTiming timing;
  std::vector<Edge> edges;
  std::vector<Conduction> conduction;
};

TEST(PowerSwitch, ConductsFromRisePlusOnDelayToFallPlusOffTime) {
  const SwitchCase cases[] = {
      {"one pulse", {0, 6.4, 19.2}, {{true, 100}, {false, 300}}, {{106.4, 319.2}}},
      {"open while the gate is high", {0, 6.4, 19.2}, {{true, 100}}, {{106.4, PowerSwitch::never}}},
      {"a gap shorter than the off time joins two pulses",
       {0, 6.4, 19.2},
       {{true, 100}, {false, 300}, {true, 310}, {false, 500}},
       {{106.4, 519.2}}},
      {"a gap longer than the off time leaves two",
       {0, 6.4, 19.2},
       {{true, 100}, {false, 300}, {true, 400}, {false, 500}},
       {{106.4, 319.2}, {406.4, 519.2}}},
      {"a pulse shorter than the dead time never raises the gate", {32, 6.4, 19.2}, {{true, 100}, {false, 120}}, {}},
      {"nor does it cut the stretch it would have joined",
       {32, 6.4, 19.2},
       {{true, 100}, {false, 300}, {true, 301}, {false, 310}},
       {{138.4, 319.2}}},
      {"dead time delays conduction", {32, 6.4, 19.2}, {{true, 100}, {false, 300}}, {{138.4, 319.2}}},
  };
  for (const SwitchCase& c : cases) {
    PowerSwitch sw(c.timing);
    for (const Edge& edge : c.edges) sw.set_input(edge.on, edge.cycle);
    ASSERT_EQ(sw.conduction().size(), c.conduction.size()) << c.what;
    for (std::size_t i = 0; i < c.conduction.size(); ++i) {
      EXPECT_DOUBLE_EQ(sw.conduction()[i].start, c.conduction[i].start) << c.what;
      EXPECT_DOUBLE_EQ(sw.conduction()[i].end, c.conduction[i].end) << c.what;
    }
  }
  PowerSwitch sw({0, 6.4, 19.2});
  sw.set_input(true, 100);
  sw.set_input(false, 300);
  EXPECT_FALSE(sw.conducting_at(106));
  EXPECT_TRUE(sw.conducting_at(106.4));
  EXPECT_TRUE(sw.conducting_at(319));
  EXPECT_FALSE(sw.conducting_at(319.2));
  EXPECT_DOUBLE_EQ(sw.next_change_after(106.4), 319.2);
  sw.forget_before(400);
  EXPECT_TRUE(sw.conduction().empty());
}

// The stage's legs with the default times: 100 ns on (6.4 cycles), 300 ns off
// (19.2), the field drivers' 500 ns dead time (32).
TEST(SwitchingStage, OverlapOfALegIsItsOffTimeLessItsOnDelay) {
  SwitchingStage stage{PlantParameters{}};
  GateLevels lines;
  lines.armature_motoring = true;
  stage.set_inputs(lines, 1000);
  lines.armature_motoring = false;
  lines.armature_regenerating = true;
  stage.set_inputs(lines, 5000);
  EXPECT_TRUE(stage.take_overlaps(5010).empty()) << "not over yet";
  const auto overlaps = stage.take_overlaps(5100);
  ASSERT_EQ(overlaps.size(), 1u);
  EXPECT_EQ(overlaps[0].leg, SwitchingStage::armature);
  EXPECT_DOUBLE_EQ(overlaps[0].start, 5006.4);
  EXPECT_NEAR(overlaps[0].length, 12.8, 1e-9);  // 200 ns
  EXPECT_TRUE(stage.take_overlaps(6000).empty()) << "reported once";

  // Both gates held high: reported after 1 us as still conducting.
  lines.armature_motoring = true;
  stage.set_inputs(lines, 7000);
  const auto open = stage.take_overlaps(7100);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].complete);

  // The field legs' drivers keep high and low side apart by their dead time.
  GateLevels field;
  for (double t = 10000; t < 20000; t += 1600) {
    field.field_positive = !field.field_positive;
    field.field_negative = !field.field_positive;
    stage.set_inputs(field, t);
  }
  for (const auto& overlap : stage.take_overlaps(21000)) EXPECT_EQ(overlap.leg, SwitchingStage::armature);
}

TEST(SwitchingStage, FieldDriverWithoutDeadTimeShootsThroughAtEveryEdge) {
  PlantParameters p;
  p.field_driver_dead_time = 0;
  SwitchingStage stage{p};
  GateLevels field;
  field.field_positive = true;
  stage.set_inputs(field, 1000);
  field.field_positive = false;
  stage.set_inputs(field, 2000);
  const auto overlaps = stage.take_overlaps(3000);
  ASSERT_EQ(overlaps.size(), 2u);
  for (const auto& overlap : overlaps) {
    EXPECT_EQ(overlap.leg, SwitchingStage::field_positive);
    EXPECT_NEAR(overlap.length, 12.8, 1e-9);
  }
}

}  // namespace
}  // namespace plant

namespace plant {
namespace {

// The field driven up, then its lines left undriven (as TIM3 with CCxE clear).
unsigned undefined_gate_reports(GatePull pull) {
  PlantParameters p;
  p.gate_pull = static_cast<double>(pull);
  PlantPortAdapter port(p);
  vb::GateState gates;
  gates.field_positive = true;
  port.advance_to(64000, vb::GateState{});
  port.advance_to(128000, gates);  // 1 ms of +48 V across the field
  vb::GateState undriven;
  undriven.undriven = (1u << vb::kFieldNegative) | (1u << vb::kFieldPositive);
  port.advance_to(128000, gates);
  port.advance_to(192000, undriven);
  port.advance_to(256000, undriven);
  EXPECT_GT(port.plant().field_current(), 0.1);
  return port.judge().count(Hazard::undefined_gate);
}

TEST(UndrivenGates, PullDownsHoldTheSwitchesOffWithoutThemTheStateIsUndefined) {
  EXPECT_EQ(undefined_gate_reports(GatePull::down), 0u);
  EXPECT_EQ(undefined_gate_reports(GatePull::none), 1u) << "once per stretch";
}

}  // namespace
}  // namespace plant

namespace plant {
namespace {

TEST(SupplyVoltage, TheRegulatorHoldsVddUntilTheBusFallsBelowItsDropout) {
  PlantPortAdapter port{PlantParameters{}};
  std::vector<double> reported;
  port.on_supply_voltage([&reported](double volts) { reported.push_back(volts); });
  port.advance_to(64, vb::GateState{});
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_DOUBLE_EQ(reported[0], 3.3);
  vb::GateState on;
  on.armature_motoring = true;
  port.advance_to(64000, on);  // 1 ms on the bus: the current rises, the link sags, VDD stays
  EXPECT_LT(port.plant().bus_voltage(), 47.0);
  EXPECT_EQ(reported.size(), 1u) << "unchanged: not reported again";

  // The battery stepped down with the stages idle: the link follows, and VDD with it below 3.3 V + 1.5 V.
  struct Case {
    double battery;
    double vdd;
  };
  vb::Cycle now = 64000;
  for (const Case& c : {Case{24.0, 3.3}, Case{4.8, 3.3}, Case{4.0, 2.5}, Case{1.0, 0.0}, Case{48.0, 3.3}}) {
    port.plant().set_battery_voltage(c.battery);
    now += 64000 * 20;  // 20 ms: many of the link's time constants
    port.advance_to(now, vb::GateState{});
    EXPECT_NEAR(port.plant().supply_voltage(), c.vdd, 1e-3) << c.battery << " V";
    EXPECT_NEAR(reported.back(), c.vdd, 1e-3) << c.battery << " V";
  }
  EXPECT_NEAR(port.extremes().lowest_supply_voltage, 0.0, 1e-9);
}

}  // namespace
}  // namespace plant
