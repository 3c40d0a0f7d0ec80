// Simulated time and the timed events of the peripheral models.
//
// Every model that needs to act at a future cycle (a timer's turning point, the
// end of a conversion, a character leaving the line) is a `Timed` with one due
// cycle. The core's block hook advances `now` by each block's cost and fires every
// event that has become due, in time order, before the block runs. While an event
// fires, now() is the event's own cycle, so models stamp what they do exactly.
// Events due at the same cycle fire in the order their models were added.
//
// The scheduler keeps its earliest event (the first added among the earliest due)
// and looks through all its timed objects only when that one fired, was cancelled
// or moved later. KELVARA_VB_SCHEDULER_SCAN=1 (set_scan_every_event) looks through
// them at every event instead, as the scheduler first did.
//
// The loop pass skip (pass_skip.hpp) may fire events ahead of the core, one at a
// time and in order, while the core stands at a loop head before them: only those
// of models that mark themselves so (Timed::may_fire_ahead), whose events reach
// the core only as an exception made pending, a reset or a stop, which the core
// then takes no earlier than the event's own cycle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "board_signals.hpp"

namespace vb {

constexpr Cycle kNever = ~Cycle{0};

class Timed {
 public:
  virtual ~Timed() = default;
  // Called once `due()` is reached; the event is unscheduled before the call.
  virtual void fire(Cycle due) = 0;
  Cycle due() const { return due_; }
  // Whether the loop pass skip may fire this model's events ahead of the core (see
  // above): they write no RAM, change no register a loop pass may read with a
  // promise (Peripheral::read_repeats_until) and no clock or timing of the core.
  bool may_fire_ahead() const { return may_fire_ahead_; }

 protected:
  void set_may_fire_ahead() { may_fire_ahead_ = true; }

 private:
  friend class Scheduler;
  bool may_fire_ahead_ = false;
  Cycle due_ = kNever;
  std::size_t order_ = 0;  // position in the scheduler's list: breaks ties of due cycles
};

class Scheduler {
 public:
  void add(Timed* timed) {
    timed->order_ = timed_.size();
    timed_.push_back(timed);
    forget_first();
  }
  void remove(Timed* timed) {
    timed_.erase(std::remove(timed_.begin(), timed_.end(), timed), timed_.end());
    for (std::size_t i = 0; i < timed_.size(); ++i) timed_[i]->order_ = i;
    forget_first();
  }
  void schedule(Timed* timed, Cycle when) {
    timed->due_ = when;
    if (scan_every_event_) {
      if (when < next_) next_ = when;
      return;
    }
    if (!first_known_) return;
    if (timed == first_) {
      if (when <= next_) {
        next_ = when;
      } else {
        forget_first();
      }
    } else if (when < next_ || (when == next_ && (first_ == nullptr || timed->order_ < first_->order_))) {
      first_ = timed;
      next_ = when;
    }
  }
  void cancel(Timed* timed) {
    timed->due_ = kNever;
    if (!scan_every_event_ && timed == first_) forget_first();
  }
  void set_scan_every_event(bool on) {
    scan_every_event_ = on;
    forget_first();
  }

  Cycle now() const { return now_; }
  // No event is due before this cycle (the earliest due one may be later while
  // the scheduler scans at every event; otherwise it is the earliest).
  Cycle next_due() {
    if (!scan_every_event_ && !first_known_) find_first();
    return next_;
  }
  // advance(cycle) would fire nothing: then advance_quietly(cycle) does what it does.
  bool nothing_due_at(Cycle cycle) const { return cycle < next_; }
  void advance_quietly(Cycle now) { now_ = now; }
  // Events fired so far, and those of them of models that may not fire ahead.
  std::uint64_t fired() const { return fired_; }
  std::uint64_t fired_not_ahead() const { return fired_not_ahead_; }

  // The event advance() would fire first (nullptr: none), with its due cycle.
  Timed* next_event(Cycle& due) {
    if (scan_every_event_ || !first_known_) find_first();
    due = next_;
    return first_;
  }
  // Fires next_event() alone, at its due cycle (now() is that cycle afterwards).
  void fire_next() {
    Cycle due = 0;
    Timed* const first = next_event(due);
    if (first != nullptr) fire_first(first, due);
  }

  // Moves time to `now` and fires everything due up to it.
  void advance(Cycle now) {
    now_ = now;
    if (now >= next_) run_due(now);
  }

 private:
  // The earliest event is not known: next_ = 0 sends the next advance to run_due.
  void forget_first() {
    first_known_ = false;
    first_ = nullptr;
    next_ = 0;
  }
  void find_first() {
    Timed* first = nullptr;
    Cycle best = kNever;
    for (Timed* timed : timed_) {
      if (timed->due_ < best) {
        best = timed->due_;
        first = timed;
      }
    }
    first_ = first;
    next_ = best;
    first_known_ = true;
  }
  void run_due(Cycle now) {
    for (;;) {
      if (scan_every_event_ || !first_known_) find_first();
      Timed* const first = first_;
      const Cycle best = next_;
      if (first == nullptr || best > now) {
        now_ = now;
        return;
      }
      fire_first(first, best);
    }
  }
  // Fires the earliest event `first`, due at `due`.
  void fire_first(Timed* first, Cycle due) {
    if (!scan_every_event_) forget_first();
    first->due_ = kNever;
    now_ = due;
    ++fired_;
    fired_not_ahead_ += first->may_fire_ahead_ ? 0 : 1;
    first->fire(due);
  }

  std::vector<Timed*> timed_;
  Cycle now_ = 0;
  Cycle next_ = kNever;
  Timed* first_ = nullptr;  // the earliest event while first_known_
  bool first_known_ = false;
  bool scan_every_event_ = false;
  std::uint64_t fired_ = 0;
  std::uint64_t fired_not_ahead_ = 0;
};

}  // namespace vb
