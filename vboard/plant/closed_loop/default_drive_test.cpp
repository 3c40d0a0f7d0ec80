// The shipped drive scenario (what `make run` plays) on the firmware image:
// every phase does what the scenario says, the trace is written, and the
// model's energy balance holds over the whole drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "board.hpp"
#include "drive_trace.hpp"
#include "field_magnetics.hpp"
#include "plant_commands.hpp"
#include "plant_port.hpp"
#include "run_summary.hpp"
#include "script.hpp"

namespace plant::closed_loop {
namespace {

struct Observed {
  std::set<std::int64_t> running_states;  // stav seen while stav_FSM0 is manual mode
  double weakest_field_reference = 1e9;   // A, while running forwards
  double field_after_stop = 1e9;          // A, 1 s into the stopped state
  double reverse_field = 0.0;             // A, at the end
  bool stopped_after_forward = false;
  double weakest_braking = -1e9;  // A, the armature current from 9.2 s to the lever N at 13 s
};

TEST(DefaultDrive, ScenarioDrivesEveryPhaseAndTheEnergyBalanceHolds) {
  vb::Board board(KELVARA_ELF);
  const PlantParameters parameters;
  PlantPortAdapter port(parameters, [&board](const std::string& message) { board.fail_run(message); });
  board.set_plant(&port);
  vb::Script script(board);
  add_plant_commands(script, [&port](const char*) -> PlantPortAdapter& { return port; });
  script.load(KELVARA_DRIVE_SCENARIO);
  // Named by process: other builds on the machine may run this test at the same time.
  const std::string trace_path = ::testing::TempDir() + "default_drive_trace-" + std::to_string(::getpid()) + ".csv";
  auto trace = std::make_unique<DriveTrace>(trace_path, board, port);

  Observed seen;
  vb::Cycle stopped_at = 0;
  board.every(DriveTrace::interval, [&](vb::Cycle now) {
    trace->write_row(now);
    const double time = vb::seconds_from_cycles(now);
    if (time >= 9.2 && time < 13.0)
      seen.weakest_braking = std::max(seen.weakest_braking, port.plant().armature_current());
    if (board.read("stav_FSM0") != 5) return;
    const std::int64_t state = board.read("stav");
    seen.running_states.insert(state);
    if (state == 4)
      seen.weakest_field_reference = std::min(seen.weakest_field_reference, board.read("In_ref_buzeni") / 1000.0);
    if (state == 0 && seen.running_states.count(4) && stopped_at == 0) stopped_at = now;
    if (stopped_at && now == stopped_at + vb::kCoreHz) {
      seen.stopped_after_forward = true;
      seen.field_after_stop = port.plant().field_current();
    }
  });

  const vb::RunResult result = board.run_for(25.0);
  ASSERT_FALSE(result.fault) << result.reason;
  ASSERT_FALSE(result.time_reached) << "the scenario ends itself";
  EXPECT_NEAR(vb::seconds_from_cycles(result.cycle), 20.0, 0.01);
  trace.reset();

  const Plant& plant = port.plant();
  const RunExtremes& x = port.extremes();
  const FieldMagnetics magnetics(parameters);
  const double base =
      (parameters.battery_voltage -
       100.0 * (parameters.armature_resistance + parameters.battery_resistance + parameters.switch_resistance)) /
      magnetics.motor_constant(10.0);

  // Forwards through field weakening, well beyond base speed.
  EXPECT_TRUE(seen.running_states.count(2) && seen.running_states.count(4));
  EXPECT_GT(x.top_speed, 1.3 * base);
  EXPECT_LT(seen.weakest_field_reference, 7.0);
  EXPECT_GT(x.peak_armature, 95.0);
  // Regenerative braking returned energy.
  EXPECT_LT(x.peak_regenerating, -90.0);
  EXPECT_GT(plant.energy().battery_in, 5000.0);
  // The -100 A hold for the whole braking: the field reaching its limit near
  // 10.0 s no longer leaves the regulator's output on the motoring leg (it sagged
  // to -52 A for 0.24 s).
  EXPECT_LT(seen.weakest_braking, -90.0);
  // Lever N: stopped with the field off.
  EXPECT_TRUE(seen.stopped_after_forward);
  EXPECT_LT(std::fabs(seen.field_after_stop), 0.05);
  // Reverse at the end: negative field, running backwards.
  EXPECT_EQ(board.read("stav"), 3);
  EXPECT_NEAR(plant.field_current(), -10.0, 0.3);
  EXPECT_LT(plant.speed(), -50.0);

  // Energy: source = losses + mechanical + stored, within 1 % of the throughput.
  const EnergyLedger e = plant.energy();
  EXPECT_LT(std::fabs(e.imbalance()), 0.01 * (e.battery_out + e.battery_in));
  std::printf("%s", run_summary(port, trace_path).c_str());
  // Nothing is allowed and nothing is exceeded: braking from the weakened field
  // drives its current through the high diode only within what the diode
  // carries for ever (the plugging guard holds the field).
  EXPECT_EQ(port.judge().total(), 0u) << port.judge().summary();

  // One trace row per millisecond, with the firmware's columns filled once it runs.
  std::ifstream file(trace_path);
  std::string header, row, last;
  std::getline(file, header);
  int rows = 0;
  while (std::getline(file, row)) {
    ++rows;
    last = row;
  }
  EXPECT_EQ(header.rfind("time_s,armature_A,field_A,armature_ref_A", 0), 0u) << header;
  EXPECT_NEAR(rows, 20000, 2);
  EXPECT_EQ(std::count(last.begin(), last.end(), ','), std::count(header.begin(), header.end(), ','));
  EXPECT_EQ(last.find(",,"), std::string::npos) << last;
  std::remove(trace_path.c_str());
}

}  // namespace
}  // namespace plant::closed_loop
