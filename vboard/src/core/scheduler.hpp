// Simulated time and the timed events of the peripheral models.
//
// Every model that needs to act at a future cycle (a timer's turning point, the
// end of a conversion, a character leaving the line) is a `Timed` with one due
// cycle. The core's block hook advances `now` by each block's cost and fires every
// event that has become due, in time order, before the block runs. While an event
// fires, now() is the event's own cycle, so models stamp what they do exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "board_io.hpp"

namespace vb {

constexpr Cycle kNever = ~Cycle{0};

class Timed {
 public:
  virtual ~Timed() = default;
  // Called once `due()` is reached; the event is unscheduled before the call.
  virtual void fire(Cycle due) = 0;
  Cycle due() const { return due_; }

 private:
  friend class Scheduler;
  Cycle due_ = kNever;
};

class Scheduler {
 public:
  void add(Timed* timed) { timed_.push_back(timed); }
  void remove(Timed* timed) { timed_.erase(std::remove(timed_.begin(), timed_.end(), timed), timed_.end()); }
  void schedule(Timed* timed, Cycle when) {
    timed->due_ = when;
    if (when < next_) next_ = when;
  }
  void cancel(Timed* timed) { timed->due_ = kNever; }

  Cycle now() const { return now_; }
  // No event is due before this cycle (the earliest due one may be later).
  Cycle next_due() const { return next_; }
  // Events fired so far.
  std::uint64_t fired() const { return fired_; }

  // Moves time to `now` and fires everything due up to it.
  void advance(Cycle now) {
    now_ = now;
    if (now >= next_) run_due(now);
  }

 private:
  void run_due(Cycle now) {
    for (;;) {
      Timed* first = nullptr;
      Cycle best = kNever;
      for (Timed* timed : timed_) {
        if (timed->due_ < best) {
          best = timed->due_;
          first = timed;
        }
      }
      if (first == nullptr || best > now) {
        next_ = best;
        now_ = now;
        return;
      }
      first->due_ = kNever;
      now_ = best;
      ++fired_;
      first->fire(best);
    }
  }

  std::vector<Timed*> timed_;
  Cycle now_ = 0;
  Cycle next_ = kNever;
  std::uint64_t fired_ = 0;
};

}  // namespace vb
