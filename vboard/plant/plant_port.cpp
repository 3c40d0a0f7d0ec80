/*
 * Integrates the drive model from one board call to the next. A change of the gate lines enters
 * the switching stage, whose delayed conduction edges cut the time up to the requested cycle into
 * pieces, and the plant runs each piece with constant gates. After a piece the extremes are
 * widened, the state is judged and the listeners run, so a spike between two board calls still
 * counts. Flags kept from piece to piece limit most hazards to one report per excursion. Calls
 * must come in order of time, and exact_cycle_ must move together with the plant.
 */
#include "plant_port.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace plant {

namespace {

GateLevels line_levels(const vb::GateState& gates) {
  GateLevels levels;
  levels.armature_motoring = gates.armature_motoring;
  levels.armature_regenerating = gates.armature_regen;
  levels.field_negative = gates.field_negative;
  levels.field_positive = gates.field_positive;
  return levels;
}

// Indexed by the bit number of a gate line, so the order must stay that of vb::PwmOutput, in which
// PulseWidths lists its levels too.
const char* const line_names[vb::kPwmOutputs] = {"TIM1 CH1 (PA8)", "TIM1 CH2 (PA9)", "TIM3 CH3 (PB0)",
                                                 "TIM3 CH4 (PB1)"};

constexpr double cycles_per_second = static_cast<double>(vb::kCoreHz);

// Takes doubles only, so a format may hold only floating-point conversions, four at most; snprintf
// ignores the arguments that a shorter format leaves over. Text beyond 199 characters is cut off.
std::string printed(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

}  // namespace

// The parameters hold seconds while PulseWidths counts cycles, hence the products: 100 ns of on
// delay plus 300 ns of off time make an armature minimum of 25.6 cycles at 64 MHz. The field
// minimum is the drivers' dead time alone.
PlantPortAdapter::PlantPortAdapter(const PlantParameters& parameters, HazardJudge::Fail fail)
    : plant_(parameters),
      stage_(parameters),
      pulses_((parameters.switch_on_delay + parameters.switch_off_time) * cycles_per_second,
              parameters.field_driver_dead_time * cycles_per_second),
      judge_(std::move(fail)) {}

void PlantPortAdapter::advance_to(vb::Cycle cycle, const vb::GateState& gates) {
  // A call for a time already passed is dropped together with its levels. The present cycle is let
  // through, so a gate change reaches the stage even when no time has elapsed.
  if (cycle < plant_.cycle()) return;
  // The lines changed where the previous call left the plant: at the board's edge.
  if (gates != lines_) {
    // The new levels are stamped with the old end time, not with `cycle`. The board therefore has
    // to advance to an edge with the old levels first and pass the new ones in the following call.
    stage_.set_inputs(line_levels(gates), exact_cycle_);
    report_short_pulses(gates);
    // Must be stored before the loop: check_undefined_gates reads lines_ after each piece and
    // would otherwise judge the previous levels.
    lines_ = gates;
  }
  const double end = static_cast<double>(cycle);
  while (true) {
    plant_.set_gates(stage_.conduction_at(exact_cycle_));
    const double next = stage_.next_change_after(exact_cycle_);
    // A change exactly at the end is left to the next call, whose first step asks for the
    // conduction at that same time.
    if (next >= end) {
      plant_.advance_to(cycle);
      exact_cycle_ = end;
      after_piece();
      break;
    }
    // The plant counts whole cycles, the stage fractional ones. For a change at 1000.4 the plant
    // runs to 1000 while exact_cycle_ becomes 1000.4, so rounding errors do not add up over many
    // edges. As `next` is below the whole number `end`, rounding cannot carry the plant past it.
    plant_.advance_to(static_cast<vb::Cycle>(std::llround(next)));
    exact_cycle_ = next;
    after_piece();
  }
  report_overlaps(end);
  const double supply = plant_.supply_voltage();
  extremes_.lowest_supply_voltage = std::min(extremes_.lowest_supply_voltage, supply);
  // Compared with the last value told, not with the last call, so a slow drift adds up: from
  // 3.3000 V through 3.2996 V and 3.2992 V, the listener hears of 3.2988 V. The start value of -1
  // makes the first real supply voltage count as a change.
  if (supply_listener_ && std::fabs(supply - reported_supply_) >= 0.001) {
    reported_supply_ = supply;
    supply_listener_(supply);
  }
}

// The new span starts at the present currents and not empty, so neighbouring spans share their
// boundary value. Before the first piece the span is still empty, and the present currents stand
// in for it.
CurrentSpan PlantPortAdapter::take_span() {
  CurrentSpan span = span_;
  const double armature = plant_.armature_current(), field = plant_.field_current();
  if (span.empty) span = {armature, armature, field, field, false};
  span_ = {armature, armature, field, field, false};
  return span;
}

void PlantPortAdapter::after_piece() {
  const PlantParameters& p = plant_.parameters();
  const double speed = plant_.speed();
  const double field = plant_.field_current();
  // The armature current and the bus over the piece, not only at its end: the
  // two ring together through the link capacitor and can peak inside it.
  const Plant::Extremes within = plant_.take_extremes();
  // Speed and field current are sampled at the end of the piece; only the armature current and the
  // bus bring their extremes from inside it.
  extremes_.top_speed = std::max(extremes_.top_speed, speed);
  extremes_.top_reverse_speed = std::min(extremes_.top_reverse_speed, speed);
  extremes_.peak_armature = std::max(extremes_.peak_armature, within.armature_high);
  extremes_.peak_regenerating = std::min(extremes_.peak_regenerating, within.armature_low);
  if (std::fabs(field) > std::fabs(extremes_.peak_field)) extremes_.peak_field = field;
  span_.include(within.armature_low, field);
  span_.include(within.armature_high, field);
  extremes_.peak_bus_voltage = std::max(extremes_.peak_bus_voltage, within.bus_high);
  since_mark_.top_speed = std::max(since_mark_.top_speed, speed);
  since_mark_.top_reverse_speed = std::min(since_mark_.top_reverse_speed, speed);
  since_mark_.peak_armature = std::max(since_mark_.peak_armature, within.armature_high);
  since_mark_.peak_regenerating = std::min(since_mark_.peak_regenerating, within.armature_low);
  if (std::fabs(field) > std::fabs(since_mark_.peak_field)) since_mark_.peak_field = field;
  since_mark_.peak_bus_voltage = std::max(since_mark_.peak_bus_voltage, within.bus_high);
  extremes_.lowest_bus_voltage = std::min(extremes_.lowest_bus_voltage, within.bus_low);
  check_finite_state();
  // The peak of larger magnitude is judged, but its sign is kept for the report: with 280 A and
  // -310 A in one piece, 310 A is compared with the rating and -310.0 A is printed.
  const double armature_peak =
      std::fabs(within.armature_high) > std::fabs(within.armature_low) ? within.armature_high : within.armature_low;
  check_rating(armature_rating, std::fabs(armature_peak), p.max_armature_current, armature_peak);
  check_rating(field_rating, std::fabs(field), p.max_field_current);
  check_rating(bus_rating, within.bus_high, p.max_bus_voltage);
  check_rating(speed_rating, std::fabs(speed), p.max_motor_speed);
  check_undefined_gates();
  check_temperatures();
  check_uncontrolled_current();
  for (const auto& listener : piece_listeners_) {
    // A removed listener leaves an empty function in its slot, and calling that would throw.
    if (listener) listener(plant_.time());
  }
}

std::size_t PlantPortAdapter::add_piece_listener(std::function<void(double)> listener) {
  // The id is the index in the vector. Removal empties the slot instead of erasing it, so the
  // other ids stay valid. A listener must not add another while it is being called, because
  // push_back may move the vector that after_piece is walking.
  piece_listeners_.push_back(std::move(listener));
  return piece_listeners_.size() - 1;
}

void PlantPortAdapter::check_finite_state() {
  // A state that is no number (an overflow, then inf - inf) compares false with
  // every rating, so the judge would pass it: judged before the ratings, once.
  if (non_finite_reported_) return;
  // The message is built only for a state that is no number: naming every
  // state after each piece would cost a tenth of the board's time.
  bool finite = std::isfinite(plant_.armature_current()) && std::isfinite(plant_.field_current()) &&
                std::isfinite(plant_.bus_voltage()) && std::isfinite(plant_.speed());
  for (unsigned part = 0; part < thermal_parts; ++part) {
    finite = finite && std::isfinite(plant_.thermal(static_cast<ThermalPart>(part)).temperature());
  }
  if (finite) return;
  std::string which;
  const auto check = [&which](const std::string& name, double value, const char* unit) {
    if (std::isfinite(value)) return;
    // Builds a list such as "armature current inf A, bus voltage nan V". An infinity goes through
    // %g to keep its sign, while a nan is written out without one.
    which += (which.empty() ? "" : ", ") + name + (std::isnan(value) ? " nan " : printed(" %g ", value)) + unit;
  };
  check("armature current", plant_.armature_current(), "A");
  check("field current", plant_.field_current(), "A");
  check("bus voltage", plant_.bus_voltage(), "V");
  check("motor speed", plant_.speed(), "rad/s");
  for (unsigned part = 0; part < thermal_parts; ++part) {
    const ThermalPart which_part = static_cast<ThermalPart>(part);
    check(std::string(thermal_part_name(which_part)) + " temperature", plant_.thermal(which_part).temperature(),
          "degC");
  }
  if (which.empty()) return;
  non_finite_reported_ = true;
  judge_.report(Hazard::non_finite, printed("non-finite at %.6f s: ", plant_.time()) + which +
                                        "; the model's state is no number, so no rating can be judged from here on");
}

void PlantPortAdapter::check_uncontrolled_current() {
  const PlantParameters& p = plant_.parameters();
  const double emf = plant_.back_emf();
  const double current = plant_.armature_current();
  const double bus = plant_.bus_voltage();
  // Both cases need the voltage and the direction of the current to agree. With a drop of 1 V and
  // a bus of 48 V, for example, an EMF of -5 V with a positive current is plugging, and 50 V with
  // a negative current is regeneration; anything in between ends the stretch.
  const bool plugging = emf < -p.diode_drop && current > 0.0;           // through the low diode
  const bool regenerating = emf > bus + p.diode_drop && current < 0.0;  // through the high diode
  if (!plugging && !regenerating) {
    uncontrolled_since_ = -1.0;
    uncontrolled_reported_ = false;
    return;
  }
  const double now = plant_.time();
  // The stretch counts from the end of the first piece that met the condition. One starting at
  // 0.5000 s can be reported from about 0.5010 s on.
  if (uncontrolled_since_ < 0.0) uncontrolled_since_ = now;
  if (uncontrolled_reported_ || now - uncontrolled_since_ < uncontrolled_current_time) return;
  // Returns without setting the reported flag, so a current that passes the continuous rating
  // later in the same stretch is still reported.
  if (std::fabs(current) <= p.switch_continuous_current) return;
  uncontrolled_reported_ = true;
  const std::string what =
      plugging ? printed(
                     "the back-EMF %.1f V is below minus a diode drop (%.1f V) and drives %.1f A through the "
                     "low diode",
                     emf, -p.diode_drop, current)
               : printed(
                     "the back-EMF %.1f V is above the bus plus a diode drop (%.1f V) and drives %.1f A "
                     "through the high diode into the bus",
                     emf, bus + p.diode_drop, current);
  judge_.report(Hazard::uncontrolled_current,
                printed("uncontrolled-current at %.6f s: ", now) + what +
                    printed(" since %.6f s; the two-quadrant chopper cannot control it", uncontrolled_since_) +
                    (plugging ? " (plugging)" : " (uncontrolled regeneration)"));
}

void PlantPortAdapter::check_temperatures() {
  const PlantParameters& p = plant_.parameters();
  for (unsigned part = 0; part < thermal_parts; ++part) {
    const ThermalPart which = static_cast<ThermalPart>(part);
    const double temperature = plant_.thermal(which).temperature();
    const double limit = plant_.max_temperature(which);
    // One report per excursion beyond the limit.
    const bool beyond = temperature > limit;
    const bool entered = beyond && !overheated_[part];
    // Stored before the early continue, so that falling back to the limit or below rearms the
    // report for this part.
    overheated_[part] = beyond;
    if (!entered) continue;
    // The switches' ratings serve both chopper sides; the windings replace them below. They only
    // explain the limit in the message, since the judgement rests on the temperature alone.
    double continuous = p.switch_continuous_current, short_current = p.switch_short_time_current,
           short_time = p.switch_short_time;
    if (which == ThermalPart::armature_winding) {
      continuous = p.armature_continuous_current, short_current = p.armature_short_time_current,
      short_time = p.armature_short_time;
    } else if (which == ThermalPart::field_winding) {
      continuous = p.field_continuous_current, short_current = p.field_short_time_current,
      short_time = p.field_short_time;
    }
    judge_.report(Hazard::overheat, printed("overheat at %.6f s: the ", plant_.time()) + thermal_part_name(which) +
                                        printed(" at %.1f degC exceeds its limit of %.0f degC", temperature, limit) +
                                        printed(" (rated %.0f A continuously, %.0f A for %.0f s)", continuous,
                                                short_current, short_time));
  }
}

void PlantPortAdapter::check_undefined_gates() {
  // With a pull an undriven line has a defined level, so there is nothing to judge.
  if (gate_pull(plant_.parameters()) != GatePull::none) return;
  // A current smaller than this is no current (the field decays, never to zero).
  constexpr double no_current = 1e-3;  // A
  struct Circuit {
    unsigned lines;
    double current;
    const char* name;
  };
  const Circuit circuits[2] = {
      {(1u << vb::kArmatureMotoring) | (1u << vb::kArmatureRegen), plant_.armature_current(), "armature"},
      {(1u << vb::kFieldNegative) | (1u << vb::kFieldPositive), plant_.field_current(), "field"},
  };
  for (unsigned c = 0; c < 2; ++c) {
    // One bit per line: the mask keeps the undriven lines that belong to this circuit.
    const unsigned undefined = lines_.undriven & circuits[c].lines;
    const bool met = undefined != 0 && std::fabs(circuits[c].current) > no_current;
    // Reported when the condition begins, whichever half completes it: a line released under
    // current, or a current rising while the line is undriven.
    const bool entered = met && !undefined_gate_met_current_[c];
    undefined_gate_met_current_[c] = met;
    if (!entered) continue;
    // `entered` implies a set bit, which __builtin_ctz needs, its result for zero being undefined.
    // If both lines of the circuit are undriven, the lower-numbered one is named.
    const unsigned line = static_cast<unsigned>(__builtin_ctz(undefined));
    judge_.report(Hazard::undefined_gate, printed("undefined gate at %.6f s: ", plant_.time()) + line_names[line] +
                                              " is not driven while the " + circuits[c].name + " carries " +
                                              printed("%.3f A", circuits[c].current) + " (gate_pull none)");
  }
}

// A value equal to the limit passes. The flag follows the comparison on each call, so the value
// must return to the limit or below before the same rating is reported again. Only the armature
// case prints signed_value; field and speed read their signed values from the plant.
void PlantPortAdapter::check_rating(Rating rating, double value, double limit, double signed_value) {
  // One report per excursion beyond the rating.
  const bool beyond = value > limit;
  const bool entered = beyond && !beyond_rating_[rating];
  beyond_rating_[rating] = beyond;
  if (!entered) return;
  const double t = plant_.time();
  switch (rating) {
    case armature_rating:
      judge_.report(Hazard::overcurrent,
                    printed("overcurrent at %.6f s: armature current %.1f A exceeds its rating of %.0f A", t,
                            signed_value, limit));
      break;
    case field_rating:
      judge_.report(Hazard::overcurrent,
                    printed("overcurrent at %.6f s: field current %.2f A exceeds its rating of %.1f A", t,
                            plant_.field_current(), limit));
      break;
    case bus_rating:
      judge_.report(Hazard::overvoltage,
                    printed("overvoltage at %.6f s: bus voltage %.1f V exceeds its rating of %.1f V", t, value, limit));
      break;
    case speed_rating:
      judge_.report(Hazard::overspeed,
                    printed("overspeed at %.6f s: motor speed %.1f rad/s (%.0f rpm) exceeds its rating of "
                            "%.0f rad/s",
                            t, plant_.speed(), plant_.speed() * 60.0 / (2.0 * M_PI), limit));
      break;
    // The enumerator that counts the others and sizes beyond_rating_; it is no rating itself.
    case ratings:
      break;
  }
}

void PlantPortAdapter::report_overlaps(double now) {
  for (const SwitchingStage::Overlap& overlap : stage_.take_overlaps(now)) {
    // Overlaps are measured in cycles: 16 of them at 64 MHz are 250 ns. One that is not complete
    // has only its length so far, hence "at least" in the message.
    const double ns = overlap.length * 1e9 / static_cast<double>(vb::kCoreHz);
    judge_.report(Hazard::shoot_through,
                  printed("shoot-through at %.9f s: ", overlap.start / static_cast<double>(vb::kCoreHz)) +
                      SwitchingStage::describe(overlap.leg) + " conduct together for " +
                      (overlap.complete ? "" : "at least ") + printed("%.0f ns", ns));
  }
}

void PlantPortAdapter::report_short_pulses(const vb::GateState& gates) {
  const PlantParameters& p = plant_.parameters();
  // PulseWidths returns only the armature's short widths; those of the field are counted there and
  // appear in the summary.
  for (const PulseWidths::Short& width : pulses_.change(gates, exact_cycle_)) {
    judge_.report(Hazard::short_pulse,
                  printed("short-pulse at %.9f s: ", width.start / cycles_per_second) + line_names[width.line] +
                      (width.pulse ? " pulse" : " gap") +
                      printed(" of %.0f ns, shorter than the switch's on and off times (%.0f ns)",
                              width.length * 1e9 / cycles_per_second, (p.switch_on_delay + p.switch_off_time) * 1e9));
  }
}

// False means that the plant does not drive the channel, and `raw` is then left untouched. Lever
// and pedal stay so until drive_lever or drive_pedal has been called; the two current sensors are
// driven from the start.
bool PlantPortAdapter::adc_raw(unsigned channel, std::uint16_t& raw) {
  switch (channel) {
    case 3:
      if (!lever_driven_) return false;
      raw = plant_.adc_raw(AnalogueChannel::lever);
      return true;
    case 4:
      if (!pedal_driven_) return false;
      raw = plant_.adc_raw(AnalogueChannel::pedal);
      return true;
    case 5:
      raw = plant_.adc_raw(AnalogueChannel::field_current);
      return true;
    case 6:
      raw = plant_.adc_raw(AnalogueChannel::armature_current);
      return true;
    default:
      return false;
  }
}

}  // namespace plant
