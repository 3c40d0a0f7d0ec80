/*
 * Collects cycle counts of exception handlers and PWM phases in histograms and prints them as a
 * table. The exception model calls the entry and exit hooks; an exit is measured against the entry
 * cycle stored under its exception number. An update entry closes the running phase and opens the
 * next, so a phase's figures are complete only once another update follows. The report reads the
 * histograms and changes nothing.
 */
#include "irq_profile.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vb {

// The bins are allocated on the first sample, so an unused histogram stays small. Values of 65535
// and more share the last bin, while max_ keeps the exact largest one.
void CycleHistogram::add(Cycle cycles) {
  if (bins_.empty()) bins_.assign(kBins, 0);
  ++bins_[std::min<Cycle>(cycles, kBins - 1)];
  ++count_;
  max_ = std::max(max_, cycles);
}

Cycle CycleHistogram::percentile(double fraction) const {
  if (count_ == 0) return 0;
  // Rounds the rank up to a whole sample: for 5 samples and 0.50, 2.5 + 0.999999 truncates to 3,
  // so the third smallest value is returned.
  const auto needed = static_cast<std::uint64_t>(fraction * static_cast<double>(count_) + 0.999999);
  std::uint64_t seen = 0;
  for (std::size_t value = 0; value < bins_.size(); ++value) {
    seen += bins_[value];
    if (seen >= needed) return value + 1 == bins_.size() ? max_ : value;  // the last bin holds all beyond
  }
  return max_;
}

IrqProfile::IrqProfile(Wiring wiring, Cycle half_period) : wiring_(std::move(wiring)), half_period_(half_period) {
  wiring_.exceptions.set_observer(this);
}

// The model holds a plain pointer to this object, so it is taken back here; the exception model
// must therefore outlive the profile.
IrqProfile::~IrqProfile() { wiring_.exceptions.set_observer(nullptr); }

void IrqProfile::on_exception_entry(unsigned exception, Cycle cycle) {
  if (exception < entered_at_.size()) entered_at_[exception] = cycle;
  // adc_runs_ rises only when an ADC handler returns, so zero here means no run has finished in
  // this phase and later re-runs do not enter the latency figure.
  if (exception == kAdcException && in_phase_ && adc_runs_ == 0) phases_[current_].adc_entry.add(cycle - phase_start_);
  if (exception != kUpdateException) return;
  // Closes the old phase first, since it still needs current_, phase_start_ and adc_runs_, which
  // are overwritten below.
  phase_ended();
  // The update handler branches on TIM1's direction: counting down after the top.
  in_phase_ = true;
  current_ = wiring_.counting_down() ? kField : kArmature;
  phase_start_ = cycle;
  adc_runs_ = 0;
  update_done_ = false;
}

void IrqProfile::on_exception_exit(unsigned exception, Cycle cycle) {
  if (exception >= entered_at_.size()) return;
  const Cycle run = cycle - entered_at_[exception];
  // Creates the histogram at an exception's first return, so the report lists just the handlers
  // that have returned at least once.
  handlers_[exception].add(run);
  if (exception == kUpdateException && in_phase_ && !update_done_) {
    phases_[current_].update.add(run);
    update_done_ = true;
  }
  if (exception == kAdcException && in_phase_) {
    if (adc_runs_ == 0) phases_[current_].adc.add(run);
    ++adc_runs_;
    // Overwritten by each run, so at the next update it holds the phase's last ADC return, where
    // the chain ends.
    last_adc_return_ = cycle;
  }
}

// Books the phase that the new update ends; before the first update there is none. A phase without
// an ADC return counts as dropped and adds no chain sample, so chain.count() equals phases minus
// dropped. With an update entry at 10000 and three ADC runs, the last returning at 11500, the
// chain is 1500 and reruns grows by 2, rerun_phases by 1.
void IrqProfile::phase_ended() {
  if (!in_phase_) return;
  PhaseFigures& figures = phases_[current_];
  ++figures.phases;
  if (adc_runs_ == 0) {
    ++figures.dropped;
    return;
  }
  const Cycle chain = last_adc_return_ - phase_start_;
  figures.chain.add(chain);
  if (chain > half_period_) ++figures.over_budget;
  if (adc_runs_ > 1) {
    figures.reruns += adc_runs_ - 1;
    ++figures.rerun_phases;
  }
}

std::string IrqProfile::report() const {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "interrupt profile after %.3f s: core cycles at 64 MHz, half period %llu cycles\n",
                seconds_from_cycles(wiring_.time.now()), static_cast<unsigned long long>(half_period_));
  text += line;
  std::snprintf(line, sizeof line, "%-40s %6s %7s %7s %7s\n", "handler (entry to end of return)", "calls", "p50", "p99",
                "max");
  text += line;
  for (const auto& [exception, histogram] : handlers_) {
    const std::string handler = wiring_.handler_name(exception);
    const std::string name = (handler.empty() ? "exception" : handler) + " (" + std::to_string(exception) + ")";
    std::snprintf(
        line, sizeof line, "%-40s %6llu %7llu %7llu %7llu\n", name.c_str(),
        static_cast<unsigned long long>(histogram.count()), static_cast<unsigned long long>(histogram.percentile(0.50)),
        static_cast<unsigned long long>(histogram.percentile(0.99)), static_cast<unsigned long long>(histogram.max()));
    text += line;
  }
  std::snprintf(line, sizeof line, "%-40s %6s %7s %7s %7s %7s %9s %8s %8s\n", "phase (update entry to last ADC return)",
                "phases", "p50", "p99", "max", "max %", "re-runs", "dropped", "over");
  text += line;
  // In the order of the Phase values, which index phases_.
  const char* names[] = {"field", "armature"};
  for (unsigned phase = 0; phase < 2; ++phase) {
    const PhaseFigures& figures = phases_[phase];
    // The percentage sets the longest chain against the half period, so above 100 at least one
    // phase overran; half_period_ must not be zero.
    std::snprintf(line, sizeof line, "%-40s %6llu %7llu %7llu %7llu %6.1f%% %9llu %8llu %8llu\n", names[phase],
                  static_cast<unsigned long long>(figures.phases),
                  static_cast<unsigned long long>(figures.chain.percentile(0.50)),
                  static_cast<unsigned long long>(figures.chain.percentile(0.99)),
                  static_cast<unsigned long long>(figures.chain.max()),
                  100.0 * static_cast<double>(figures.chain.max()) / static_cast<double>(half_period_),
                  static_cast<unsigned long long>(figures.reruns), static_cast<unsigned long long>(figures.dropped),
                  static_cast<unsigned long long>(figures.over_budget));
    text += line;
    const std::pair<const char*, const CycleHistogram*> parts[] = {
        {"  update handler", &figures.update},
        {"  ADC entry after update entry", &figures.adc_entry},
        {"  ADC handler (first run)", &figures.adc}};
    for (const auto& [part, histogram] : parts) {
      std::snprintf(line, sizeof line, "%-40s %6llu %7llu %7llu %7llu\n", part,
                    static_cast<unsigned long long>(histogram->count()),
                    static_cast<unsigned long long>(histogram->percentile(0.50)),
                    static_cast<unsigned long long>(histogram->percentile(0.99)),
                    static_cast<unsigned long long>(histogram->max()));
      text += line;
    }
  }
  return text;
}

}  // namespace vb
