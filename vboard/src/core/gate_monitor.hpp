// The four gate lines as the power stage sees them, and each PWM output's time
// high per period of its timer: a listener of the chip's pins and of the timers'
// period ends. A floating line is undriven, whatever the chip would read back
// from it.
#pragma once

#include <functional>
#include <vector>

#include "board_listener.hpp"

namespace vb {

class GateMonitor {
 public:
  // `gates_held`: the gates are about to change at `cycle`; the ones passed held
  // up to it (the plant integrates them first). `listeners` hear the new gates and
  // each period's duty.
  GateMonitor(std::function<void(Cycle cycle, const GateState& gates)> gates_held,
              const std::vector<BoardListener*>& listeners)
      : gates_held_(std::move(gates_held)), listeners_(listeners) {}

  // What drives the gate lines now (PA8, PA9, PB0, PB1 in PwmOutput order).
  void lines_changed(const Drive (&lines)[kPwmOutputs], Cycle cycle);
  // A counting cycle of TIM1 (timer 0: the armature outputs) or TIM3 (1: the field's) ended.
  void period_ended(unsigned timer, Cycle cycle);

  const GateState& gates() const { return gates_; }
  double last_duty(PwmOutput output) const { return last_duty_[output]; }

 private:
  std::function<void(Cycle, const GateState&)> gates_held_;
  const std::vector<BoardListener*>& listeners_;
  GateState gates_;
  Cycle period_start_[2] = {0, 0};
  Cycle high_time_[kPwmOutputs] = {};
  Cycle accounted_until_[kPwmOutputs] = {};
  double last_duty_[kPwmOutputs] = {};
};

}  // namespace vb
