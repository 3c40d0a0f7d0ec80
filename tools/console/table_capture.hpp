// Collects a recorder table from console events and writes it as CSV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_events.hpp"

namespace kelvara::console {

struct RecorderTable {
  RecordingKind kind = RecordingKind::Field;
  struct Row {
    uint32_t index;
    int64_t value_mA;
  };
  std::vector<Row> rows;

  // A complete table has the rows 0 to 999 in order.
  bool complete() const;
  // Why the table is not complete ("" when it is).
  std::string defect() const;
};

std::string_view recording_name(RecordingKind kind);  // "field", "armature", "weakening"
std::string csv_header(RecordingKind kind);           // "time_ms,field_current_mA", ...
std::string to_csv(const RecorderTable& table);

class TableCapture {
 public:
  // Feeds one event; returns the table once it is finished (its last row
  // arrived, or it was cut off by something else).
  std::optional<RecorderTable> feed(const ConsoleEvent& event);
  bool capturing() const { return capturing_; }
  size_t rows_so_far() const { return table_.rows.size(); }

 private:
  bool capturing_ = false;
  RecorderTable table_;
};

}  // namespace kelvara::console
