// Trace rows advance the plant to their own time: with the outputs switched
// off and no PWM edge or conversion calling the plant any more (as while a
// recorder blocks the firmware), the armature current seen row by row decays
// through the freewheel diode instead of standing at its last value.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "board.hpp"
#include "drive_trace.hpp"
#include "plant_port.hpp"
#include "timer.hpp"

namespace plant::closed_loop {
namespace {

TEST(DriveTrace, RowsDuringAStillStretchShowTheCurrentsDecaying) {
  vb::Board board(VBOARD_TEST_IMAGE);
  PlantParameters p;
  p.armature_resistance = 1.0;    // about 24 A at the image's half duty
  p.armature_inductance = 10e-3;  // time constant 10 ms: a decay over several rows
  PlantPortAdapter port(p, [&board](const std::string& message) { board.fail_run(message); });
  board.set_plant(&port);
  const std::string path = ::testing::TempDir() + "still_trace_" + std::to_string(::getpid()) + ".csv";
  {
    DriveTrace trace(path, board, port);
    board.every(DriveTrace::interval, [&trace](vb::Cycle now) { trace.write_row(now); });
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("pwm_gap", 8);  // CH1 and CH2 1 us apart
    board.write("test_mode", 20);
    ASSERT_TRUE(board.run_for(0.05).time_reached);
    ASSERT_GT(port.plant().armature_current(), 15.0);
    // MOE clear: neither chopper output driven, the gate drivers' pull-downs hold both off.
    board.tim1().write(0x44, 0, 0xFFFF);
    ASSERT_TRUE(board.run_for(0.05).time_reached);
    trace.finish(board.now());
  }
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  std::vector<std::pair<double, double>> rows;  // time, armature current
  while (std::getline(file, line)) {
    std::stringstream fields(line);
    std::string time, armature;
    std::getline(fields, time, ',');
    std::getline(fields, armature, ',');
    rows.emplace_back(std::stod(time), std::stod(armature));
  }
  std::remove(path.c_str());
  ASSERT_NEAR(rows.back().first, 0.1002, 1e-6) << "the last row is the end of the run";
  std::vector<double> still;
  for (const auto& [time, current] : rows) {
    if (time > 0.0503 && time < 0.06) still.push_back(current);
  }
  ASSERT_GE(still.size(), 8u);
  for (std::size_t i = 1; i < still.size(); ++i) EXPECT_LT(still[i], still[i - 1]) << "row " << i;
  // i(t) = (i0 + V_d/R) e^(-t/tau) - V_d/R: a fifth lower each 2 ms or so.
  EXPECT_LT(still.back(), 0.6 * still.front());
  EXPECT_EQ(rows.back().second, 0.0) << "the diode stops it at zero";
}

// A run stopped a few microseconds after a row (Ctrl-C) ends the trace on that row;
// one stopped later gets its own last row. No time appears twice.
TEST(DriveTrace, TheLastRowComesOnceWhereverTheRunStops) {
  for (const double extra_s : {0.00002, 0.0003}) {
    vb::Board board(VBOARD_TEST_IMAGE);
    PlantPortAdapter port(PlantParameters{}, [&board](const std::string& message) { board.fail_run(message); });
    board.set_plant(&port);
    const std::string path = ::testing::TempDir() + "end_trace_" + std::to_string(::getpid()) + ".csv";
    {
      DriveTrace trace(path, board, port);
      board.every(DriveTrace::interval, [&trace](vb::Cycle now) { trace.write_row(now); });
      ASSERT_TRUE(board.run_for(0.005 + extra_s).time_reached);
      trace.finish(board.now());
    }
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::vector<std::string> times;
    while (std::getline(file, line)) times.push_back(line.substr(0, line.find(',')));
    std::remove(path.c_str());
    ASSERT_GE(times.size(), 2u);
    EXPECT_NE(times[times.size() - 1], times[times.size() - 2]) << "extra " << extra_s;
    EXPECT_EQ(times.back(), extra_s < 0.0001 ? "0.0050" : "0.0053") << "extra " << extra_s;
  }
}

}  // namespace
}  // namespace plant::closed_loop
