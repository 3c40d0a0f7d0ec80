/*
 * Turns the edges of the driver's input into stretches of conduction, which the queries then
 * search. A rising edge opens or extends a stretch, and the falling edge closes it or takes the
 * pulse back, so edges must come in order of time.
 */
#include "power_switch.hpp"

#include <algorithm>

namespace plant {

void PowerSwitch::set_input(bool on, double cycle) {
  if (on == input_) return;
  input_ = on;
  if (on) {
    const double start = cycle + timing_.dead_time + timing_.on_delay;
    input_needed_until_ = cycle + timing_.dead_time;
    // With 6.4 cycles of on delay, 19.2 of off time and no dead time, a fall at 100 ends
    // conduction at 119.2; a rise at 110 would start it at 116.4, so the two join.
    if (!conduction_.empty() && conduction_.back().end >= start) {
      // Still conducting from the last pulse: the stretch goes on.
      end_without_pulse_ = conduction_.back().end;
      conduction_.back().end = never;
    } else {
      end_without_pulse_ = -1.0;
      conduction_.push_back({start, never});
    }
    return;
  }
  if (conduction_.empty()) return;
  Conduction& last = conduction_.back();
  if (cycle < input_needed_until_) {
    // The driver never raised the gate: the pulse is lost.
    if (end_without_pulse_ >= 0.0) {
      last.end = end_without_pulse_;
    } else {
      conduction_.pop_back();
    }
    return;
  }
  last.end = cycle + timing_.off_time;
  // A pulse whose width plus off time does not exceed dead time plus on delay never conducts.
  if (last.end <= last.start) conduction_.pop_back();
}

bool PowerSwitch::conducting_at(double cycle) const {
  return std::any_of(conduction_.begin(), conduction_.end(),
                     [cycle](const Conduction& c) { return c.start <= cycle && cycle < c.end; });
}

double PowerSwitch::next_change_after(double cycle) const {
  double next = never;
  for (const Conduction& c : conduction_) {
    if (c.start > cycle) next = std::min(next, c.start);
    if (c.end > cycle) next = std::min(next, c.end);
  }
  return next;
}

void PowerSwitch::forget_before(double cycle) {
  conduction_.erase(
      std::remove_if(conduction_.begin(), conduction_.end(), [cycle](const Conduction& c) { return c.end <= cycle; }),
      conduction_.end());
}

}  // namespace plant
