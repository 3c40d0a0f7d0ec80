// Writes every frame on the board's CAN bus in candump's log format, one frame
// a line: "(SECONDS) CHANNEL ID#DATA", ID#R for a remote frame. can-utils'
// canplayer and log2asc and python-can's LogReader read it. The time is the
// board's simulated time since reset.
#pragma once

#include <cstdio>
#include <string>

#include "../board_signals.hpp"

namespace vb::links {

std::string candump_line(const CanFrame& frame, double seconds, const std::string& channel);

class CandumpLog {
 public:
  ~CandumpLog();
  bool open(const std::string& path, std::string& error);
  void write(const CanFrame& frame, double seconds);
  void flush();
  void set_channel(std::string channel) { channel_ = std::move(channel); }
  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string channel_ = "can0";
};

}  // namespace vb::links
