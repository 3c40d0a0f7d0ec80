// Plays a candump log ("(SECONDS) IFACE ID#DATA", as --can-log and candump -l
// write it) back onto the board's bus: the frames of the other nodes, at their
// times, so that a recorded session reproduces. The controller's own frames in
// the log are left out (it sends them itself), by identifier.
//
// Times: a log of the board (times since reset, below 1e6 s) plays at its own
// times; a log of a real bus (Unix times) plays from its first frame on, that
// frame at kUnixLogStart_s, after the controller's start-up.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "../board_signals.hpp"

namespace vb::links {

struct ReplayFrame {
  double seconds;  // when it is put on the bus
  CanFrame frame;
};

constexpr double kUnixLogStart_s = 1.5;
constexpr double kBoardLogLimit_s = 1e6;

// Reads a log; throws std::runtime_error "FILE:LINE:COLUMN: why" for a line it
// cannot read or whose frame would play outside 0 to kBoardLogLimit_s. Frames whose identifier is in `skip` (standard identifiers) are
// left out.
std::vector<ReplayFrame> read_candump_log(const std::string& path, const std::set<std::uint32_t>& skip);

// Parses one log line; false with `why` and `column` when it is not one.
bool parse_candump_line(const std::string& line, double& seconds, CanFrame& frame, std::string& why,
                        std::size_t& column);

}  // namespace vb::links
