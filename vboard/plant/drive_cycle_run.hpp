// A drive cycle run: the vehicle control unit on the board's CAN bus following
// the cycle, the cycle trace (one CSV row every 10 ms from the cycle's start),
// and at the end the figures a user compares (drive_cycle_report.hpp).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "../board_io.hpp"
#include "drive_cycle.hpp"
#include "drive_cycle_report.hpp"
#include "energy_ledger.hpp"
#include "plant_port.hpp"
#include "vehicle_control_unit.hpp"

namespace plant {

class DriveCycleRun {
 public:
  static constexpr vb::Cycle sample_period = vb::kCoreHz / 1000;  // 1 ms
  static constexpr double band = 2.0;                             // km/h, the cycles' tolerance

  // `trace_path` empty: no trace.
  DriveCycleRun(DriveCycle cycle, vb::BoardIo& board, PlantPortAdapter& port, const std::string& trace_path,
                const VehicleControlSettings& settings = {});
  ~DriveCycleRun();
  DriveCycleRun(const DriveCycleRun&) = delete;
  DriveCycleRun& operator=(const DriveCycleRun&) = delete;

  bool finished() const { return finished_; }
  const VehicleControlUnit& control_unit() const { return unit_; }
  // The figures so far (at the end: of the whole cycle).
  CycleFigures figures() const;
  // The JSON file next to the trace (`trace.csv` -> `trace.json`).
  static std::string json_path(const std::string& trace_path);

 private:
  void sample(vb::Cycle now);
  void write_row(double t);

  DriveCycle cycle_;
  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  VehicleControlUnit unit_;
  std::string trace_path_;
  std::FILE* trace_ = nullptr;
  std::optional<vb::Variable> field_reference_, field_limit_, direction_state_;

  bool started_ = false;
  bool finished_ = false;
  unsigned samples_ = 0;
  double last_time_ = 0.0;    // plant time of the last sample
  double last_charge_ = 0.0;  // battery charge then
  double battery_current_ = 0.0;
  EnergyLedger start_;
  CycleFigures f_;
  double error_square_sum_ = 0.0;
  double error_time_ = 0.0;
};

}  // namespace plant
