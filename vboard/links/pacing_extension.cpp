// Plugs the wall-clock pacing into the board: simulated time keeps to the wall
// clock while an outside peer is attached to a link (and a grace period after
// the last one left), always with `--realtime`, at a factor with `--speed`.
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "link_support.hpp"
#include "wall_clock_pacer.hpp"

namespace vb::links {

namespace {

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class PacingExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "pacing"; }

  void add_options(OptionParser& options) override {
    options.add_option("realtime", "", "pace simulated time to the wall clock even with no outside peer attached",
                       [this](const std::string&) { realtime_ = true; });
    options.add_option("speed", "FACTOR", "pace at FACTOR times real time (0.01 to 100; implies --realtime)",
                       [this](const std::string& v) {
                         char* end = nullptr;
                         speed_ = std::strtod(v.c_str(), &end);
                         if (v.empty() || *end != '\0' || !(speed_ >= 0.01 && speed_ <= 100))
                           throw std::runtime_error("expects a factor from 0.01 to 100");
                         realtime_ = true;
                       });
    options.add_option("peer-grace", "SECONDS",
                       "keep pacing this long after the last outside peer left (default 30; 0 to 3600)",
                       [this](const std::string& v) {
                         char* end = nullptr;
                         grace_s_ = std::strtod(v.c_str(), &end);
                         if (v.empty() || *end != '\0' || !(grace_s_ >= 0 && grace_s_ <= 3600))
                           throw std::runtime_error("expects seconds from 0 to 3600");
                       });
  }

  // Attached after the links (extensions attach in their order of
  // registration), so that at each millisecond the links are served first.
  void attach(BoardIo& board) override {
    pacer_.set_pace(realtime_, speed_);
    pacer_.set_grace(grace_s_);
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this](Cycle now) { pacer_.step(seconds_from_cycles(now), peer_attached()); });
  }

  void finish(BoardIo&) override {
    if (pacer_.times_behind() > 0)
      say("wall-clock pacing fell behind " + std::to_string(pacer_.times_behind()) + " times, " +
          std::to_string(pacer_.total_behind_s()) + " s in all");
  }

  void on_debug_halt(bool halted, Cycle) override {
    if (!halted) pacer_.resume_after_pause();
  }

  void on_pace(const Pace& pace, Cycle) override {
    if (pace.paused) return;  // time stands still; the control socket's hook waits
    if (pace.speed > 0) pacer_.set_pace(true, pace.speed);
    pacer_.resume_after_pause();
  }

 private:
  bool realtime_ = false;
  double speed_ = 1.0;
  double grace_s_ = 30.0;
  WallClockPacer pacer_{wall_seconds, [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); },
                        say};
};

ExtensionRegistration<PacingExtension> registration;

}  // namespace

}  // namespace vb::links
