// The drive the virtual board's pins are wired to: battery, armature chopper,
// field bridge, separately excited motor, vehicle and sensors. The board sets
// the gate levels whenever an output changes and advances the plant to every
// instant it needs a reading at (each PWM edge and each ADC sampling instant);
// between two such instants the switches stand still and each circuit is
// integrated exactly (first_order.hpp; the armature with the link capacitor,
// armature_link.hpp), split into steps of at most max_step for the slowly
// varying speed and field.
#pragma once

#include <cstdint>

#include "armature_chopper.hpp"
#include "armature_link.hpp"
#include "dc_link.hpp"
#include "drivetrain.hpp"
#include "energy_ledger.hpp"
#include "field_bridge.hpp"
#include "field_magnetics.hpp"
#include "plant_parameters.hpp"
#include "power_stage.hpp"
#include "sensors.hpp"
#include "thermal_model.hpp"

namespace plant {

// The parts with a thermal model.
enum class ThermalPart : unsigned { armature_winding, field_winding, chopper_high_side, chopper_low_side };
constexpr unsigned thermal_parts = 4;
// "armature winding", "field winding", "chopper high side (motoring switch and
// high diode)", "chopper low side (regenerating switch and low diode)".
const char* thermal_part_name(ThermalPart part);
// A part's thermal model with its ratings from the parameters, at its initial temperature.
ThermalModel thermal_model(const PlantParameters& p, ThermalPart part);

// ADC input channels on port A (channel number = pin number).
enum class AnalogueChannel : uint8_t { lever = 3, pedal = 4, field_current = 5, armature_current = 6 };

class Plant {
 public:
  static constexpr double clock_hz = 64e6;  // the timers' and the core's clock

  explicit Plant(const PlantParameters& parameters);

  const PlantParameters& parameters() const { return parameters_; }

  // Switch states from the present instant on.
  void set_gates(const GateLevels& gates) { gates_ = gates; }
  const GateLevels& gates() const { return gates_; }

  // Integrates with the present switch states up to `cycle` (64 MHz clock
  // cycles since the start); an earlier cycle than the present one is ignored.
  void advance_to(uint64_t cycle);
  // The same by a duration in seconds (rounded to whole clock cycles).
  void advance(double seconds);

  uint64_t cycle() const { return cycle_; }
  double time() const { return static_cast<double>(cycle_) / clock_hz; }

  // Operator and vehicle inputs.
  void set_pedal_volts(double volts) { pedal_volts_ = volts; }
  void set_lever_volts(double volts) { lever_volts_ = volts; }
  void set_load_torque(double newton_metres) { drivetrain_.set_load_torque(newton_metres); }
  void set_grade_percent(double percent) { drivetrain_.set_grade_percent(percent); }
  double pedal_volts() const { return pedal_volts_; }

  // The battery's open-circuit voltage: from now on it moves linearly to
  // `volts` over `ramp_seconds` (0: a step).
  void set_battery_voltage(double volts, double ramp_seconds = 0.0);
  double battery_voltage() const { return battery_voltage_at(elapsed_); }
  // Battery disconnected: the link capacitor alone feeds the stages (a
  // std::logic_error without a link capacitor: the bus would be open).
  void set_battery_connected(bool connected);
  bool battery_connected() const { return battery_connected_; }
  double lever_volts() const { return lever_volts_; }

  // The ADC's view of an input at the present instant (with noise on the
  // current sensors if configured; each call draws a new sample).
  uint16_t adc_raw(AnalogueChannel channel);
  double adc_volts(AnalogueChannel channel);

  // Instantaneous states.
  double armature_current() const { return armature_current_; }               // A, > 0 motoring
  double field_current() const { return field_current_; }                     // A, > 0 forwards
  double speed() const { return omega_; }                                     // rad/s at the motor
  double vehicle_speed() const { return drivetrain_.vehicle_speed(omega_); }  // m/s
  double motor_constant() const { return magnetics_.motor_constant(field_current_); }
  double back_emf() const { return motor_constant() * omega_; }
  double torque() const { return motor_constant() * armature_current_; }
  // Battery current now (A, > 0 discharging) with the present switch states:
  // without a link capacitor, the stages' bus current.
  double battery_current() const;
  // Charge drawn from the battery since the start (A s): a trace takes its mean
  // current over an interval from two readings.
  double battery_charge() const { return battery_charge_; }
  // The bus voltage now: the link capacitor's (what the power stages' ratings
  // are judged on), or the battery's terminals without a capacitor.
  double bus_voltage() const;
  // The controller's supply VDD from its regulator on the bus.
  double supply_voltage() const;
  // Integral of the stages' bus voltage over time since the start (V s): its
  // mean over an interval from two readings.
  double bus_voltage_integral() const { return bus_voltage_integral_; }
  // The link capacitor's current (A, > 0 charging) at the end of the last step,
  // its largest magnitude at any step's start or end, and its r.m.s. value
  // since the start (the ripple the capacitor must carry).
  double link_capacitor_current() const { return capacitor_current_; }
  double peak_link_capacitor_current() const { return peak_capacitor_current_; }
  double link_ripple_current() const;

  // The extremes since the last call, the present values included: inside a
  // step the armature current and the capacitor's voltage can pass an extreme
  // (the two ring together), which the judge and the peaks must see.
  struct Extremes {
    double armature_low, armature_high;  // A
    double bus_low, bus_high;            // V, as bus_voltage()
  };
  Extremes take_extremes();

  // Temperatures (degC) of the thermal models, their peaks, and the limit each is rated for.
  const ThermalModel& thermal(ThermalPart part) const { return thermal_[static_cast<unsigned>(part)]; }
  double max_temperature(ThermalPart part) const;
  // The windings' resistances at their present temperatures (ohm).
  double armature_resistance() const { return chopper_.winding_resistance(); }
  double field_resistance() const { return field_resistance_; }

  // The energy accounts, with the stored energies of the present instant.
  EnergyLedger energy() const;

 private:
  // The power stages over one step from the link's source: armature, shoot-through
  // and field, each seeing the others' bus current as constant.
  struct StageFlows {
    ArmatureFlows armature;
    FieldFlows field;
    double short_current = 0.0;
    double load_charge = 0.0;  // integral of i_L dt
    double load_square = 0.0;  // integral of i_L^2 dt, with the terms the circuits used
  };
  StageFlows stages(double& armature_current, double& field_current, const LinkSource& source, double emf,
                    double field_inductance, double duration) const;
  // The stages' bus current with the present switch states.
  double load_current(double armature_current, double field_current, double short_current) const;

  double battery_voltage_at(double seconds) const;
  void heat(const StageFlows& flows, double duration);
  void integrate(double duration);
  void step(double duration);
  // The stages and the link over one step with the link capacitor (armature_link.hpp).
  void step_with_capacitor(double duration, double emf, double field_inductance, double battery, StageFlows& f,
                           LinkFlows& link, double& bus_integral);
  // Without one: the bus is the battery's terminals.
  void step_without_capacitor(double duration, double emf, double field_inductance, double battery, StageFlows& f,
                              LinkFlows& link, double& bus_integral);
  void include_extremes(double armature_low, double armature_high, double bus_low, double bus_high);
  double kinetic_energy() const;
  double magnetic_energy() const;

  PlantParameters parameters_;
  FieldMagnetics magnetics_;
  ArmatureChopper chopper_;
  DcLink link_;
  ArmatureLink armature_link_;
  FieldBridge bridge_;
  Drivetrain drivetrain_;
  SensorNoise noise_;

  GateLevels gates_;
  uint64_t cycle_ = 0;

  double armature_current_ = 0.0;
  double field_current_ = 0.0;
  double omega_ = 0.0;
  double acceleration_ = 0.0;  // of the last step, to predict the mid-step speed
  double battery_charge_ = 0.0;
  double bus_voltage_integral_ = 0.0;
  Extremes extremes_{};
  bool extremes_empty_ = true;
  double capacitor_current_ = 0.0;
  double peak_capacitor_current_ = 0.0;
  double capacitor_square_ = 0.0;  // integral of i_C^2 dt
  double elapsed_ = 0.0;           // s integrated
  double pedal_volts_ = 0.0;
  // Battery: open-circuit voltage ramp_from at ramp_start (s), reaching
  // ramp_to at ramp_end and staying there.
  double ramp_from_, ramp_to_, ramp_start_ = 0.0, ramp_end_ = 0.0;
  bool battery_connected_ = true;
  ThermalModel thermal_[thermal_parts];
  double field_resistance_;  // ohm, the winding at its temperature
  double lever_volts_ = 0.0;

  EnergyLedger ledger_;
};

}  // namespace plant
