// candump logs as --can-replay reads them: each line "(SECONDS) IFACE ID#DATA".
// A line it takes is a well-formed CAN frame at a time the board can schedule,
// and the board's own log line for that frame reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "candump_log.hpp"
#include "candump_replay.hpp"
#include "fuzz_input.hpp"

namespace {

void check_frame(const vb::CanFrame& frame) {
  FUZZ_CHECK(frame.dlc <= 8);
  FUZZ_CHECK(frame.id <= (frame.ide ? 0x1FFFFFFFu : 0x7FFu));
}

void check_round_trip(const vb::CanFrame& frame, double seconds) {
  const std::string line = vb::links::candump_line(frame, seconds, "can0");
  double again_seconds = 0;
  vb::CanFrame again;
  std::string why;
  std::size_t column = 0;
  FUZZ_CHECK(vb::links::parse_candump_line(line, again_seconds, again, why, column));
  FUZZ_CHECK(again.id == frame.id && again.ide == frame.ide && again.rtr == frame.rtr && again.dlc == frame.dlc);
  if (!frame.rtr) FUZZ_CHECK(std::memcmp(again.data, frame.data, frame.dlc) == 0);
  FUZZ_CHECK(std::fabs(again_seconds - seconds) <= 1e-6 + seconds * 1e-12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line)) {
    double seconds = 0;
    vb::CanFrame frame;
    std::string why;
    std::size_t column = 0;
    if (!vb::links::parse_candump_line(line, seconds, frame, why, column)) {
      FUZZ_CHECK(!why.empty() && column >= 1 && column <= line.size() + 1);
      continue;
    }
    check_frame(frame);
    FUZZ_CHECK(std::isfinite(seconds) && seconds >= 0);
    if (seconds < vb::links::kBoardLogLimit_s) check_round_trip(frame, seconds);
  }
  try {
    for (const auto& replay : vb::links::read_candump_log(fuzz::as_file(data, size, ".log"), {0x100, 0x200})) {
      check_frame(replay.frame);
      FUZZ_CHECK(std::isfinite(replay.seconds) && replay.seconds >= 0);
    }
  } catch (const std::runtime_error&) {
    // A refused log names the file, line and column; nothing is played.
  }
  return 0;
}
