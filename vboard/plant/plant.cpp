#include "plant.hpp"

#include <cmath>

namespace plant {

Plant::Plant(const PlantParameters& parameters)
    : parameters_(parameters),
      magnetics_(parameters_),
      chopper_(parameters_),
      bridge_(parameters_, magnetics_),
      drivetrain_(parameters_),
      noise_(parameters_.sensor_noise, static_cast<uint64_t>(parameters_.noise_seed)),
      omega_(parameters_.initial_speed) {
    ledger_.kinetic_start = ledger_.kinetic = kinetic_energy();
    ledger_.magnetic_start = ledger_.magnetic = magnetic_energy();
}

void Plant::advance_to(uint64_t cycle) {
    if (cycle <= cycle_) return;
    const uint64_t cycles = cycle - cycle_;
    cycle_ = cycle;
    integrate(static_cast<double>(cycles) / clock_hz);
}

void Plant::advance(double seconds) {
    if (seconds <= 0.0) return;
    advance_to(cycle_ + static_cast<uint64_t>(std::llround(seconds * clock_hz)));
}

void Plant::integrate(double duration) {
    const double steps = std::ceil(duration / parameters_.max_step);
    const int count = steps < 1.0 ? 1 : static_cast<int>(steps);
    const double length = duration / count;
    for (int n = 0; n < count; ++n) step(length);
}

EnergyLedger Plant::energy() const {
    EnergyLedger ledger = ledger_;
    ledger.kinetic = kinetic_energy();
    ledger.magnetic = magnetic_energy();
    return ledger;
}

void Plant::step(double duration) {
    const PlantParameters& p = parameters_;
    const bool motoring = gates_.armature_motoring && gates_.main_output_enable;
    const bool regenerating = gates_.armature_regenerating && gates_.main_output_enable;
    const int polarity = FieldBridge::polarity(gates_.field_positive, gates_.field_negative);

    const double saturation = magnetics_.saturation(field_current_);
    const double k = magnetics_.motor_constant_at(saturation);
    // Back-EMF at the predicted mid-step speed keeps the converted power and the
    // shaft work in step to second order.
    const double emf = k * (omega_ + 0.5 * acceleration_ * duration);
    const double field_bus_current = polarity * field_current_;

    ArmatureFlows armature;
    chopper_.step(armature_current_, motoring, regenerating, emf,
                  p.battery_voltage - p.battery_resistance * field_bus_current, duration, armature);
    const double armature_bus_current = (armature.bus_charge + armature.short_charge) / duration;

    FieldFlows field;
    bridge_.step(field_current_, magnetics_.incremental_inductance_at(saturation), polarity,
                 p.battery_voltage - p.battery_resistance * armature_bus_current, duration, field);

    MechanicalFlows mechanical;
    acceleration_ = drivetrain_.step(omega_, k * armature.charge / duration, duration, mechanical);

    // Energy accounting with the same terms the circuit equations used.
    const double charge = armature.bus_charge + armature.short_charge + field.bus_charge;
    const double short_current = armature.short_time > 0.0 ? armature.short_charge / armature.short_time : 0.0;
    const double battery_loss =
        p.battery_resistance * (armature.bus_square + field_bus_current * armature.bus_charge +
                                armature_bus_current * field.bus_charge + field.bus_square +
                                short_current * armature.short_charge);
    const double source = p.battery_voltage * charge;
    battery_charge_ += charge;
    ledger_.battery_source += source;
    const double terminal = source - battery_loss;
    (terminal >= 0.0 ? ledger_.battery_out : ledger_.battery_in) += std::fabs(terminal);
    ledger_.battery_loss += battery_loss;
    ledger_.shoot_through += p.battery_voltage * armature.short_charge -
                             p.battery_resistance * short_current * armature.short_charge;
    ledger_.armature_copper += p.armature_resistance * armature.square;
    ledger_.chopper_switches += p.switch_resistance * armature.switch_square;
    ledger_.chopper_diodes += p.diode_drop * armature.diode_charge;
    ledger_.field_copper += p.field_resistance * field.square;
    ledger_.field_switches += 2.0 * p.field_switch_resistance * field.square;
    ledger_.electromechanical += emf * armature.charge;
    ledger_.friction += mechanical.friction_work;
    ledger_.aerodynamic += mechanical.aero_work;
    ledger_.grade += mechanical.grade_work;
}

double Plant::kinetic_energy() const { return 0.5 * drivetrain_.inertia() * omega_ * omega_; }

double Plant::magnetic_energy() const {
    return 0.5 * parameters_.armature_inductance * armature_current_ * armature_current_ +
           magnetics_.stored_energy(field_current_);
}

double Plant::battery_current() const {
    const PlantParameters& p = parameters_;
    const bool motoring = gates_.armature_motoring && gates_.main_output_enable;
    const bool regenerating = gates_.armature_regenerating && gates_.main_output_enable;
    double current = FieldBridge::polarity(gates_.field_positive, gates_.field_negative) * field_current_;
    if (motoring && regenerating) {
        current += p.battery_voltage / (p.battery_resistance + 2.0 * p.switch_resistance);
    } else if (motoring || (!regenerating && armature_current_ < 0.0)) {
        current += armature_current_;
    }
    return current;
}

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
    return adc_raw(channel) * parameters_.adc_reference / adc_full_scale;
}

}  // namespace plant
