// A progress line on stderr for a person watching a long run on a terminal:
// simulated time (of the total, when known) and the real-time factor over the
// last second, redrawn once a second from the third second of the run on. The
// line ends with a carriage return, so whatever is printed next overwrites it.
#pragma once

#include <functional>
#include <string>

namespace vb {

class ProgressLine {
 public:
  static constexpr double kFirstAfter_s = 3.0;  // wall seconds before the first line
  using WallClock = std::function<double()>;
  using MayDraw = std::function<bool()>;  // false while another line is half printed

  ProgressLine(double total_s, WallClock wall, MayDraw may_draw);
  // Call often; returns the line when one is due ("" otherwise).
  std::string update(double simulated_s);
  // Clears the line at the end of the run ("" when none was drawn).
  std::string finish();

 private:
  double total_s_;
  WallClock wall_;
  MayDraw may_draw_;
  double started_ = 0;
  double last_wall_ = 0;
  double last_simulated_ = 0;
  bool drawn_ = false;
};

}  // namespace vb
