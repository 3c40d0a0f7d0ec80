// Interactive command input with line editing and history (GNU readline in its
// callback mode), so that the controller's output can be printed above the
// line being typed without disturbing it. Commands from a pipe are read as
// plain lines as they come.
#pragma once

#include <functional>
#include <string>

namespace kelvara::console {

class LineInput {
 public:
  using LineHandler = std::function<void(const std::string& line)>;
  using EndHandler = std::function<void()>;

  LineInput(std::string prompt, LineHandler on_line, EndHandler on_end);
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Call when standard input is readable.
  void read_input();
  // Prints text (whole lines) above the edited line.
  void print_above(const std::string& text);

 private:
  static void on_readline(char* line);
  std::string prompt_;
  LineHandler on_line_;
  EndHandler on_end_;
  std::string history_path_;
  bool plain_ = false;
  std::string pending_;  // piped bytes after the last complete line
};

}  // namespace kelvara::console
