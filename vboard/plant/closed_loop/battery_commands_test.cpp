// The battery's script commands on the board's test image with the drive model:
// voltage steps and ramps reach the link, a disconnected battery leaves the link
// capacitor to the stages, and a brown-out of the controller's supply resets the
// chip, which starts again once the battery is back. Bad lines are refused
// before the run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "board.hpp"
#include "plant_commands.hpp"
#include "plant_port.hpp"
#include "run_summary.hpp"
#include "script.hpp"

namespace plant::closed_loop {
namespace {

struct Wired {
  explicit Wired(const PlantParameters& parameters = PlantParameters{})
      : port(parameters, [this](const std::string& message) { board.fail_run(message); }) {
    board.set_plant(&port);
    port.on_supply_voltage([this](double volts) { board.set_supply_voltage(volts); });
    add_plant_commands(script, [this](const char*) -> PlantPortAdapter& { return port; });
  }
  void load(const std::string& text) {
    const std::string path = ::testing::TempDir() + "battery-" + std::to_string(::getpid()) + ".vbs";
    std::ofstream(path) << text;
    script.load(path);
  }
  // Runs on, then brings the model up to the board's time.
  void run_for(double seconds) {
    ASSERT_TRUE(board.run_for(seconds).time_reached);
    port.advance_to(board.now(), board.gates());
  }

  vb::Board board{VBOARD_TEST_IMAGE};
  PlantPortAdapter port;
  vb::Script script{board};
};

TEST(BatteryCommands, BadLinesAreRefusedBeforeTheRun) {
  for (const char* line : {"battery", "battery -1V", "battery 40A", "battery 40V ramp", "battery 40V ramp 0s",
                           "battery 40V slope 2s", "battery 40V ramp 2s 3s", "battery disconnect now"}) {
    Wired wired;
    EXPECT_THROW(wired.load(std::string("0.1 ") + line + "\n"), std::runtime_error) << line;
  }
  Wired wired;
  EXPECT_NO_THROW(
      wired.load("0.1 battery 40V\n0.2 battery 52 ramp 1.5s\n0.3 battery disconnect\n0.4 battery connect\n"));
}

TEST(BatteryCommands, StepsAndRampsMoveTheLinkAndADisconnectLeavesTheCapacitorAlone) {
  Wired wired;
  wired.load("0.001 battery 40V\n0.010 battery 50V ramp 10ms\n0.030 battery disconnect\n");
  wired.run_for(0.009);
  EXPECT_NEAR(wired.port.plant().bus_voltage(), 40.0, 0.01) << "the link settles on the step";
  wired.run_for(0.006);  // half way through the ramp
  EXPECT_NEAR(wired.port.plant().battery_voltage(), 45.0, 0.01);
  wired.run_for(0.015);
  EXPECT_NEAR(wired.port.plant().bus_voltage(), 50.0, 0.01);
  const double charge = wired.port.plant().battery_charge();
  wired.run_for(0.010);
  EXPECT_FALSE(wired.port.plant().battery_connected());
  EXPECT_EQ(wired.port.plant().battery_charge(), charge) << "no current from a disconnected battery";
}

TEST(BatteryCommands, ABrownOutResetsTheChipAndTheRunGoesOnOnceTheBatteryIsBack) {
  // The test image drives no output: while the battery is off and the chip
  // runs, the test holds the field bridge's positive leg on, so that the link
  // capacitor alone feeds the field winding and drains within milliseconds;
  // the brown-out's reset releases the leg (the field freewheels).
  Wired wired;
  wired.load("0.002 battery disconnect\n0.060 battery connect\n");
  vb::GateState field_on;
  field_on.field_positive = true;
  wired.board.every(vb::cycles_from_seconds(10e-6), [&wired, field_on](vb::Cycle now) {
    if (!wired.port.plant().battery_connected() && !wired.board.held_in_reset()) {
      wired.port.advance_to(now, field_on);
    }
  });
  const vb::RunResult drained = wired.board.run_for(0.059);
  ASSERT_TRUE(drained.time_reached) << drained.reason;
  // Drained to where VDD fell below the PDR threshold, and held there (nothing draws any more).
  EXPECT_LT(wired.port.plant().bus_voltage(), vb::kPowerDownResetVolts + PlantParameters{}.supply_dropout);
  EXPECT_EQ(wired.board.power_resets(), 1u);
  EXPECT_TRUE(wired.board.held_in_reset());
  EXPECT_LT(wired.port.extremes().lowest_supply_voltage, vb::kPowerDownResetVolts);
  ASSERT_TRUE(wired.board.run_for(0.005).time_reached);
  EXPECT_FALSE(wired.board.held_in_reset()) << "2.5 ms after the supply is back";
  EXPECT_NEAR(wired.port.plant().supply_voltage(), 3.3, 1e-9);
  EXPECT_EQ(wired.board.power_resets(), 1u);
  const std::string summary = run_summary(wired.port, "", wired.board.power_resets());
  EXPECT_NE(summary.find("supply           VDD lowest 1.8"), std::string::npos) << summary;
  EXPECT_NE(summary.find("; 1 brown-out reset\n"), std::string::npos) << summary;
}

}  // namespace
}  // namespace plant::closed_loop
