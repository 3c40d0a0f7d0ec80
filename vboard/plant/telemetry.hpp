// Live rows for a dashboard on a Unix socket (`--telemetry PATH[:RATE]`): the
// drive's columns (drive_columns.hpp) RATE times per simulated second, each
// with its simulated time, then each interval's lowest and highest armature
// and field currents (so that a decimated row hides no spike), then the
// firmware variables asked for by name, then the run's own columns (a drive
// cycle's reference and band). Every client gets the heading first.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../board_io.hpp"
#include "../links/line_broadcast.hpp"
#include "drive_columns.hpp"
#include "plant_port.hpp"

namespace plant {

struct TelemetrySettings {
  static constexpr unsigned kDefaultRate = 50;  // rows per simulated second
  static constexpr unsigned kMaxRate = 1000;    // one row per simulated millisecond
  std::string path;
  unsigned rate = kDefaultRate;
  std::vector<std::string> variables;
};

// "PATH" or "PATH:RATE" (RATE 1 to 1000); throws std::runtime_error.
TelemetrySettings parse_telemetry(const std::string& text);

// A column of the run's own (a drive cycle's reference): its text, "" for none.
struct TelemetryColumn {
  std::string heading;
  std::function<std::string()> value;
};

class Telemetry {
 public:
  // Throws std::runtime_error for a socket it cannot open or a variable the image lacks.
  Telemetry(const TelemetrySettings& settings, vb::BoardIo& board, PlantPortAdapter& port,
            std::vector<TelemetryColumn> extra = {});
  vb::Cycle interval() const { return interval_; }
  std::string heading() const;
  std::string row(vb::Cycle now);
  void send_row(vb::Cycle now) { socket_.send(row(now)); }

 private:
  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  DriveColumns columns_;
  vb::Cycle interval_;
  std::vector<vb::Variable> variables_;
  std::vector<TelemetryColumn> extra_;
  vb::links::LineBroadcast socket_;
};

}  // namespace plant
