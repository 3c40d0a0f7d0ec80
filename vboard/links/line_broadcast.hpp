// A stream of text lines on a Unix socket: every client that connects gets
// the greeting line first (a heading), then every line sent from then on. A
// client that reads too slowly loses whole lines, never parts of one, and the
// board never waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unix_listener.hpp"

namespace vb::links {

class LineBroadcast {
 public:
  static constexpr std::size_t kMaxQueued = 256 * 1024;  // bytes waiting per client

  LineBroadcast() = default;
  ~LineBroadcast();
  LineBroadcast(const LineBroadcast&) = delete;
  LineBroadcast& operator=(const LineBroadcast&) = delete;

  bool open(const std::string& path, std::string& error) { return listener_.open(path, error); }
  void set_greeting(const std::string& line) { greeting_ = line + "\n"; }
  // Accepts waiting clients, then queues `line` (a newline is added) to each.
  void send(const std::string& line);
  std::size_t clients() const { return clients_.size(); }
  std::uint64_t lines_lost() const { return lost_; }

 private:
  struct Client {
    int fd;
    std::string queued;
  };
  // Writes what the client can take now; false once it has gone.
  static bool flush(Client& client);

  UnixListener listener_;
  std::string greeting_;
  std::vector<Client> clients_;
  std::uint64_t lost_ = 0;
};

}  // namespace vb::links
