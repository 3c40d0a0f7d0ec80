// Keeps simulated time from running ahead of the wall clock while an outside
// peer (a console terminal, a CAN client) is attached, so the peer sees the
// controller at its real speed; without peers the board runs as fast as it can,
// unless real time is asked for (`--realtime`, `--speed X`). A peer that leaves
// keeps the pacing for a grace period, so that a user who switches from one
// terminal program to another does not find the vehicle minutes further on.
// When the simulation cannot keep up it says so (at most every few seconds) and
// starts counting again from the present instead of racing to catch up.
#pragma once

#include <functional>
#include <string>

namespace vb::links {

class WallClockPacer {
 public:
  using Clock = std::function<double()>;  // wall seconds
  using Sleep = std::function<void(double seconds)>;
  using Log = std::function<void(const std::string&)>;

  static constexpr double kBehindLimit_s = 0.1;  // lag that counts as falling behind
  static constexpr double kReportEvery_s = 5.0;  // wall time between two reports

  WallClockPacer(Clock clock, Sleep sleep, Log log)
      : clock_(std::move(clock)), sleep_(std::move(sleep)), log_(std::move(log)) {}

  // Paces even without a peer when `always`; simulated time runs at `speed`
  // times the wall clock whenever it is paced.
  void set_pace(bool always, double speed) {
    always_ = always;
    speed_ = speed;
  }
  // Wall seconds the pacing holds after the last peer left.
  void set_grace(double seconds) { grace_s_ = seconds; }

  // Call often (every simulated millisecond or so).
  void step(double simulated_s, bool peer_attached);

  // Simulated time stood still (a debugger halted the core): the next step
  // counts from there instead of reporting the pause as falling behind.
  void resume_after_pause() { rebase_ = anchored_; }

  bool pacing() const { return anchored_; }
  // Lag given up over the run, and how many times it was reported.
  double total_behind_s() const { return total_behind_s_; }
  int times_behind() const { return times_behind_; }

 private:
  Clock clock_;
  Sleep sleep_;
  Log log_;
  bool always_ = false;
  double speed_ = 1.0;
  double grace_s_ = 0;
  bool peer_ = false;
  double peer_left_wall_ = 0;
  bool anchored_ = false;
  bool rebase_ = false;
  double simulated0_ = 0;
  double wall0_ = 0;
  double last_report_ = -1e300;
  double total_behind_s_ = 0;
  int times_behind_ = 0;
};

}  // namespace vb::links
