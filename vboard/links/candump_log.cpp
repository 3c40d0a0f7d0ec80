/*
 * Formats each frame as one text line and appends it to a file that open() creates or empties;
 * without an open file, write() and flush() do nothing.
 */
#include "candump_log.hpp"

#include <cerrno>
#include <cstring>

#include "can_text.hpp"

namespace vb::links {

std::string candump_line(const CanFrame& frame, double seconds, const std::string& channel) {
  std::string line = "(" + seconds_text(seconds) + ") " + channel + " " + can_id_text(frame) + "#";
  // A remote frame has no data bytes, so its length follows the R and is left off when zero: dlc 3
  // gives `R3`, dlc 0 just `R`.
  if (frame.rtr) {
    line += "R";
    if (frame.dlc) line += std::to_string(frame.dlc);
  } else {
    line += can_data_text(frame);
  }
  return line + "\n";
}

CandumpLog::~CandumpLog() {
  if (file_) std::fclose(file_);
}

bool CandumpLog::open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CandumpLog::write(const CanFrame& frame, double seconds) {
  if (!file_) return;
  const std::string line = candump_line(frame, seconds, channel_);
  std::fwrite(line.data(), 1, line.size(), file_);
}

void CandumpLog::flush() {
  if (file_) std::fflush(file_);
}

}  // namespace vb::links
