// Timed inputs for a run, one per line (see docs/virtual-board.md, "Script format", and
// docs/board-scripts.md for the fault commands and loops):
//     TIME COMMAND ARGUMENTS...       # comment
// TIME is seconds ("1.5", "1.5s"), or with ms / us, or "+" and a time after the
// previous line. A loop repeats one command, or a block of lines up to a "}"
// line whose times count from the start of each pass:
//     TIME repeat N every PERIOD COMMAND ARGUMENTS...
//     TIME repeat N every PERIOD {
//       OFFSET COMMAND ARGUMENTS...
//     }
// The board's commands are below; extensions add their own.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board_script.hpp"
#include "board_signals.hpp"

namespace vb {

class Board;

class Script : public ScriptRunner {
 public:
  explicit Script(Board& board);
  using ScriptRunner::add_command;
  void add_command(const std::string& name, const std::string& help, Check check, Command command) override;
  // Reads and checks a whole script file, then schedules its lines. Throws
  // std::runtime_error listing every line it refuses as "FILE:LINE:COLUMN:
  // message"; then nothing is scheduled.
  void load(const std::string& path);
  // The same for a script read from `in`, named `name` in the messages.
  void load(std::istream& in, const std::string& name);
  // One line without its time, checked and run now: "COMMAND ARGS..", or "repeat
  // N every PERIOD COMMAND ARGS.." with its first pass now (for tests, the
  // command line and outside links). Throws std::runtime_error "COLUMN: message".
  void run_line(const std::string& line);
  // The same line checked without running it (a first pass of a loop: scheduled
  // when the function returned runs), for lines that arrive while the run goes
  // on. Throws ScriptLineError at the column of the word at fault.
  std::function<void()> prepare_line(const std::string& line) override;
  std::string help() const;

  // At most this many lines are scheduled from one script, loops unrolled.
  static constexpr std::uint64_t kMaxScheduledLines = 1'000'000;

  // Parsers shared with the command line.
  static double parse_time(const std::string& text, double previous);
  static std::vector<std::string> split(const std::string& line);
  struct Word {
    std::string text;
    std::size_t column;  // 1-based column of its first character
  };
  static std::vector<Word> split_words(const std::string& line);

 private:
  struct Entry {
    std::string help;
    Check check;
    Command command;
  };
  // A checked command line: what runs, and where it was written ("FILE:LINE:COLUMN").
  struct Action {
    Entry entry;
    std::vector<std::string> args;
    std::string where;
  };
  struct Timed {
    double seconds;  // from the start of the script, or of the enclosing loop's pass
    std::shared_ptr<const Action> action;
  };
  struct Repeat {
    std::uint64_t count;
    double period;
    std::size_t rest;  // index of the first word after the period
  };
  struct Lines;
  void add_builtin_commands();
  // The command at words[first] with its arguments, checked.
  std::shared_ptr<const Action> parse_command(const std::vector<Word>& words, std::size_t first,
                                              std::size_t line_length, const std::string& where) const;
  // "repeat N every PERIOD" at words[first].
  static Repeat parse_repeat(const std::vector<Word>& words, std::size_t first);
  // Lines up to the end of the script (`block` false) or to the "}" that closes a
  // block; returns the index after it.
  std::size_t parse_lines(Lines& lines, std::size_t index, bool block, std::vector<Timed>& out) const;
  void schedule(Cycle origin, const std::vector<Timed>& timed);

  Board& board_;
  std::map<std::string, Entry> commands_;
};

// "PA3" / "3" -> ADC channel; "1.65V" (0 to 3.3 V) / "2048" (0 to 4095) -> raw
// reading. Throw std::runtime_error with the accepted range.
unsigned parse_adc_channel(const std::string& text);
std::uint16_t parse_adc_value(const std::string& text);
CanFrame parse_can_frame(const std::vector<std::string>& args);

}  // namespace vb
