// Pulses and gaps the switches cannot make: on the armature chopper one
// shorter than the on delay plus the off time (100 + 300 ns = 25.6 cycles) is a
// hazard, one just longer passes; on the field bridge one shorter than the
// drivers' 500-ns dead time (32 cycles) is only counted.
#include <gtest/gtest.h>

#include "plant_port.hpp"

namespace plant {
namespace {

enum class Shape { pulse, gap, released_pulse, released_gap };

struct Outcome {
  unsigned hazards;
  std::string first;
  unsigned field_swallowed;
};

// One pulse (or one gap in a line held high) of `cycles` on `line`, well clear
// of anything else.
Outcome run(vb::PwmOutput line, Shape shape, vb::Cycle cycles) {
  PlantPortAdapter port{PlantParameters{}};
  port.judge().allow(Hazard::short_pulse);
  const auto levels = [line](bool high, bool undriven) {
    vb::GateState g;
    if (line == vb::kArmatureMotoring) g.armature_motoring = high;
    if (line == vb::kArmatureRegen) g.armature_regen = high;
    if (line == vb::kFieldNegative) g.field_negative = high;
    if (line == vb::kFieldPositive) g.field_positive = high;
    if (undriven) g.undriven = static_cast<std::uint8_t>(1u << line);
    return g;
  };
  const bool base = shape == Shape::gap || shape == Shape::released_gap;  // a gap: the line is high around it
  port.advance_to(6400, levels(base, false));
  port.advance_to(6400 + cycles, levels(!base, shape == Shape::released_gap));
  port.advance_to(12800, levels(base, shape == Shape::released_pulse));
  port.advance_to(12864, levels(base, shape == Shape::released_pulse));
  return {port.judge().count(Hazard::short_pulse), port.judge().first(Hazard::short_pulse),
          port.pulse_widths().field_swallowed()};
}

TEST(PulseWidths, ArmaturePulsesAndGapsShorterThanTheSwitchingTimeAreHazardsFieldOnesAreCounted) {
  struct Case {
    vb::PwmOutput line;
    Shape shape;
    vb::Cycle cycles;
    unsigned hazards, swallowed;
    const char* what;
  };
  const Case cases[] = {
      {vb::kArmatureMotoring, Shape::pulse, 25, 1, 0, "a 391-ns pulse on CH1"},
      {vb::kArmatureMotoring, Shape::pulse, 26, 0, 0, "a 406-ns pulse on CH1"},
      {vb::kArmatureRegen, Shape::gap, 25, 1, 0, "a 391-ns gap on CH2"},
      {vb::kArmatureRegen, Shape::gap, 26, 0, 0, "a 406-ns gap on CH2"},
      {vb::kArmatureMotoring, Shape::released_pulse, 20, 0, 0, "a pulse cut by releasing the line (a break)"},
      {vb::kArmatureMotoring, Shape::released_gap, 0, 0, 0, "released and driven again at once (a debug freeze)"},
      {vb::kFieldPositive, Shape::pulse, 31, 0, 1, "a 484-ns field pulse: swallowed by the dead time"},
      {vb::kFieldNegative, Shape::gap, 31, 0, 1, "a 484-ns field gap: swallowed too"},
      {vb::kFieldPositive, Shape::pulse, 33, 0, 0, "a 516-ns field pulse"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.line, c.shape, c.cycles);
    EXPECT_EQ(outcome.hazards, c.hazards) << c.what;
    EXPECT_EQ(outcome.field_swallowed, c.swallowed) << c.what;
  }
  const Outcome pulse = run(vb::kArmatureMotoring, Shape::pulse, 25);
  EXPECT_EQ(pulse.first,
            "short-pulse at 0.000100000 s: TIM1 CH1 (PA8) pulse of 391 ns, shorter than the switch's "
            "on and off times (400 ns)");
  EXPECT_NE(run(vb::kArmatureRegen, Shape::gap, 25).first.find("TIM1 CH2 (PA9) gap of 391 ns"), std::string::npos);
}

}  // namespace
}  // namespace plant
