// The firmware's console on a Unix stream socket, for kelvara-console and
// scripts: every connected client gets the firmware's output and may type into
// it. Unlike a pty, the socket tells exactly when a client comes and goes.
// What the firmware writes before the first client attaches (the last 64 KiB
// of it) is kept and handed to that client, so that the banner is not lost.
#pragma once

#include <string>
#include <vector>

#include "unix_listener.hpp"

namespace vb::links {

class ConsoleSocket {
 public:
  ConsoleSocket() = default;
  ~ConsoleSocket();
  ConsoleSocket(const ConsoleSocket&) = delete;
  ConsoleSocket& operator=(const ConsoleSocket&) = delete;

  // Creates the socket at `path` (an old socket file there is replaced).
  bool open(const std::string& path, std::string& error) { return listener_.open(path, error); }
  const std::string& path() const { return listener_.path(); }

  // Accepts clients and returns what they typed. Never blocks.
  std::string poll();
  void write_output(const std::string& bytes);
  size_t clients() const { return clients_.size(); }

  static constexpr size_t kBacklogBytes = 64 * 1024;

 private:
  static void send_all(int fd, const std::string& bytes);

  UnixListener listener_;
  std::string backlog_;
  bool handed_backlog_ = false;
  std::vector<int> clients_;
};

}  // namespace vb::links
