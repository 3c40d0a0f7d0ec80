/*
 * Turns the drive of the four gate lines into a gate state and measures how long each output is
 * high per timer period. Line changes and period ends share per-output accumulators: each settles
 * the time up to its own cycle, so calls have to arrive in cycle order.
 */
#include "gate_monitor.hpp"

namespace vb {
namespace {
void gate_levels(const GateState& gates, bool (&levels)[kPwmOutputs]) {
  levels[kArmatureMotoring] = gates.armature_motoring;
  levels[kArmatureRegen] = gates.armature_regen;
  levels[kFieldNegative] = gates.field_negative;
  levels[kFieldPositive] = gates.field_positive;
}
}  // namespace

void GateMonitor::lines_changed(const Drive (&lines)[kPwmOutputs], Cycle cycle) {
  GateState next;
  next.armature_motoring = lines[kArmatureMotoring] == Drive::high;
  next.armature_regen = lines[kArmatureRegen] == Drive::high;
  next.field_negative = lines[kFieldNegative] == Drive::high;
  next.field_positive = lines[kFieldPositive] == Drive::high;
  for (unsigned i = 0; i < kPwmOutputs; ++i) {
    if (lines[i] == Drive::undriven) next.undriven = static_cast<std::uint8_t>(next.undriven | (1u << i));
  }
  if (next == gates_) return;
  // Has to run before gates_ is replaced, because it passes the state that held until now.
  gates_held_(cycle, gates_);
  bool before[kPwmOutputs];
  gate_levels(gates_, before);
  for (unsigned i = 0; i < kPwmOutputs; ++i) {
    if (before[i]) high_time_[i] += cycle - accounted_until_[i];
    accounted_until_[i] = cycle;
  }
  gates_ = next;
  for (BoardListener* listener : listeners_) listener->on_gates(gates_, cycle);
}

void GateMonitor::period_ended(unsigned timer, Cycle cycle) {
  const unsigned first = timer == 0 ? 0 : 2;
  bool levels[kPwmOutputs];
  gate_levels(gates_, levels);
  const Cycle period = cycle - period_start_[timer];
  for (unsigned i = first; i < first + 2; ++i) {
    Cycle high = high_time_[i];
    // An output still high has an unsettled stretch since its last change. With a period from 1000
    // to 3000 and a rise at 2500, this adds 500, giving a duty of 0.25.
    if (levels[i]) high += cycle - accounted_until_[i];
    accounted_until_[i] = cycle;
    high_time_[i] = 0;
    last_duty_[i] = period ? static_cast<double>(high) / static_cast<double>(period) : 0.0;
    PwmPeriod report{static_cast<PwmOutput>(i), cycle, period, high};
    for (BoardListener* listener : listeners_) listener->on_pwm_period(report);
  }
  period_start_[timer] = cycle;
}

}  // namespace vb
