// `--console stdio`: the firmware's console output goes to stdout as it leaves
// the line, and bytes read from stdin go to its receiver (a terminal is put in
// raw mode, Ctrl-C still interrupts).
#pragma once

#include <string>

#include "board_io.hpp"
#include "board_listener.hpp"

namespace vb {

class StdioConsole : public BoardListener {
 public:
  explicit StdioConsole(BoardIo& board);
  ~StdioConsole() override;
  void on_console_byte(std::uint8_t byte, Cycle cycle) override;
  void on_stop(const std::string& reason, Cycle cycle) override;
  // Nothing of a console line is half written to stdout.
  bool at_line_start() const { return at_line_start_; }

 private:
  void poll_input();
  void flush();

  BoardIo& board_;
  std::string pending_;
  bool input_open_ = true;
  bool output_open_ = true;
  bool restore_terminal_ = false;
  bool at_line_start_ = true;
};

}  // namespace vb
