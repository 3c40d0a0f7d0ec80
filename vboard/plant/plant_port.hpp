// The drive model on the board's plant port: gate lines in, sensor readings
// out. Between the gate lines and the model stand the six power switches with
// their switching times; the port judges the run (shoot-through, ratings,
// undriven gates) and keeps the extremes for its summary. An undriven gate line
// is off with gate_pull down (the gate drivers' pull-downs); with none the
// switch's state is undefined: taken as off, and a hazard once its circuit
// carries current.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "../board_plant.hpp"
#include "hazard_judge.hpp"
#include "plant.hpp"
#include "pulse_widths.hpp"
#include "switching_stage.hpp"

namespace plant {

struct RunExtremes {
  double top_speed = 0.0;              // rad/s, forwards
  double top_reverse_speed = 0.0;      // rad/s, backwards (negative)
  double peak_armature = 0.0;          // A, most positive
  double peak_regenerating = 0.0;      // A, most negative
  double peak_field = 0.0;             // A, largest magnitude, with its sign
  double peak_bus_voltage = 0.0;       // V, the link capacitor's (or the battery's terminals)
  double lowest_bus_voltage = 1e9;     // V
  double lowest_supply_voltage = 1e9;  // V, VDD
};

// The currents' extremes over a span of time, taken after every piece the
// model integrates (each switch event, conversion and row) with the armature's
// extremes inside it (Plant::take_extremes), so no spike falls between them.
struct CurrentSpan {
  double armature_min = 0.0, armature_max = 0.0;  // A
  double field_min = 0.0, field_max = 0.0;        // A
  bool empty = true;

  void include(double armature, double field) {
    if (empty) {
      *this = {armature, armature, field, field, false};
      return;
    }
    armature_min = std::min(armature_min, armature);
    armature_max = std::max(armature_max, armature);
    field_min = std::min(field_min, field);
    field_max = std::max(field_max, field);
  }
};

class PlantPortAdapter : public vb::PlantPort {
 public:
  // The two-quadrant chopper controls the armature while its back-EMF lies
  // between minus a diode drop and the bus plus one. Outside, the EMF drives a
  // current through a diode that no switch can stop (plugging below, an
  // uncontrolled regeneration above); it is judged once it has lasted this
  // long: 20 PWM periods, so that a current ripple at the window's edge is
  // none, and a third of the armature's L/R (3.3 ms), within which such a
  // current reaches at most a quarter of its final value (65 A of a 251-A
  // plugging at 5 km/h), far below the stage's 300-A rating.
  static constexpr double uncontrolled_current_time = 1e-3;  // s
  // Such a current is braking that the field holds (plug braking, a regeneration
  // through the high diode), not a hazard, while it stays within what the diode
  // it flows through carries for ever: the chopper side's continuous rating
  // (switch_continuous_current, 125 A by default), which the drive's own
  // references (at most 100 A) stay below. Beyond it, as for a 251-A plugging
  // at 5 km/h, nothing in the drive controls it: uncontrolled-current.

  // `fail` ends the run on a hazard that is not allowed (see HazardJudge).
  explicit PlantPortAdapter(const PlantParameters& parameters, HazardJudge::Fail fail = {});

  void advance_to(vb::Cycle cycle, const vb::GateState& gates) override;
  bool adc_raw(unsigned channel, std::uint16_t& raw) override;

  // From a plant command on: the plant drives the pedal or lever input.
  void drive_pedal(double volts) {
    plant_.set_pedal_volts(volts);
    pedal_driven_ = true;
  }
  void drive_lever(double volts) {
    plant_.set_lever_volts(volts);
    lever_driven_ = true;
  }

  Plant& plant() { return plant_; }
  const Plant& plant() const { return plant_; }
  const RunExtremes& extremes() const { return extremes_; }
  // The extremes from the last mark on (from the start before the first).
  const RunExtremes& extremes_since_mark() const { return since_mark_; }
  void mark_extremes(double seconds) {
    since_mark_ = RunExtremes{};
    mark_seconds_ = seconds;
  }
  double mark_seconds() const { return mark_seconds_; }
  // The span since the last call (then a new one starts at the present currents).
  CurrentSpan take_span();
  // Called after every piece the plant has integrated (between two switching
  // edges or board calls) with the plant's time in seconds, until removed.
  std::size_t add_piece_listener(std::function<void(double)> listener);
  void remove_piece_listener(std::size_t id) { piece_listeners_.at(id) = {}; }
  const PulseWidths& pulse_widths() const { return pulses_; }
  // Told the controller's supply VDD (V) whenever it has moved by 1 mV or
  // more: the chip's power-on/power-down reset and voltage detector see it.
  void on_supply_voltage(std::function<void(double)> listener) { supply_listener_ = std::move(listener); }
  HazardJudge& judge() { return judge_; }
  const HazardJudge& judge() const { return judge_; }

 private:
  enum Rating : unsigned { armature_rating, field_rating, bus_rating, speed_rating, ratings };

  void after_piece();
  void check_finite_state();
  // value: the magnitude judged; signed_value: the armature current as reported.
  void check_rating(Rating rating, double value, double limit, double signed_value = 0.0);
  void check_undefined_gates();
  void check_temperatures();
  void check_uncontrolled_current();
  void report_overlaps(double now);
  void report_short_pulses(const vb::GateState& gates);

  Plant plant_;
  SwitchingStage stage_;
  PulseWidths pulses_;
  HazardJudge judge_;
  vb::GateState lines_;
  double exact_cycle_ = 0.0;  // the plant's time in fractional cycles
  bool pedal_driven_ = false;
  bool lever_driven_ = false;
  bool beyond_rating_[ratings] = {};
  bool undefined_gate_met_current_[2] = {};  // armature, field
  bool overheated_[thermal_parts] = {};
  double uncontrolled_since_ = -1.0;  // s, start of the present stretch (-1: none)
  bool uncontrolled_reported_ = false;
  bool non_finite_reported_ = false;
  RunExtremes extremes_;
  RunExtremes since_mark_;
  double mark_seconds_ = 0.0;
  CurrentSpan span_;
  std::vector<std::function<void(double)>> piece_listeners_;
  std::function<void(double)> supply_listener_;
  double reported_supply_ = -1.0;
};

}  // namespace plant
