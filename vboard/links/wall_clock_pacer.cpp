/*
 * Compares simulated time with the wall clock from a pair of anchor times, sleeping when the
 * simulation is ahead and moving the anchors when it lags too far. step first works out whether
 * pacing applies; anchored_ records that it is on, and simulated0_ and wall0_ count only while it
 * is.
 */
#include "wall_clock_pacer.hpp"

#include <cstdio>

namespace vb::links {

void WallClockPacer::step(double simulated_s, bool peer_attached) {
  const double wall = clock_();
  if (peer_ && !peer_attached) {
    peer_left_wall_ = wall;
    if (grace_s_ > 0 && !always_) {
      char text[120];
      std::snprintf(text, sizeof(text), "outside peer left: pacing holds for %.0f s in case it comes back", grace_s_);
      log_(text);
    }
  }
  // Every arrival is said as every departure is; one in the grace period finds the
  // pacing still anchored and says that it goes on.
  if (!peer_ && peer_attached && anchored_ && !always_) log_("outside peer attached again: the pacing goes on");
  peer_ = peer_attached;
  const bool in_grace = !peer_attached && grace_s_ > 0 && wall - peer_left_wall_ < grace_s_;
  if (!peer_attached && !always_ && !in_grace) {
    if (anchored_) log_("no outside peer attached: running as fast as possible");
    anchored_ = false;
    return;
  }
  if (rebase_) {
    rebase_ = false;
    if (anchored_) {
      simulated0_ = simulated_s;
      wall0_ = wall;
      return;
    }
  }
  if (!anchored_) {
    anchored_ = true;
    simulated0_ = simulated_s;
    wall0_ = wall;
    log_(peer_attached ? "outside peer attached: simulated time follows the wall clock"
                       : "simulated time follows the wall clock");
    return;
  }
  // At speed 2, 1.0 s simulated in 0.3 s of wall time is 0.5 - 0.3 = 0.2 s ahead.
  const double ahead = (simulated_s - simulated0_) / speed_ - (wall - wall0_);
  if (ahead > 0) {
    sleep_(ahead);
    return;
  }
  // A smaller lag stays in the anchors, so faster steps can still make it up.
  if (-ahead < kBehindLimit_s) return;
  total_behind_s_ += -ahead;
  ++times_behind_;
  if (wall - last_report_ >= kReportEvery_s) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "falling behind the wall clock: %.3f s late at simulated time %.3f s "
                  "(%.3f s lost so far)",
                  -ahead, simulated_s, total_behind_s_);
    log_(text);
    last_report_ = wall;
  }
  // New anchors drop the lag; otherwise it would be counted again at the next step.
  simulated0_ = simulated_s;
  wall0_ = wall;
}

}  // namespace vb::links
