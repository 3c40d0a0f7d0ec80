/*
 * Passes gate levels to a high and a low switch per leg and reads back when each really conducts,
 * which lags the gates by the switching times. Callers set inputs at a cycle, ask for the
 * conduction and the next change, and collect overlaps. Collecting also drops old conduction
 * history, so each overlap has to be picked up in the same pass that scans it.
 */
#include "switching_stage.hpp"

#include <algorithm>

namespace plant {

namespace {

// Seconds become 64 MHz cycles, fractions kept: 1 us is 64 cycles.
SwitchTiming timing(const PlantParameters& p, double dead_time) {
  constexpr double cycles_per_second = 64e6;
  return {dead_time * cycles_per_second, p.switch_on_delay * cycles_per_second, p.switch_off_time * cycles_per_second};
}

}  // namespace

// The chopper's switches get no dead time here, unlike the field legs. The -1 marks let an overlap
// that starts at cycle 0 still count as unreported.
SwitchingStage::SwitchingStage(const PlantParameters& p)
    : high_{PowerSwitch(timing(p, 0.0)), PowerSwitch(timing(p, p.field_driver_dead_time)),
            PowerSwitch(timing(p, p.field_driver_dead_time))},
      low_{PowerSwitch(timing(p, 0.0)), PowerSwitch(timing(p, p.field_driver_dead_time)),
           PowerSwitch(timing(p, p.field_driver_dead_time))},
      reported_until_{-1.0, -1.0, -1.0} {
  // The field legs' low sides follow the complement of their low outputs.
  set_inputs(GateLevels{}, 0.0);
}

void SwitchingStage::set_inputs(const GateLevels& lines, double cycle) {
  high_[armature].set_input(lines.armature_motoring, cycle);
  low_[armature].set_input(lines.armature_regenerating, cycle);
  high_[field_positive].set_input(lines.field_positive, cycle);
  low_[field_positive].set_input(!lines.field_positive, cycle);
  high_[field_negative].set_input(lines.field_negative, cycle);
  low_[field_negative].set_input(!lines.field_negative, cycle);
}

GateLevels SwitchingStage::conduction_at(double cycle) const {
  GateLevels c;
  c.armature_motoring = high_[armature].conducting_at(cycle);
  c.armature_regenerating = low_[armature].conducting_at(cycle);
  c.field_positive = high_[field_positive].conducting_at(cycle);
  c.field_negative = high_[field_negative].conducting_at(cycle);
  // The switches already include the effect of every line being off, so the result is marked as
  // enabled.
  c.main_output_enable = true;
  return c;
}

double SwitchingStage::next_change_after(double cycle) const {
  double next = PowerSwitch::never;
  for (unsigned leg = 0; leg < legs; ++leg) {
    next = std::min({next, high_[leg].next_change_after(cycle), low_[leg].next_change_after(cycle)});
  }
  return next;
}

// An overlap is identified by its start. One still open after 64 cycles is reported once as
// incomplete, and its later end is not reported again.
std::vector<SwitchingStage::Overlap> SwitchingStage::take_overlaps(double now) {
  std::vector<Overlap> found;
  for (unsigned leg = 0; leg < legs; ++leg) {
    std::vector<Overlap> of_leg;
    for (const auto& a : high_[leg].conduction()) {
      for (const auto& b : low_[leg].conduction()) {
        const double start = std::max(a.start, b.start);
        const double end = std::min(a.end, b.end);
        // Skips pairs that do not intersect, touching ends included, and overlaps handed out by an
        // earlier call.
        if (start >= end || start <= reported_until_[leg]) continue;
        if (end <= now) {
          // With a start at 100, a call at 150 leaves an open overlap for later; a call at 164
          // reports it with length 64.
          of_leg.push_back({static_cast<Leg>(leg), start, end - start, true});
        } else if (now - start >= open_overlap_report) {
          of_leg.push_back({static_cast<Leg>(leg), start, now - start, false});
        }
      }
    }
    // In order of start, so that the last entry is the newest and can become the leg's mark.
    std::sort(of_leg.begin(), of_leg.end(), [](const Overlap& x, const Overlap& y) { return x.start < y.start; });
    if (!of_leg.empty()) reported_until_[leg] = of_leg.back().start;
    found.insert(found.end(), of_leg.begin(), of_leg.end());
    high_[leg].forget_before(now);
    low_[leg].forget_before(now);
  }
  return found;
}

const char* SwitchingStage::describe(Leg leg) {
  switch (leg) {
    case armature:
      return "TIM1 CH1 (PA8) and TIM1 CH2 (PA9), the armature chopper's two switches,";
    case field_positive:
      return "the high and low side of the field bridge leg driven by TIM3 CH4 (PB1)";
    case field_negative:
      return "the high and low side of the field bridge leg driven by TIM3 CH3 (PB0)";
    case legs:
      break;
  }
  return "?";
}

}  // namespace plant
