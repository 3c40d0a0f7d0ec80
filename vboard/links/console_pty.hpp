// The firmware's console on a pseudo-terminal: picocom, screen or
// kelvara-console open the /dev/pts path it prints. The terminal is raw (every
// byte passes unchanged). A peer is attached while someone holds the terminal
// open: the master side then reports no hang-up.
#pragma once

#include <cstdint>
#include <string>

namespace vb::links {

class ConsolePty {
 public:
  ConsolePty() = default;
  ~ConsolePty();
  ConsolePty(const ConsolePty&) = delete;
  ConsolePty& operator=(const ConsolePty&) = delete;

  bool open(std::string& error);
  const std::string& path() const { return path_; }

  // True while a program holds the terminal open.
  bool peer_attached();
  // Bytes typed by the peer (without blocking).
  std::string read_input();
  // Sends the firmware's output; dropped while nobody is attached, so a peer
  // that attaches later does not get a stale backlog.
  void write_output(const std::string& bytes);

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace vb::links
