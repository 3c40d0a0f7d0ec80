// Turns the controller's console output, byte by byte, into events: replies to
// the byte-pair commands, status lines, the help text, and the lines of a
// recorder table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status_line.hpp"

namespace kelvara::console {

enum class RecordingKind : uint8_t { Field, Armature, Weakening };

struct ConsoleEvent {
  enum class Kind : uint8_t {
    Text,              // a line with no meaning of its own (printed as is)
    Banner,            // the start-up banner: the controller was reset
    BreakTripped,      // the break input switched the armature off
    DataAccepted,      // "Data mam, zadej prikaz": now send the command byte
    CodeAccepted,      // the manual-mode code was taken
    Refused,           // manual mode is not in force
    Confirmation,      // a command's confirmation; command and value set
    HelpStart,         // first line of the help text
    HelpEnd,           // last line of the help text
    RecorderProgress,  // "Cekam na odbuzeni", "Zaznamenavam data"
    RecorderWarning,   // the field was not weakened to its minimum
    TableHeader,       // recording set
    TableRow,          // index and value set
    TableEnd,          // the last row (index 999) has arrived
    Status,            // status set
    SettingRefused,    // a setting refused, nothing stored
    RecorderRefused,   // an open-loop recorder refused: no standstill found
    Tripped,           // a protection switched both stages off; value: its code
    TripReleased,      // the latched trip was released (lever at P for 1 s)
  };
  Kind kind = Kind::Text;
  std::string line;                                // the line as received, without its line end
  uint8_t command = 0;                             // Confirmation
  int64_t value = 0;                               // Confirmation: the number shown; TableRow: the value
  uint32_t index = 0;                              // TableRow
  RecordingKind recording = RecordingKind::Field;  // TableHeader, Confirmation 11..13
  std::optional<StatusLine> status;
};

// Classifies one complete line (line end removed). `in_table` says whether a
// recorder table is being printed, where "%5u %5d" rows are expected.
ConsoleEvent classify_line(std::string_view line, bool in_table);

// Accumulates bytes into lines and yields their events. A table is followed
// from its header to its last row so that its rows are recognised as such.
class ConsoleEventReader {
 public:
  static constexpr uint32_t kTableRows = 1000;

  std::vector<ConsoleEvent> feed(std::string_view bytes);
  // Text received since the last line end (a prompt-less partial line).
  const std::string& pending() const { return partial_; }
  bool in_table() const { return in_table_; }

 private:
  void finish_line(std::vector<ConsoleEvent>& events);

  std::string partial_;
  bool in_table_ = false;
};

}  // namespace kelvara::console
