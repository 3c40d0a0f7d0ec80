// A window of the run at the plant's own resolution: one CSV row after every
// piece the plant integrates (each switching edge, at most max_step apart)
// between two board times, with both currents and the firmware's references.
// A step response (rise in a few milliseconds, 20-kHz ripple) needs this; the
// millisecond trace cannot show it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "../board_io.hpp"
#include "plant_port.hpp"

namespace plant {

struct FineWindow {
  double from = 0.0;  // s
  double to = 0.0;    // s
  std::string path;
};

// "FROM:TO:FILE.csv" (seconds); throws std::runtime_error for anything else.
FineWindow parse_fine_window(const std::string& text);

class FineTrace {
 public:
  FineTrace(const FineWindow& window, vb::BoardIo& board, PlantPortAdapter& port);
  ~FineTrace();
  FineTrace(const FineTrace&) = delete;
  FineTrace& operator=(const FineTrace&) = delete;

 private:
  void write_row(double seconds);

  FineWindow window_;
  std::FILE* file_;
  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  std::optional<vb::Variable> armature_ref_;
  std::optional<vb::Variable> field_ref_;
  std::size_t piece_listener_;
};

}  // namespace plant
