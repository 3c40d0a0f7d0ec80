// The drive's columns as the trace and the telemetry carry them: the plant's
// currents and speed, the firmware's references, measurements and states (read
// by name from the image), the four outputs' duties, the battery's mean current
// and the stages' mean bus voltage since the previous row, and the windings' and
// chopper's temperatures. Each row first advances the plant to its own
// time (with the gates as they stand), so currents move on while no PWM edge
// and no conversion calls the plant (the timer stopped, a blocking wait).
// Firmware columns stay empty until the image's start-up code has run (after
// power-up and each reset): before, RAM holds the board's fill pattern or the
// values from before the reset.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../board_io.hpp"
#include "plant_port.hpp"

namespace plant {

class DriveColumns {
 public:
  DriveColumns(vb::BoardIo& board, PlantPortAdapter& port);
  DriveColumns(const DriveColumns&) = delete;
  DriveColumns& operator=(const DriveColumns&) = delete;

  // The heading line and one row at `now`, each without its line end.
  std::string heading() const;
  std::string row(vb::Cycle now);
  bool firmware_running() const { return board_.firmware_started(); }

 private:
  struct Column {
    const char* heading;
    const char* variable;  // firmware global
    double scale;          // applied to its value
    std::optional<vb::Variable> found;
  };

  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  std::vector<Column> firmware_;
  double last_charge_ = 0.0;
  double last_bus_integral_ = 0.0;
  double last_time_ = 0.0;
};

}  // namespace plant
