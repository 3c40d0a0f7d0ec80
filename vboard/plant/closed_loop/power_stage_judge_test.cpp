// The board's judgement of the armature chopper on its own test image: TIM1
// CH1 falling and CH2 rising in the same cycle make the switches conduct
// together for the off time less the on delay (300 - 100 ns), and the run fails
// naming both outputs and that overlap; a 1-us gap between the edges passes, and
// `allow` turns the failure into a count. A shorted armature at half duty
// drives the current beyond the stage's rating and the run fails on that. A
// state of the model that is no number ends the run whatever is allowed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "board.hpp"
#include "plant_port.hpp"

namespace plant::closed_loop {
namespace {

struct Chopper {
  explicit Chopper(const PlantParameters& parameters = PlantParameters{})
      : port(parameters, [this](const std::string& message) { board.fail_run(message); }) {}

  vb::Board board{VBOARD_TEST_IMAGE};
  PlantPortAdapter port;

  // The image's CH1/CH2 case with `gap` counts of 125 ns between CCR1 and CCR2.
  vb::RunResult run(unsigned gap, double seconds) {
    board.set_plant(&port);
    EXPECT_TRUE(board.run_for(0.0002).time_reached);
    board.write("pwm_gap", gap);
    board.write("test_mode", 20);
    return board.run_for(seconds);
  }
};

TEST(ShootThrough, EdgesInTheSameCycleFailTheRunWithTheOverlap) {
  Chopper chopper;
  const vb::RunResult result = chopper.run(0, 0.001);
  ASSERT_TRUE(result.fault) << result.reason;
  EXPECT_NE(result.reason.find("shoot-through at 0.000"), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("TIM1 CH1 (PA8) and TIM1 CH2 (PA9)"), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("conduct together for 200 ns"), std::string::npos) << result.reason;
  EXPECT_EQ(chopper.port.judge().count(Hazard::shoot_through), 1u);
  // The run stops within a PWM edge or two of the overlap (ARR 100 at 8 MHz: 25-us periods).
  EXPECT_LT(vb::seconds_from_cycles(result.cycle), 0.0002 + 30e-6);
}

TEST(ShootThrough, OneMicrosecondBetweenTheEdgesPasses) {
  Chopper chopper;
  const vb::RunResult result = chopper.run(8, 0.001);
  EXPECT_TRUE(result.time_reached) << result.reason;
  EXPECT_EQ(chopper.port.judge().total(), 0u);
  EXPECT_GT(chopper.board.last_duty(vb::kArmatureMotoring), 0.4);
  EXPECT_GT(chopper.board.last_duty(vb::kArmatureRegen), 0.3);
}

TEST(ShootThrough, AllowedShootThroughsAreCountedAndTheRunGoesOn) {
  Chopper chopper;
  chopper.port.judge().allow(Hazard::shoot_through);
  const vb::RunResult result = chopper.run(0, 0.001);
  EXPECT_TRUE(result.time_reached) << result.reason;
  // Two overlaps per period (CH1 falls as CH2 rises, and back), 25-us periods.
  EXPECT_NEAR(chopper.port.judge().count(Hazard::shoot_through), 2 * 0.001 / 25e-6, 2);
  EXPECT_NE(chopper.port.judge().first(Hazard::shoot_through).find("for 200 ns"), std::string::npos);
}

TEST(Ratings, ShortedArmatureFailsTheRunOnItsOvercurrent) {
  PlantParameters shorted;
  shorted.armature_resistance = 1e-3;  // a short across the motor's terminals, which stand still
  Chopper chopper(shorted);
  const vb::RunResult result = chopper.run(8, 0.01);
  ASSERT_TRUE(result.fault) << result.reason;
  EXPECT_EQ(result.reason.rfind("overcurrent at 0.00", 0), 0u) << result.reason;
  // The value at the end of the stretch of switch states in which it crossed the rating.
  const auto value_at = result.reason.find("armature current ");
  ASSERT_NE(value_at, std::string::npos) << result.reason;
  const double value = std::stod(result.reason.substr(value_at + 17));
  EXPECT_GT(value, 300.0);
  EXPECT_LT(value, 310.0);
  EXPECT_NE(result.reason.find("exceeds its rating of 300 A"), std::string::npos) << result.reason;
  EXPECT_EQ(chopper.port.judge().count(Hazard::overcurrent), 1u);
  EXPECT_EQ(chopper.port.judge().count(Hazard::shoot_through), 0u);

  // Allowed, the run goes on and the summary's worst value tells how far beyond.
  Chopper allowed(shorted);
  allowed.port.judge().allow(Hazard::overcurrent);
  EXPECT_TRUE(allowed.run(8, 0.01).time_reached);
  EXPECT_GT(allowed.port.extremes().peak_armature, 400.0);
}

TEST(NonFinite, AStateThatIsNoNumberEndsTheRunWhateverIsAllowed) {
  // The script's `battery` command takes any finite voltage: 1.7e308 V behind
  // the motoring switch drives the armature's current beyond what a double
  // holds, and inf - inf leaves no number. Every comparison with a rating is
  // then false; with every other hazard allowed the run would pass.
  Chopper chopper;
  for (unsigned kind = 0; kind < hazard_kinds; ++kind) chopper.port.judge().allow(static_cast<Hazard>(kind));
  EXPECT_FALSE(chopper.port.judge().allowed(Hazard::non_finite));
  chopper.board.set_plant(&chopper.port);
  ASSERT_TRUE(chopper.board.run_for(0.0002).time_reached);
  chopper.board.write("pwm_gap", 8);  // the chopper switching, 1 us between its edges
  chopper.board.write("test_mode", 20);
  chopper.port.plant().set_battery_voltage(1.7e308);
  const vb::RunResult result = chopper.board.run_for(0.001);
  ASSERT_TRUE(result.fault) << result.reason;
  EXPECT_EQ(result.reason.rfind("non-finite at 0.00", 0), 0u) << result.reason;
  EXPECT_NE(result.reason.find("bus voltage nan V"), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("; the model's state is no number, so no rating can be judged from here on"),
            std::string::npos)
      << result.reason;
  EXPECT_EQ(result.reason.find("--allow"), std::string::npos) << "non-finite cannot be allowed: " << result.reason;
  EXPECT_EQ(chopper.port.judge().count(Hazard::non_finite), 1u);
  EXPECT_NE(chopper.port.judge().summary().find("non-finite 1, first: non-finite at"), std::string::npos)
      << chopper.port.judge().summary();
}

}  // namespace
}  // namespace plant::closed_loop
