#include "drive_trace.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plant {

DriveTrace::DriveTrace(const std::string& path, vb::BoardIo& board, PlantPortAdapter& port)
    : path_(path), file_(std::fopen(path.c_str(), "w")), board_(board), port_(port) {
    if (!file_) throw std::runtime_error("cannot write trace file " + path);
    firmware_ = {
        {"armature_ref_A", "In_ref_kotva", 1e-3, {}},
        {"field_ref_A", "In_ref_buzeni", 1e-3, {}},
        {"armature_measured_A", "proud_kotva", 1e-3, {}},
        {"field_measured_A", "proud_buzeni", 1e-3, {}},
        {"field_limit_A", "buzeni_max", 1e-3, {}},
        {"armature_output_duty", "Out_kotva", 1.0 / 160000.0, {}},
        {"stav_FSM0", "stav_FSM0", 1.0, {}},
        {"stav", "stav", 1.0, {}},
        {"lever_position", "rad_paka", 1.0, {}},
    };
    for (auto& column : firmware_) column.found = board_.find_variable(column.variable);
    board_.add_listener(this);

    std::fprintf(file_, "time_s,armature_A,field_A");
    for (const auto& column : firmware_) std::fprintf(file_, ",%s", column.heading);
    std::fprintf(file_, ",duty_ch1,duty_ch2,duty_ch3,duty_ch4,speed_rad_s,speed_km_h,torque_Nm,"
                        "battery_A,bus_V,battery_out_kJ,battery_in_kJ,"
                        "armature_temp_C,field_temp_C,chopper_high_temp_C,chopper_low_temp_C\n");
}

DriveTrace::~DriveTrace() {
    if (file_) std::fclose(file_);
}

void DriveTrace::on_pin(char port, unsigned pin, bool, vb::Cycle) {
    if (port == 'A' && pin == 10) firmware_running_ = true;
}

void DriveTrace::write_row(vb::Cycle now) {
    if (failed_) return;
    port_.advance_to(now, board_.gates());
    last_row_ = now;
    const Plant& plant = port_.plant();
    const double time = vb::seconds_from_cycles(now);
    std::fprintf(file_, "%.4f,%.3f,%.4f", time, plant.armature_current(), plant.field_current());
    for (const auto& column : firmware_) {
        if (column.found && firmware_running_) {
            const double value = static_cast<double>(board_.read_variable(*column.found)) * column.scale;
            std::fprintf(file_, column.scale == 1.0 ? ",%.0f" : ",%.3f", value);
        } else {
            std::fprintf(file_, ",");
        }
    }
    for (unsigned output = 0; output < vb::kPwmOutputs; ++output) {
        std::fprintf(file_, ",%.4f", board_.last_duty(static_cast<vb::PwmOutput>(output)));
    }
    // Mean battery current since the last row, from the plant's charge count.
    const double charge = plant.battery_charge();
    const double span = plant.time() - last_time_;
    const double battery = span > 0.0 ? (charge - last_charge_) / span : 0.0;
    last_charge_ = charge;
    // The stages' mean bus voltage over the millisecond.
    const double bus_integral = plant.bus_voltage_integral();
    const double bus = span > 0.0 ? (bus_integral - last_bus_integral_) / span : plant.bus_voltage();
    last_bus_integral_ = bus_integral;
    last_time_ = plant.time();
    const EnergyLedger energy = plant.energy();
    std::fprintf(file_, ",%.2f,%.2f,%.3f,%.2f,%.3f,%.3f,%.3f", plant.speed(), plant.vehicle_speed() * 3.6,
                 plant.torque(), battery, bus, energy.battery_out * 1e-3, energy.battery_in * 1e-3);
    for (unsigned part = 0; part < thermal_parts; ++part) {
        std::fprintf(file_, ",%.3f", plant.thermal(static_cast<ThermalPart>(part)).temperature());
    }
    std::fprintf(file_, "\n");
    if (std::ferror(file_)) {
        failed_ = true;
        board_.request_stop("the trace " + path_ + " cannot be written (" + std::strerror(errno) + ")");
    }
}

void DriveTrace::finish(vb::Cycle now) {
    if (now > last_row_) write_row(now);
    std::fflush(file_);
}

}  // namespace plant
