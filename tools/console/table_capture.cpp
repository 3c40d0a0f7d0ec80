/*
 * Gathers the rows of a recorder table from a stream of console events, checks them for gaps and
 * writes them as CSV. A header event starts a table; its end, a new header or an unrelated event
 * hands it out, whole or not, so the caller has to ask complete() or defect() what it got.
 */
#include "table_capture.hpp"

#include <sstream>

namespace kelvara::console {

bool RecorderTable::complete() const { return defect().empty(); }

std::string RecorderTable::defect() const {
  // Indexes are checked before the count, so rows 0, 1, 3 report that row 2 has index 3 rather
  // than just a short table.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].index != i) {
      std::ostringstream out;
      out << "row " << i << " has index " << rows[i].index;
      return out.str();
    }
  }
  if (rows.size() != ConsoleEventReader::kTableRows) {
    std::ostringstream out;
    out << rows.size() << " rows of " << ConsoleEventReader::kTableRows;
    return out.str();
  }
  return "";
}

std::string_view recording_name(RecordingKind kind) {
  switch (kind) {
    case RecordingKind::Field:
      return "field";
    case RecordingKind::Armature:
      return "armature";
    case RecordingKind::Weakening:
      return "weakening";
  }
  return "?";
}

std::string csv_header(RecordingKind kind) {
  switch (kind) {
    case RecordingKind::Field:
      return "time_ms,field_current_mA";
    case RecordingKind::Armature:
      return "time_us,armature_current_mA";
    case RecordingKind::Weakening:
      return "time_ms,armature_current_mA";
  }
  return "index,value";
}

std::string to_csv(const RecorderTable& table) {
  std::ostringstream out;
  out << csv_header(table.kind) << '\n';
  for (const auto& row : table.rows) out << row.index << ',' << row.value_mA << '\n';
  return out.str();
}

std::optional<RecorderTable> TableCapture::feed(const ConsoleEvent& event) {
  using K = ConsoleEvent::Kind;
  if (event.kind == K::TableHeader) {
    std::optional<RecorderTable> cut;
    // The unfinished table is copied out before table_ is emptied for the new one.
    if (capturing_) cut = table_;
    capturing_ = true;
    table_ = RecorderTable{};
    table_.kind = event.recording;
    return cut;
  }
  if (!capturing_) return std::nullopt;
  switch (event.kind) {
    case K::TableRow:
      table_.rows.push_back({event.index, event.value});
      return std::nullopt;
    case K::TableEnd:
      capturing_ = false;
      return table_;
    // Plain text and a break trip may come between rows without ending the table.
    case K::Text:
    case K::BreakTripped:
      return std::nullopt;
    default:
      capturing_ = false;
      return table_;
  }
}

}  // namespace kelvara::console
