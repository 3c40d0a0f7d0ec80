/*
 * Advances the simulated power stage, motor and drivetrain in clock cycles and books their
 * energies. Time requests end in integrate(), which cuts them into steps no longer than max_step.
 * Each step() fixes back-EMF, field inductance and battery voltage, solves the electrical side
 * with or without a link capacitor, moves the speed with the mean armature current, fills the
 * ledger and last heats the parts, whose new winding resistances serve the next step. Currents,
 * speed, link voltage and elapsed time are the shared state, from which the reading methods derive
 * bus voltage, battery current and ADC counts.
 */
#include "plant.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plant {

namespace {

// The relative change of the armature's resistance that its circuit follows.
constexpr double resistance_resolution = 1e-6;

// A winding's ratings as losses: I^2*R at the limit, and at 20 degC with its slope.
ThermalModel winding_model(double continuous, double short_current, double short_time, double max_temperature,
                           double resistance_at_20, double ambient, double initial) {
  const double short_loss = short_current * short_current * resistance_at_20;
  return ThermalModel({continuous * continuous * copper_resistance(resistance_at_20, max_temperature), short_loss,
                       short_loss * copper_temperature_coefficient, short_time, max_temperature},
                      ambient, initial);
}

// A side of the chopper: the current's loss in the worse of its two paths (the
// MOSFETs or the diode across them), taken as independent of the temperature.
ThermalModel switch_model(const PlantParameters& p) {
  // Below drop / resistance the diode loses more, above it the switch: with 0.002 ohm and 0.8 V
  // they meet at 400 A, so 200 A counts as 160 W, not 80 W.
  const auto loss = [&p](double i) { return std::max(p.switch_resistance * i * i, p.diode_drop * i); };
  return ThermalModel({loss(p.switch_continuous_current), loss(p.switch_short_time_current), 0.0, p.switch_short_time,
                       p.switch_max_temperature},
                      p.ambient_temperature, p.ambient_temperature);
}

}  // namespace

const char* thermal_part_name(ThermalPart part) {
  // Indexed by the enumerator's value, so the order must follow ThermalPart, as must the thermal_
  // list in the constructor.
  static const char* const names[thermal_parts] = {"armature winding", "field winding",
                                                   "chopper high side (motoring switch and high diode)",
                                                   "chopper low side (regenerating switch and low diode)"};
  return names[static_cast<unsigned>(part)];
}

ThermalModel thermal_model(const PlantParameters& p, ThermalPart part) {
  switch (part) {
    case ThermalPart::armature_winding:
      return winding_model(p.armature_continuous_current, p.armature_short_time_current, p.armature_short_time,
                           p.armature_max_temperature, p.armature_resistance, p.ambient_temperature,
                           p.armature_initial_temperature);
    case ThermalPart::field_winding:
      return winding_model(p.field_continuous_current, p.field_short_time_current, p.field_short_time,
                           p.field_max_temperature, p.field_resistance, p.ambient_temperature,
                           p.field_initial_temperature);
    case ThermalPart::chopper_high_side:
    case ThermalPart::chopper_low_side:
      break;
  }
  return switch_model(p);
}

// The other members are built from parameters_, so it has to be initialised first, which the
// class's declaration order decides. Both ends of the battery ramp start at the same voltage, so
// the battery is steady until set_battery_voltage() is called.
Plant::Plant(const PlantParameters& parameters)
    : parameters_(parameters),
      magnetics_(parameters_),
      chopper_(parameters_),
      link_(parameters_),
      armature_link_(chopper_, link_),
      bridge_(parameters_, magnetics_),
      drivetrain_(parameters_),
      noise_(parameters_.sensor_noise, static_cast<uint64_t>(parameters_.noise_seed)),
      omega_(parameters_.initial_speed),
      ramp_from_(parameters_.battery_voltage),
      ramp_to_(parameters_.battery_voltage),
      thermal_{thermal_model(parameters_, ThermalPart::armature_winding),
               thermal_model(parameters_, ThermalPart::field_winding),
               thermal_model(parameters_, ThermalPart::chopper_high_side),
               thermal_model(parameters_, ThermalPart::chopper_low_side)},
      field_resistance_(copper_resistance(parameters_.field_resistance, parameters_.field_initial_temperature)) {
  chopper_.set_winding_resistance(
      copper_resistance(parameters_.armature_resistance, parameters_.armature_initial_temperature));
  bridge_.set_winding_resistance(field_resistance_);
  ledger_.kinetic_start = ledger_.kinetic = kinetic_energy();
  ledger_.magnetic_start = ledger_.magnetic = magnetic_energy();
  ledger_.electric_start = ledger_.electric = link_.stored_energy();
}

void Plant::advance_to(uint64_t cycle) {
  // Time only moves forward: a present or past cycle does nothing.
  if (cycle <= cycle_) return;
  const uint64_t cycles = cycle - cycle_;
  cycle_ = cycle;
  integrate(static_cast<double>(cycles) / clock_hz);
}

void Plant::advance(double seconds) {
  if (seconds <= 0.0) return;
  // Rounded to the nearest whole cycle: 2.6 cycles advance 3, 0.4 advance none.
  advance_to(cycle_ + static_cast<uint64_t>(std::llround(seconds * clock_hz)));
}

void Plant::integrate(double duration) {
  // The board's usual call, one step (the quotients below would give one step of
  // the same length).
  if (duration <= parameters_.max_step) {
    step(duration);
    return;
  }
  // Equal steps, none longer than max_step: 2.5 times max_step becomes 3 steps of 0.833 of it.
  const double steps = std::ceil(duration / parameters_.max_step);
  const int count = steps < 1.0 ? 1 : static_cast<int>(steps);
  const double length = duration / count;
  for (int n = 0; n < count; ++n) step(length);
}

void Plant::set_battery_voltage(double volts, double ramp_seconds) {
  // Read before ramp_to_ is overwritten, so a ramp begun during another continues from the present
  // voltage without a jump.
  ramp_from_ = battery_voltage();
  ramp_to_ = volts;
  ramp_start_ = elapsed_;
  ramp_end_ = elapsed_ + (ramp_seconds > 0.0 ? ramp_seconds : 0.0);
}

double Plant::battery_voltage_at(double seconds) const {
  // Testing the end first makes a ramp of no length jump straight to ramp_to_ and keeps a zero
  // span out of the division below. A 2 s ramp from 48 V to 36 V gives 45 V after 0.5 s.
  if (seconds >= ramp_end_) return ramp_to_;
  if (seconds <= ramp_start_) return ramp_from_;
  return ramp_from_ + (ramp_to_ - ramp_from_) * (seconds - ramp_start_) / (ramp_end_ - ramp_start_);
}

void Plant::set_battery_connected(bool connected) {
  // Without a capacitor the bus voltage is computed from the battery and its resistance, so
  // nothing would define it once the battery is gone.
  if (!connected && !link_.has_capacitor()) {
    throw std::logic_error("the battery cannot be disconnected without a link capacitor (link_capacitance 0)");
  }
  battery_connected_ = connected;
}

EnergyLedger Plant::energy() const {
  EnergyLedger ledger = ledger_;
  ledger.kinetic = kinetic_energy();
  ledger.magnetic = magnetic_energy();
  ledger.electric = link_.stored_energy();
  return ledger;
}

Plant::StageFlows Plant::stages(double& armature_current, double& field_current, const LinkSource& source, double emf,
                                double field_inductance, double duration) const {
  const bool motoring = gates_.armature_motoring && gates_.main_output_enable;
  const bool regenerating = gates_.armature_regenerating && gates_.main_output_enable;
  const int polarity = FieldBridge::polarity(gates_.field_positive, gates_.field_negative);
  const double field_bus_current = polarity * field_current;
  StageFlows f;
  // The armature goes first, with the source lowered by the drop of the field's starting current;
  // the field then sees the drop of the armature's mean current. Each also gets the source
  // resistance, for the drop of its own current.
  chopper_.step(armature_current, motoring, regenerating, emf,
                {source.voltage - source.resistance * field_bus_current, source.resistance}, duration, f.armature);
  const double armature_bus_charge = f.armature.bus_charge + f.armature.short_charge;
  const double armature_bus_current = armature_bus_charge / duration;
  bridge_.step(field_current, field_inductance, polarity,
               {source.voltage - source.resistance * armature_bus_current, source.resistance}, duration, f.field);
  f.short_current = f.armature.short_time > 0.0 ? f.armature.short_charge / f.armature.short_time : 0.0;
  // In the square below, the two cross terms together stand for twice the product of the currents:
  // 10 A of field and 100 A of armature over 1 ms give 1 + 1 = 2 A^2 s.
  f.load_charge = armature_bus_charge + f.field.bus_charge;
  // Each circuit saw the other's bus current as constant: the cross terms as they used them.
  f.load_square = f.armature.bus_square + f.short_current * f.armature.short_charge + f.field.bus_square +
                  field_bus_current * armature_bus_charge + armature_bus_current * f.field.bus_charge;
  return f;
}

// The bus current at an instant. The armature's current reaches the bus through the motoring
// switch or, with both switches off, as a negative current through the high diode; otherwise it
// adds nothing. With both switches on, the short-circuit current passed in is counted instead.
// Both off, -20 A of armature and 5 A of field at polarity 1 give -15 A, a feed back into the
// link.
double Plant::load_current(double armature_current, double field_current, double short_current) const {
  const bool motoring = gates_.armature_motoring && gates_.main_output_enable;
  const bool regenerating = gates_.armature_regenerating && gates_.main_output_enable;
  double current = FieldBridge::polarity(gates_.field_positive, gates_.field_negative) * field_current;
  if (motoring && regenerating) {
    current += short_current;
  } else if (motoring || (!regenerating && armature_current < 0.0)) {
    current += armature_current;
  }
  return current;
}

// The order matters: the electrical step needs the speed and acceleration left by the last step,
// the drivetrain needs this step's armature charge, and heat() must come last because the ledger
// books losses with the resistances the circuits just used.
void Plant::step(double duration) {
  const PlantParameters& p = parameters_;
  const double saturation = magnetics_.saturation(field_current_);
  const double k = magnetics_.motor_constant_at(saturation);
  const double field_inductance = magnetics_.incremental_inductance_at(saturation);
  // Back-EMF at the predicted mid-step speed keeps the converted power and the
  // shaft work in step to second order.
  const double emf = k * (omega_ + 0.5 * acceleration_ * duration);
  // The source's voltage at the step's midpoint (exact for a ramp).
  const double battery = battery_voltage_at(elapsed_ + 0.5 * duration);

  StageFlows f;
  LinkFlows link;
  double bus_integral = 0.0;
  if (link_.has_capacitor()) {
    step_with_capacitor(duration, emf, field_inductance, battery, f, link, bus_integral);
  } else {
    step_without_capacitor(duration, emf, field_inductance, battery, f, link, bus_integral);
  }
  capacitor_square_ += link.capacitor_square;
  elapsed_ += duration;
  bus_voltage_integral_ += bus_integral;

  MechanicalFlows mechanical;
  // The torque comes from the mean armature current. The acceleration is kept because the next
  // step predicts its mid-step speed from it.
  acceleration_ = drivetrain_.step(omega_, k * f.armature.charge / duration, duration, mechanical);

  // Energy accounting with the same terms the circuit equations used.
  const double source_energy = battery * link.battery_charge;
  battery_charge_ += link.battery_charge;
  ledger_.battery_source += source_energy;
  // What passes the battery's terminals is the source's energy less its internal loss, booked by
  // sign: 480 J with 5 J lost counts as 475 J out, -480 J with the same loss as 485 J in.
  const double terminal = source_energy - link.battery_loss;
  (terminal >= 0.0 ? ledger_.battery_out : ledger_.battery_in) += std::fabs(terminal);
  ledger_.battery_loss += link.battery_loss;
  ledger_.link_esr += link.esr_loss;
  // Both switches of the leg carry the shoot-through in series, hence the factor of two.
  ledger_.shoot_through += 2.0 * p.switch_resistance * f.armature.short_square;
  ledger_.armature_copper += chopper_.winding_resistance() * f.armature.square;
  ledger_.chopper_switches += p.switch_resistance * f.armature.switch_square;
  ledger_.chopper_diodes += p.diode_drop * f.armature.diode_charge;
  ledger_.field_copper += field_resistance_ * f.field.square;
  ledger_.field_switches += 2.0 * p.field_switch_resistance * f.field.square;
  ledger_.electromechanical += emf * f.armature.charge;
  ledger_.friction += mechanical.friction_work;
  ledger_.aerodynamic += mechanical.aero_work;
  ledger_.grade += mechanical.grade_work;
  heat(f, duration);
}

void Plant::step_with_capacitor(double duration, double emf, double field_inductance, double battery, StageFlows& f,
                                LinkFlows& link, double& bus_integral) {
  const bool motoring = gates_.armature_motoring && gates_.main_output_enable;
  const bool regenerating = gates_.armature_regenerating && gates_.main_output_enable;
  const int polarity = FieldBridge::polarity(gates_.field_positive, gates_.field_negative);
  // The field's bus charge is affine in the mean bus voltage it sees, and the
  // link's mean bus voltage affine in the field's (constant) bus current: a
  // trial of the link at the field's present current gives the second line (and
  // the bus from which the field's mid-step inductance is predicted), and the
  // step is taken where the two meet, so that the field's energy from the bus
  // is the one the link gave it.
  ArmatureLinkInput in{motoring, regenerating, emf, battery, battery_connected_, polarity * field_current_, duration};
  // Kept apart because meet() overwrites the input's field current, and a second call has to start
  // its trial from the same value.
  const double start_bus_current = in.field_bus_current;
  FieldBridge::Plan field;
  const double per_duration = 1.0 / duration;
  const auto meet = [&](ArmatureLink::Mode mode) {
    double trial_current = armature_current_;
    in.field_bus_current = start_bus_current;
    const ArmatureLinkStep trial = armature_link_.step(trial_current, in, mode);
    field =
        bridge_.plan(field_current_, field_inductance, polarity, {trial.bus_integral * per_duration, 0.0}, duration);
    // mean*T = J + J'*(i_f - i_f0) with i_f*T = c0 + c1*mean.
    const double slope = trial.bus_integral_per_amp;
    // The two lines solved for the mean. With T = 1 ms, J = 0.048 V s, J' = -1e-5 V s/A, c0 =
    // 0.005 A s, c1 = 1e-5 A s/V and i_f0 = 4 A it is 0.04799 / 0.0010001, about 47.99 V, and the
    // field's bus current becomes about 5.48 A.
    const double mean = (trial.bus_integral + slope * (field.charge_at_zero * per_duration - start_bus_current)) /
                        (duration - slope * field.charge_per_volt * per_duration);
    in.field_bus_current = (field.charge_at_zero + field.charge_per_volt * mean) * per_duration;
  };
  const double start_armature = armature_current_;
  ArmatureLinkStep s;
  if (polarity == 0) {
    // With polarity 0 the field takes no bus current, so nothing couples it to the link and no
    // trial is needed.
    field = bridge_.plan(field_current_, field_inductance, polarity, {0.0, 0.0}, duration);
    s = armature_link_.step(armature_current_, in, ArmatureLink::Mode::full);
  } else {
    // The trial on the step's first path is enough unless the link's circuit
    // changes within the step (a diode's current stopping); then once more.
    meet(ArmatureLink::Mode::first_path);
    s = armature_link_.step(armature_current_, in, ArmatureLink::Mode::full);
    if (s.path_changed) {
      // The full pass has moved armature_current_, so it goes back to its start before the step is
      // taken again.
      armature_current_ = start_armature;
      meet(ArmatureLink::Mode::line);
      s = armature_link_.step(armature_current_, in, ArmatureLink::Mode::full);
    }
  }
  // Field and link voltage are written back only from the accepted pass; writing them sooner would
  // make a repeated pass start from the wrong state.
  bridge_.finish(field, field_current_, s.bus_integral * per_duration, f.field);
  link_.set_voltage(s.end_voltage);
  f.armature = s.armature;
  link = s.link;
  bus_integral = s.bus_integral;
  capacitor_current_ = s.capacitor_end;
  peak_capacitor_current_ =
      std::max({peak_capacitor_current_, std::fabs(s.capacitor_low), std::fabs(s.capacitor_high)});
  include_extremes(s.armature_low, s.armature_high, s.voltage_low, s.voltage_high);
}

void Plant::step_without_capacitor(double duration, double emf, double field_inductance, double battery, StageFlows& f,
                                   LinkFlows& link, double& bus_integral) {
  const double voltage = link_.voltage();
  const LinkSource source = link_.source(voltage, battery, battery_connected_);
  const double start_armature = armature_current_;
  f = stages(armature_current_, field_current_, source, emf, field_inductance, duration);
  link = link_.battery_flows(f.load_charge, f.load_square);
  // The source voltage less its resistive drop, over time: 48 V, 0.01 ohm and 0.1 A s in 1 ms give
  // 0.047 V s, a mean of 47 V.
  bus_integral = source.voltage * duration - source.resistance * f.load_charge;
  // Read after the currents have moved, so it belongs to their new values. Only values at the ends
  // of the step reach the extremes here, not what lies between.
  const double bus = bus_voltage();
  include_extremes(std::min(start_armature, armature_current_), std::max(start_armature, armature_current_), bus, bus);
}

void Plant::include_extremes(double armature_low, double armature_high, double bus_low, double bus_high) {
  // The first range after a take replaces the old one; merging would carry over extremes from
  // before it.
  if (extremes_empty_) {
    extremes_ = {armature_low, armature_high, bus_low, bus_high};
    extremes_empty_ = false;
    return;
  }
  extremes_.armature_low = std::min(extremes_.armature_low, armature_low);
  extremes_.armature_high = std::max(extremes_.armature_high, armature_high);
  extremes_.bus_low = std::min(extremes_.bus_low, bus_low);
  extremes_.bus_high = std::max(extremes_.bus_high, bus_high);
}

Plant::Extremes Plant::take_extremes() {
  const double bus = bus_voltage();
  // Adding the present state gives a valid range even when no step has run since the last take.
  include_extremes(armature_current_, armature_current_, bus, bus);
  const Extremes taken = extremes_;
  extremes_empty_ = true;
  return taken;
}

void Plant::heat(const StageFlows& f, double duration) {
  const PlantParameters& p = parameters_;
  const ArmatureFlows& a = f.armature;
  // A shoot-through heats both sides' switches alike.
  const double short_loss = p.switch_resistance * a.short_square;
  const double high = p.switch_resistance * a.high_switch_square + p.diode_drop * a.high_diode_charge + short_loss;
  // The low side gets what the high side's share leaves of the totals, so both sides add up to the
  // chopper losses booked in step(), shoot-through included.
  const double low = p.switch_resistance * (a.switch_square - a.high_switch_square) +
                     p.diode_drop * (a.diode_charge - a.high_diode_charge) + short_loss;
  ThermalModel& armature = thermal_[static_cast<unsigned>(ThermalPart::armature_winding)];
  ThermalModel& field = thermal_[static_cast<unsigned>(ThermalPart::field_winding)];
  armature.heat(chopper_.winding_resistance() * a.square, duration);
  field.heat(field_resistance_ * f.field.square, duration);
  thermal_[static_cast<unsigned>(ThermalPart::chopper_high_side)].heat(high, duration);
  thermal_[static_cast<unsigned>(ThermalPart::chopper_low_side)].heat(low, duration);
  // The windings' copper at its new temperature for the next step. The
  // armature's follows in steps of a part in 10^6 (a quarter of a millikelvin,
  // below what the thermal model resolves): the armature and link circuit's
  // exponentials, remembered per matrix, then keep for thousands of steps.
  const double armature_resistance = copper_resistance(p.armature_resistance, armature.temperature());
  // Compared with the resistance in use, not with the last step's, so slow drift adds up until it
  // passes the threshold and is then taken over: at 0.01 ohm that is a change of 1e-8 ohm.
  if (std::fabs(armature_resistance - chopper_.winding_resistance()) >
      resistance_resolution * chopper_.winding_resistance()) {
    chopper_.set_winding_resistance(armature_resistance);
  }
  // The field's follows at every step. This copy must match the bridge's, because the ledger and
  // heat() compute the field's loss from it.
  field_resistance_ = copper_resistance(p.field_resistance, field.temperature());
  bridge_.set_winding_resistance(field_resistance_);
}

double Plant::max_temperature(ThermalPart part) const {
  switch (part) {
    case ThermalPart::armature_winding:
      return parameters_.armature_max_temperature;
    case ThermalPart::field_winding:
      return parameters_.field_max_temperature;
    case ThermalPart::chopper_high_side:
    case ThermalPart::chopper_low_side:
      return parameters_.switch_max_temperature;
  }
  return 0.0;
}

// Root mean square over the whole run so far; the test avoids dividing by zero before the first
// step.
double Plant::link_ripple_current() const { return elapsed_ > 0.0 ? std::sqrt(capacitor_square_ / elapsed_) : 0.0; }

double Plant::supply_voltage() const {
  // The supply follows the bus less the dropout until it reaches its rated voltage: with 2 V of
  // dropout and 15 V rated, a bus of 48 V gives 15 V, 10 V gives 8 V and 1 V gives 0.
  const double below_dropout = bus_voltage() - parameters_.supply_dropout;
  return std::clamp(below_dropout, 0.0, parameters_.supply_voltage);
}

double Plant::bus_voltage() const {
  // With a capacitor the voltage is a state of its own; without one it follows from the present
  // currents. battery_current() must not call back here, or the two would recurse without end.
  if (link_.has_capacitor()) return link_.voltage();
  return battery_voltage() - parameters_.battery_resistance * battery_current();
}

double Plant::kinetic_energy() const { return 0.5 * drivetrain_.inertia() * omega_ * omega_; }

double Plant::magnetic_energy() const {
  return 0.5 * parameters_.armature_inductance * armature_current_ * armature_current_ +
         magnetics_.stored_energy(field_current_);
}

double Plant::battery_current() const {
  const double battery = battery_voltage();
  const LinkSource source = link_.source(link_.voltage(), battery, battery_connected_);
  // The third argument is the current that two closed switches in series would draw from the
  // source; load_current() uses it only while both gates are on.
  const double load = load_current(armature_current_, field_current_,
                                   source.voltage / (source.resistance + 2.0 * parameters_.switch_resistance));
  return load + link_.capacitor_current(link_.voltage(), battery, battery_connected_, load);
}

// Gain and offset errors come before the conversion, noise in counts after it and the clamp last,
// so that a disturbed reading stays within range. Each read of a current draws a noise sample, so
// extra or reordered reads can change later values; pedal and lever carry no noise.
uint16_t Plant::adc_raw(AnalogueChannel channel) {
  switch (channel) {
    case AnalogueChannel::armature_current:
      return clamp_raw(armature_sensor_counts(sensed(armature_current_, parameters_.armature_sensor_gain_error,
                                                     parameters_.armature_sensor_offset)) +
                       noise_.sample());
    case AnalogueChannel::field_current:
      return clamp_raw(field_sensor_counts(sensed(field_current_, parameters_.field_sensor_gain_error,
                                                  parameters_.field_sensor_offset)) +
                       noise_.sample());
    case AnalogueChannel::pedal:
      return clamp_raw(voltage_counts(pedal_volts_, parameters_.adc_reference));
    case AnalogueChannel::lever:
      return clamp_raw(voltage_counts(lever_volts_, parameters_.adc_reference));
  }
  return 0;
}

double Plant::adc_volts(AnalogueChannel channel) {
  // Going through adc_raw() gives the volts its rounding and limits, and reading a current takes a
  // noise sample here too.
  return adc_raw(channel) * parameters_.adc_reference / adc_full_scale;
}

}  // namespace plant
