// The drive trace: one CSV row per millisecond of board time with the drive's
// columns (drive_columns.hpp) and the lowest and highest armature and field
// currents within the millisecond (their ripple, which one sample a
// millisecond cannot show). A row that cannot be written ends the run;
// finish() writes the row of the run's end and flushes.
#pragma once

#include <cstdio>
#include <string>

#include "../board_io.hpp"
#include "drive_columns.hpp"
#include "plant_port.hpp"

namespace plant {

class DriveTrace {
 public:
  static constexpr vb::Cycle interval = vb::kCoreHz / 1000;
  static constexpr vb::Cycle kTimeResolution = vb::kCoreHz / 10000;  // time_s has four decimals

  DriveTrace(const std::string& path, vb::BoardIo& board, PlantPortAdapter& port);
  ~DriveTrace();
  DriveTrace(const DriveTrace&) = delete;
  DriveTrace& operator=(const DriveTrace&) = delete;

  void write_row(vb::Cycle now);
  // The run has ended at `now`: its last row, then everything to the file.
  void finish(vb::Cycle now);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_;
  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  DriveColumns columns_;
  CurrentSpan span_;  // since the previous row, at every piece the plant integrates
  std::size_t piece_listener_;
  vb::Cycle last_row_ = 0;
  bool failed_ = false;
};

}  // namespace plant
