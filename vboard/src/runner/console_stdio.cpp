/*
 * Bridges the process's stdin and stdout to the board's serial console. Output bytes collect in
 * pending_ and go out at a newline, at 256 bytes, at a stop or at the next millisecond poll, which
 * also reads stdin. The board is given this object's address, so it may run only while the object
 * lives.
 */
#include "console_stdio.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vb {
namespace {
termios saved_terminal;
constexpr Cycle kPollPeriod = kCoreHz / 1000;  // stdin is read every simulated millisecond
}  // namespace

StdioConsole::StdioConsole(BoardIo& board) : board_(board) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    termios raw = saved_terminal;
    cfmakeraw(&raw);
    // cfmakeraw cleared this and the output flags below; they are needed for Ctrl-C to raise
    // SIGINT and for a newline to return the cursor to the left edge.
    raw.c_lflag |= ISIG;
    raw.c_oflag |= OPOST | ONLCR;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) restore_terminal_ = true;
  }
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  // A blocking read would halt simulated time until a key is pressed.
  if (flags < 0 || fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) < 0) input_open_ = false;
  board_.add_listener(this);
  board_.every(kPollPeriod, [this](Cycle) {
    poll_input();
    flush();
  });
}

StdioConsole::~StdioConsole() {
  flush();
  if (restore_terminal_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

void StdioConsole::on_console_byte(std::uint8_t byte, Cycle) {
  pending_.push_back(static_cast<char>(byte));
  if (byte == '\n' || pending_.size() >= 256) flush();
}

void StdioConsole::on_stop(const std::string&, Cycle) { flush(); }

void StdioConsole::flush() {
  if (pending_.empty()) return;
  if (output_open_ &&
      (std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size() || std::fflush(stdout) != 0)) {
    // A closed pipe (`| head`, `| tee` ended by Ctrl-C): the run ends, the
    // summary goes to stderr.
    output_open_ = false;
    board_.request_stop("standard output closed");
  }
  // Also done after output has closed, so pending_ cannot grow for the rest of the run.
  at_line_start_ = pending_.back() == '\n';
  pending_.clear();
}

void StdioConsole::poll_input() {
  if (!input_open_) return;
  std::uint8_t buffer[256];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (count > 0) {
    board_.console_input(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    input_open_ = false;
  }
}

}  // namespace vb
