// The byte channel to a controller's console: a serial device (a real board's
// USB serial adapter, set to 115200 8N1, or the virtual board's pty) or the
// virtual board's console socket (a Unix stream socket).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvara::console {

class ConsoleLink {
 public:
  // Opens `target`: a Unix socket if the path is one, a serial device
  // otherwise. On failure returns nothing and sets `error`.
  static std::unique_ptr<ConsoleLink> open(const std::string& target, std::string& error);
  ~ConsoleLink();
  ConsoleLink(const ConsoleLink&) = delete;
  ConsoleLink& operator=(const ConsoleLink&) = delete;

  int fd() const { return fd_; }
  bool write_byte(uint8_t byte);
  // Appends whatever is waiting to `out` without blocking. False once the
  // other end has gone (socket closed, device removed).
  bool read_available(std::string& out);
  const std::string& description() const { return description_; }
  // The virtual board's note while its debugger holds the core halted ("halted by
  // the debugger at 1.2 s (kelvara-vb pid 42)"), or "": nothing answers then.
  std::string debugger_halt() const;

 private:
  ConsoleLink(int fd, std::string path, std::string description)
      : fd_(fd), path_(std::move(path)), description_(std::move(description)) {}
  int fd_;
  std::string path_;
  std::string description_;
};

}  // namespace kelvara::console
