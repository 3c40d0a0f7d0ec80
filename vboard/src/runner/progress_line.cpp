/*
 * Returns a redrawn progress line when the wall clock says one is due, working out the speed from
 * the wall and simulated time since the last line drawn.
 */
#include "progress_line.hpp"

#include <cstdio>
#include <string>

namespace vb {

ProgressLine::ProgressLine(double total_s, WallClock wall, MayDraw may_draw)
    : total_s_(total_s), wall_(std::move(wall)), may_draw_(std::move(may_draw)) {
  started_ = last_wall_ = wall_();
}

std::string ProgressLine::update(double simulated_s) {
  const double now = wall_();
  if (now - started_ < kFirstAfter_s || now - last_wall_ < 1.0) return "";
  // Nothing is updated here, so the next line's factor spans the longer gap.
  if (may_draw_ && !may_draw_()) return "";
  const double factor = (simulated_s - last_simulated_) / (now - last_wall_);
  last_wall_ = now;
  last_simulated_ = simulated_s;
  char text[128];
  // A negative total means the length is unknown.
  if (total_s_ >= 0) {
    std::snprintf(text, sizeof(text), "\r\033[Kkelvara-vb: %.1f s of %.1f s simulated, %.2f x real time\r", simulated_s,
                  total_s_, factor);
  } else {
    std::snprintf(text, sizeof(text), "\r\033[Kkelvara-vb: %.1f s simulated, %.2f x real time\r", simulated_s, factor);
  }
  drawn_ = true;
  return text;
}

std::string ProgressLine::finish() { return drawn_ ? "\r\033[K" : ""; }

}  // namespace vb
