// One power switch behind its gate driver, with switching times: it conducts
// from its gate's rising edge plus the turn-on delay until its falling edge
// plus the turn-off time. A driver with dead time raises the gate only that long
// after its input rises, and not at all for a shorter input pulse. Times are in
// clock cycles of 64 MHz, fractional, so that nanoseconds stay exact.
#pragma once

#include <limits>
#include <vector>

namespace plant {

struct SwitchTiming {
  double dead_time = 0.0;  // driver: input rising edge to gate rising edge
  double on_delay = 0.0;   // gate rising edge to conduction
  double off_time = 0.0;   // gate falling edge to the end of conduction
};

class PowerSwitch {
 public:
  static constexpr double never = std::numeric_limits<double>::infinity();

  // One stretch of conduction; `end` is `never` while the gate is still high.
  struct Conduction {
    double start;
    double end;
  };

  explicit PowerSwitch(const SwitchTiming& timing) : timing_(timing) {}

  // The driver's input takes `on` at `cycle` (cycles never go back).
  void set_input(bool on, double cycle);
  bool input() const { return input_; }
  bool conducting_at(double cycle) const;
  // The first start or end of conduction later than `cycle` (`never` if none).
  double next_change_after(double cycle) const;
  // Forgets the stretches that ended at or before `cycle`.
  void forget_before(double cycle);
  const std::vector<Conduction>& conduction() const { return conduction_; }

 private:
  SwitchTiming timing_;
  bool input_ = false;
  std::vector<Conduction> conduction_;
  // While the input is high: it must stay high until this cycle to raise the
  // gate, and the end the last stretch had before this pulse joined it (or -1).
  double input_needed_until_ = 0.0;
  double end_without_pulse_ = -1.0;
};

}  // namespace plant
