// Timed inputs for a run, one per line (see README, "Virtual board"):
//     TIME COMMAND ARGUMENTS...       # comment
// TIME is seconds ("1.5", "1.5s"), or with ms / us, or "+" and a time after the
// previous line. The board's commands are below; extensions add their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "board_io.hpp"

namespace vb {

class Board;

class Script : public ScriptRunner {
 public:
  explicit Script(Board& board);
  void add_command(const std::string& name, const std::string& help, Command command) override;
  // Reads a script file and schedules its lines; throws std::runtime_error with
  // "FILE:LINE: message" for a line it cannot parse.
  void load(const std::string& path);
  // One line without its time, run now (for tests and the command line).
  void run_line(const std::string& line);
  std::string help() const;

  // Parsers shared with the command line.
  static double parse_time(const std::string& text, double previous);
  static std::vector<std::string> split(const std::string& line);

 private:
  struct Entry {
    std::string help;
    Command command;
  };
  void add_builtin_commands();

  Board& board_;
  std::map<std::string, Entry> commands_;
};

// "PA3" / "3" -> ADC channel; "1.65V" / "2048" -> raw reading.
unsigned parse_adc_channel(const std::string& text);
std::uint16_t parse_adc_value(const std::string& text);
CanFrame parse_can_frame(const std::vector<std::string>& args);

}  // namespace vb
