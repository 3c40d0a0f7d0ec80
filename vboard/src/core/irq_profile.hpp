// Time spent in the firmware's exception handlers, measured by the board's cycle
// model: per handler, the cycles from the start of its entry (or of the tail-chain
// into it) to the end of its return (or of the tail-chain out of it), pre-emption
// by others included; per PWM phase of TIM1 (the update at the top of the count
// starts the field phase, the one at the bottom the armature phase), the chain
// from the update handler's entry to the last ADC handler's return before the
// next update, its share of the half period, the ADC handler's re-runs and the
// phases it did not run in at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_signals.hpp"
#include "exceptions.hpp"
#include "scheduler.hpp"

namespace vb {

// Cycle counts with exact percentiles (one bin per cycle up to a limit).
class CycleHistogram {
 public:
  void add(Cycle cycles);
  std::uint64_t count() const { return count_; }
  Cycle max() const { return max_; }
  // The smallest value that at least `fraction` of the samples do not exceed.
  Cycle percentile(double fraction) const;

 private:
  static constexpr std::size_t kBins = 1 << 16;
  std::vector<std::uint64_t> bins_;
  std::uint64_t count_ = 0;
  Cycle max_ = 0;
};

class IrqProfile : public ExceptionObserver {
 public:
  static constexpr unsigned kAdcException = 16 + 18;     // ADC1_2
  static constexpr unsigned kUpdateException = 16 + 25;  // TIM1_UP
  enum Phase : unsigned { kField = 0, kArmature = 1 };

  // What the profile measures, wired from outside (irq_profile_wiring.hpp).
  struct Wiring {
    ExceptionModel& exceptions;  // observed: each entry and return
    const Scheduler& time;       // the report's time
    // TIM1's direction at its update: counting down after the top of the count.
    std::function<bool()> counting_down;
    // The name of the handler an exception's vector points to ("" for none known).
    std::function<std::string(unsigned exception)> handler_name;
  };
  // `half_period`: core cycles between TIM1's turning points.
  IrqProfile(Wiring wiring, Cycle half_period);
  ~IrqProfile() override;

  void on_exception_entry(unsigned exception, Cycle cycle) override;
  void on_exception_exit(unsigned exception, Cycle cycle) override;

  struct PhaseFigures {
    std::uint64_t phases = 0;  // completed phases (a next update seen)
    CycleHistogram chain;      // update entry to the last ADC return, phases the ADC handler ran in
    std::uint64_t reruns = 0;  // ADC handler runs beyond the first in a phase
    std::uint64_t rerun_phases = 0;
    std::uint64_t dropped = 0;      // phases without an ADC handler run
    std::uint64_t over_budget = 0;  // chains longer than the half period
    // Where the chain's time goes: the update handler's run, the first ADC entry
    // counted from the update entry, and that first ADC run.
    CycleHistogram update;
    CycleHistogram adc_entry;
    CycleHistogram adc;
  };
  const CycleHistogram& handler(unsigned exception) const { return handlers_.at(exception); }
  const PhaseFigures& phase(Phase phase) const { return phases_[phase]; }
  Cycle half_period() const { return half_period_; }
  // The figures as text (docs/testing-and-speed.md, "Interrupt profile").
  std::string report() const;

 private:
  void phase_ended();

  Wiring wiring_;
  Cycle half_period_;
  std::map<unsigned, CycleHistogram> handlers_;
  std::array<Cycle, 64> entered_at_{};  // by exception number, while active
  std::array<PhaseFigures, 2> phases_;
  bool in_phase_ = false;
  Phase current_ = kField;
  Cycle phase_start_ = 0;
  Cycle last_adc_return_ = 0;
  unsigned adc_runs_ = 0;
  bool update_done_ = false;
};

}  // namespace vb
