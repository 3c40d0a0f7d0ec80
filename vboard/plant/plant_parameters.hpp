// Physical parameters of the drive the virtual board is wired to: battery,
// armature chopper, field bridge, separately excited motor, vehicle and sensors.
// Every value is in SI units (V, ohm, H, A, kg, m, s, rad); each one has a name
// by which a parameter file or the command line can override it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plant {

struct PlantParameters {
  // Battery: an ideal source behind an internal resistance.
  double battery_voltage = 48.0;      // V, open-circuit
  double battery_resistance = 0.040;  // ohm

  // DC link capacitor across the power stages' bus (0: none, the bus is the
  // battery's terminals). A 300-A 48-V chopper at 20 kHz: 6.8 mF holds the
  // bus's switching ripple at 300 A and half duty to I*D*(1-D)/(C*f) = 0.55 V
  // (about 1 % of 48 V); ten 680-uF 63-V low-ESR electrolytics of about 30 mOhm
  // each give 3 mOhm, so the ESR adds 0.9 V at a 300-A step.
  double link_capacitance = 6.8e-3;  // F
  double link_esr = 0.003;           // ohm

  // The controller's supply: a regulator from the bus gives VDD = 3.3 V while
  // the bus is above its dropout, then the bus less the dropout. 1.5 V: a
  // wide-input buck from the 48-V bus at its largest duty (switch, inductor
  // and its minimum off time), so VDD holds down to a 4.8-V bus.
  double supply_voltage = 3.3;  // V
  double supply_dropout = 1.5;  // V

  // Armature chopper: MOSFETs conduct both ways while on, diodes when off.
  double switch_resistance = 0.004;  // ohm, per chopper switch
  double diode_drop = 0.8;           // V, freewheel diodes

  // Switching times of every power switch with its gate driver: a switch
  // conducts from its gate's rising edge plus the on delay until its falling
  // edge plus the off time.
  double switch_on_delay = 100e-9;  // s
  double switch_off_time = 300e-9;  // s
  // The field bridge's half-bridge drivers form each leg's low-side gate as the
  // complement of the timer output, with this dead time before either gate rises.
  double field_driver_dead_time = 500e-9;  // s
  // A gate line nobody drives: 0 (down) the gate drivers' pull-downs hold the
  // switch off; 1 (none) its state is undefined.
  double gate_pull = 0.0;

  // Ratings of the power stage and the motor; exceeding one is a hazard.
  double max_armature_current = 300.0;  // A, either direction
  double max_field_current = 15.0;      // A, either direction
  double max_bus_voltage = 60.0;        // V
  double max_motor_speed = 628.0;       // rad/s, either direction (6000 rpm)

  // Thermal ratings: a first-order model of each winding and of each side of
  // the chopper (see thermal_model.hpp), from a continuous and a short-time
  // current, in an ambient of ambient_temperature; the resistances above and
  // below are at 20 degC, the windings' rising by 0.393 %/K.
  double ambient_temperature = 20.0;           // degC
  double armature_initial_temperature = 20.0;  // degC
  double field_initial_temperature = 20.0;     // degC
  // Armature winding, class F insulation (155 degC): 110 A continuously, the
  // stage's 300 A for a minute (a traction motor's one-minute rating at 2.7
  // times its continuous current); time constant 5.6 min.
  double armature_continuous_current = 110.0;  // A
  double armature_short_time_current = 300.0;  // A
  double armature_short_time = 60.0;           // s
  double armature_max_temperature = 155.0;     // degC
  // Field winding, class F: 10 % above its rated 10 A continuously (the motor
  // runs at rated field for ever), its 15-A peak rating for five minutes;
  // time constant 5.1 min.
  double field_continuous_current = 11.0;  // A
  double field_short_time_current = 15.0;  // A
  double field_short_time = 300.0;         // s
  double field_max_temperature = 155.0;    // degC
  // Each side of the chopper (its MOSFET bank and the diode across it on the
  // heat sink, one node): 125 A continuously and 300 A for two minutes, the
  // rating pair controllers of this class give, to 125 degC (a margin below the
  // MOSFETs' 175-degC junction for the heat sink's and the dies' spread); the
  // loss taken in the worse path (the diode at 125 A, the MOSFETs at 300 A);
  // time constant 6.2 min.
  double switch_continuous_current = 125.0;  // A
  double switch_short_time_current = 300.0;  // A
  double switch_short_time = 120.0;          // s
  double switch_max_temperature = 125.0;     // degC

  // Armature circuit.
  double armature_resistance = 0.030;   // ohm, winding and brushes
  double armature_inductance = 100e-6;  // H

  // Field circuit and magnetisation.
  double field_resistance = 3.0;            // ohm
  double field_switch_resistance = 0.02;    // ohm, per bridge switch (two in the path)
  double field_inductance = 0.060;          // H, incremental, unsaturated (at 0 A)
  double field_leakage_inductance = 0.006;  // H, part that does not saturate
  double field_saturation_current = 10.0;   // A, knee of the tanh magnetisation curve
  double motor_constant = 0.12;             // V s/rad = N m/A at the rated field current
  double rated_field_current = 10.0;        // A

  // Shaft and vehicle.
  double motor_inertia = 0.012;          // kg m^2, rotor and gearbox input
  double motor_viscous_friction = 5e-4;  // N m s/rad
  double vehicle_mass = 250.0;           // kg, vehicle and driver
  double wheel_radius = 0.20;            // m
  double gear_ratio = 10.0;              // motor revolutions per wheel revolution
  double rolling_resistance = 0.015;     // rolling resistance coefficient
  double drag_area = 0.60;               // m^2, drag coefficient times frontal area
  double air_density = 1.2;              // kg/m^3
  double initial_speed = 0.0;            // rad/s at the motor shaft

  // Sensors and analogue inputs.
  double adc_reference = 3.3;  // V, full scale of the 12-bit converter
  double sensor_noise = 0.0;   // ADC counts, standard deviation of the current sensors
  double noise_seed = 1.0;     // seed of the sensor noise (integer)
  // Errors of the current sensors, seen by the controller through its ADC and
  // not by the judge: a sensor reads (1 + gain error) x current + offset.
  double armature_sensor_offset = 0.0;      // A
  double armature_sensor_gain_error = 0.0;  // 1 (0.02: reads 2 % high)
  double field_sensor_offset = 0.0;         // A
  double field_sensor_gain_error = 0.0;     // 1

  // Integration: longest step between two updates of the slow states.
  double max_step = 25e-6;  // s (the board calls at least every 25 us)
};

// One named parameter: how it is written, its unit, what it means and the
// values it may take (low to high, both included). A parameter with `choices`
// (null-terminated) takes one of those words; its value is the word's index.
struct ParameterInfo {
  const char* name;
  const char* unit;
  const char* meaning;
  double PlantParameters::*member;
  double low, high;
  const char* const* choices = nullptr;
};

// The values of gate_pull.
enum class GatePull { down = 0, none = 1 };
inline GatePull gate_pull(const PlantParameters& p) { return p.gate_pull != 0.0 ? GatePull::none : GatePull::down; }

const std::vector<ParameterInfo>& parameter_table();

// Sets one parameter by name; false (with a message in error) for an unknown
// name, a value that is not a number or one outside the parameter's range.
bool set_parameter(PlantParameters& parameters, const std::string& name, const std::string& value, std::string& error);

// Applies "name = value" or "name=value" (command line form).
bool apply_assignment(PlantParameters& parameters, const std::string& assignment, std::string& error);

// Reads a parameter file: one "name = value" per line, '#' starts a comment.
bool load_parameter_file(PlantParameters& parameters, const std::string& path, std::string& error);

// Physical sanity: positive resistances, inductances, masses and steps.
bool validate(const PlantParameters& parameters, std::string& error);

// The parameters as a parameter file (every name with its value, unit, meaning).
std::string describe(const PlantParameters& parameters);

}  // namespace plant
