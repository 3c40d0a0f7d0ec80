/*
 * Turns standard input into whole command lines for a handler, through readline on a terminal or
 * by splitting raw bytes when input is piped. The constructor fixes the mode, and read_input then
 * drives it. Lines reach the handler from readline's static callback through a file-level pointer,
 * or straight from the split buffer. print_above takes a half-typed line off the screen, prints,
 * and puts the line back.
 */
#include "line_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <readline/history.h>
#include <readline/readline.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_parser.hpp"
#include "lower_case.hpp"

namespace kelvara::console {

namespace {
LineInput* active_input = nullptr;  // readline's callback carries no context
bool in_line_handler = false;       // readline has finished the line and shows none

// Completes the first word from the command names and later words from the
// words that command takes; file names after "record KIND PERCENT".
char* complete_word(const char* text, int state) {
  // Static because readline calls this repeatedly for one completion: state 0 builds the list, and
  // later calls hand out one match each until a null ends it.
  static std::vector<std::string> matches;
  static size_t next = 0;
  if (state == 0) {
    matches.clear();
    next = 0;
    const std::string prefix = text;
    const std::string line(rl_line_buffer, static_cast<size_t>(rl_point));
    // With "  hel" the first non-blank is at 2 and 5 - 3 = 2, so the first word is being typed;
    // with "record fi" it is 0 against 7 and there is a space, so a later word is.
    const bool first_word =
        line.find_first_not_of(' ') == line.size() - prefix.size() || line.find(' ') == std::string::npos;
    std::vector<std::string> words;
    if (first_word) words = command_names();
    else if (line.rfind("record ", 0) == 0) words = {"field", "armature", "weakening"};
    else if (line.rfind("lever ", 0) == 0) words = {"P", "R", "N", "D"};
    else if (line.rfind("period ", 0) == 0) words = {"off"};
    for (const auto& w : words)
      if (lower_case(w).compare(0, prefix.size(), lower_case(prefix)) == 0) matches.push_back(w);
  }
  if (next >= matches.size()) return nullptr;
  // readline frees each match itself, so it must get malloc'd memory.
  return ::strdup(matches[next++].c_str());
}

char** complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // no file names in place of commands
  return ::rl_completion_matches(text, complete_word);
}
}  // namespace

LineInput::LineInput(std::string prompt, LineHandler on_line, EndHandler on_end)
    : prompt_(std::move(prompt)), on_line_(std::move(on_line)), on_end_(std::move(on_end)) {
  active_input = this;
  // Commands from a pipe (a dashboard, a test): whole lines as they come, no
  // editing, no prompt, no history.
  plain_ = !::isatty(STDIN_FILENO);
  if (plain_) return;
  if (const char* home = std::getenv("HOME")) {
    history_path_ = std::string(home) + "/.kelvara_console_history";
    ::read_history(history_path_.c_str());
  }
  rl_attempted_completion_function = complete;
  ::rl_callback_handler_install(prompt_.c_str(), &LineInput::on_readline);
}

LineInput::~LineInput() {
  active_input = nullptr;
  if (plain_) return;
  ::rl_callback_handler_remove();
  if (!history_path_.empty()) ::write_history(history_path_.c_str());
  active_input = nullptr;
}

void LineInput::read_input() {
  if (!plain_) {
    ::rl_callback_read_char();
    return;
  }
  char buffer[1024];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    // An interrupted read does not end the input; end of file or another error does.
    if (n == 0 || errno != EINTR) on_end_();
    return;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  // One read may hold several lines or part of one: after "a\nb\nc" the handler gets a and b, and
  // c waits in pending_.
  for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    in_line_handler = true;
    on_line_(line);
    in_line_handler = false;
  }
}

void LineInput::on_readline(char* line) {
  LineInput* self = active_input;
  if (!self) {
    std::free(line);
    return;
  }
  // readline passes null at end of input, such as Ctrl-D on an empty line.
  if (!line) {
    self->on_end_();
    return;
  }
  std::string text(line);
  std::free(line);
  if (!text.empty()) ::add_history(text.c_str());
  in_line_handler = true;
  self->on_line_(text);
  in_line_handler = false;
}

void LineInput::print_above(const std::string& text) {
  if (in_line_handler || plain_) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  const int saved_point = rl_point;
  char* saved_line = ::rl_copy_text(0, rl_end);
  ::rl_save_prompt();
  ::rl_replace_line("", 0);
  ::rl_redisplay();
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  ::rl_on_new_line();
  ::rl_restore_prompt();
  ::rl_replace_line(saved_line, 0);
  // Emptying the line lost the cursor position, so it must be put back before the redraw.
  rl_point = saved_point;
  ::rl_redisplay();
  std::free(saved_line);
}

}  // namespace kelvara::console
