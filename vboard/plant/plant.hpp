// The drive the virtual board's pins are wired to: battery, armature chopper,
// field bridge, separately excited motor, vehicle and sensors. The board sets
// the gate levels whenever an output changes and advances the plant to every
// instant it needs a reading at (each PWM edge and each ADC sampling instant);
// between two such instants the switches stand still and each circuit is
// integrated exactly (see first_order.hpp), split into steps of at most
// max_step for the slowly varying speed and field.
#pragma once

#include <cstdint>

#include "armature_chopper.hpp"
#include "drivetrain.hpp"
#include "energy_ledger.hpp"
#include "field_bridge.hpp"
#include "field_magnetics.hpp"
#include "plant_parameters.hpp"
#include "power_stage.hpp"
#include "sensors.hpp"

namespace plant {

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
    // The battery's open-circuit voltage from now on (a charger, a sagging pack).
    void set_battery_voltage(double volts) { parameters_.battery_voltage = volts; }
    double pedal_volts() const { return pedal_volts_; }
    double lever_volts() const { return lever_volts_; }

    // The ADC's view of an input at the present instant (with noise on the
    // current sensors if configured; each call draws a new sample).
    uint16_t adc_raw(AnalogueChannel channel);
    double adc_volts(AnalogueChannel channel);

    // Instantaneous states.
    double armature_current() const { return armature_current_; }  // A, > 0 motoring
    double field_current() const { return field_current_; }         // A, > 0 forwards
    double speed() const { return omega_; }                         // rad/s at the motor
    double vehicle_speed() const { return drivetrain_.vehicle_speed(omega_); }  // m/s
    double motor_constant() const { return magnetics_.motor_constant(field_current_); }
    double back_emf() const { return motor_constant() * omega_; }
    double torque() const { return motor_constant() * armature_current_; }
    // Battery current now (A, > 0 discharging) with the present switch states.
    double battery_current() const;
    // Charge drawn from the battery since the start (A s): a trace takes its mean
    // current over an interval from two readings.
    double battery_charge() const { return battery_charge_; }

    // The energy accounts, with the stored energies of the present instant.
    EnergyLedger energy() const;

private:
    void integrate(double duration);
    void step(double duration);
    double kinetic_energy() const;
    double magnetic_energy() const;

    PlantParameters parameters_;
    FieldMagnetics magnetics_;
    ArmatureChopper chopper_;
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
    double pedal_volts_ = 0.0;
    double lever_volts_ = 0.0;

    EnergyLedger ledger_;
};

}  // namespace plant
