// What the control socket's lines do. A line is either one of the run's own
// words or a script line without its time (`pedal 30%`, `set NAME VALUE`),
// checked as a script's line is:
//     pause            simulated time stands still (the board waits here)
//     resume           it runs on
//     reset            the chip's reset pin (RAM as at power-up; the plant keeps its state)
//     speed FACTOR     wall-clock pacing at FACTOR times real time (0.01 to 100)
//     status           the time, running or paused, and the speed if one was asked here
// Each line gets one line back: "ok SECONDS" with the simulated time at which
// it took effect (the next simulated millisecond), or "error column N: RULE"
// for a refused line, which changes nothing. Lines are applied in the order
// they came; while paused, at once (at the paused time).
#pragma once

#include <functional>
#include <string>

#include "../board_io.hpp"
#include "../board_script.hpp"
#include "control_socket.hpp"

namespace vb::links {

class RunControl {
 public:
  // A script line checked and made ready to run (ScriptRunner::prepare_line).
  using Prepare = std::function<std::function<void()>(const std::string& line)>;
  static constexpr double kSlowest = 0.01, kFastest = 100.0;
  static constexpr int kPausedPollMs = 20;

  RunControl(BoardIo& board, Prepare prepare, ControlSocket& socket)
      : board_(board), prepare_(std::move(prepare)), socket_(socket) {}

  // Every simulated millisecond: the lines that came since, in order; during
  // a pause, until the pause ends (or a signal ends the run).
  void serve();
  bool paused() const { return paused_; }
  double speed() const { return speed_; }

 private:
  void handle(const ControlSocket::Line& line);
  // The reply to one line (applied when it is not refused).
  std::string apply(const std::string& text);
  std::string ok() const;

  BoardIo& board_;
  Prepare prepare_;
  ControlSocket& socket_;
  bool paused_ = false;
  double speed_ = 0.0;  // 0: not asked here, as the command line set it
};

}  // namespace vb::links
