// Timed inputs for a run, one per line (see README, "Virtual board"):
//     TIME COMMAND ARGUMENTS...       # comment
// TIME is seconds ("1.5", "1.5s"), or with ms / us, or "+" and a time after the
// previous line. The board's commands are below; extensions add their own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_io.hpp"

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
  // One line without its time, run now (for tests and the command line).
  void run_line(const std::string& line);
  // One line without its time, checked as a script's line is; the function
  // returned runs it. Throws LineError at the column of the word at fault.
  std::function<void()> prepare_line(const std::string& line) override;
  std::string help() const;

  // Parsers shared with the command line.
  static double parse_time(const std::string& text, double previous);
  static std::vector<std::string> split(const std::string& line);
  struct Word {
    std::string text;
    std::size_t column;  // 1-based column of its first character
  };
  static std::vector<Word> split_words(const std::string& line);
  using LineError = ScriptLineError;

 private:
  struct Entry {
    std::string help;
    Check check;
    Command command;
  };
  struct Checked {
    const Entry* entry;
    std::vector<std::string> args;
  };
  // The command at words[first] and its arguments, checked (LineError names
  // the column; `line_end` is the line's length, for a missing argument).
  Checked check_command(const std::vector<Word>& words, std::size_t first, std::size_t line_end) const;
  void add_builtin_commands();

  Board& board_;
  std::map<std::string, Entry> commands_;
};

// "PA3" / "3" -> ADC channel; "1.65V" (0 to 3.3 V) / "2048" (0 to 4095) -> raw
// reading. Throw std::runtime_error with the accepted range.
unsigned parse_adc_channel(const std::string& text);
std::uint16_t parse_adc_value(const std::string& text);
CanFrame parse_can_frame(const std::vector<std::string>& args);

}  // namespace vb
