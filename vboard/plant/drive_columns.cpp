/*
 * Builds the heading and the rows of comma-separated drive data. The constructor looks the
 * firmware variables up once, and row() advances the plant before reading anything from it. The
 * means in a row come from differences of running integrals since the previous call, so every
 * row() call moves that baseline: two users of one object would shorten each other's spans.
 */
#include "drive_columns.hpp"

#include <cstdio>

namespace plant {

namespace {

// A value longer than 47 characters is cut, not written past the buffer.
void append(std::string& text, const char* format, double value) {
  char field[48];
  std::snprintf(field, sizeof field, format, value);
  text += field;
}

}  // namespace

DriveColumns::DriveColumns(vb::BoardIo& board, PlantPortAdapter& port) : board_(board), port_(port) {
  // This order fixes both the heading and the row. A scale of 1e-3 turns a raw 100000 into
  // 100.000, while a scale of exactly 1.0 also selects printing without decimals.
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
  // A variable the image lacks leaves found empty; its heading stays and its cells are blank.
  for (auto& column : firmware_) column.found = board_.find_variable(column.variable);
}

std::string DriveColumns::heading() const {
  std::string text = "time_s,armature_A,field_A";
  for (const auto& column : firmware_) text += std::string(",") + column.heading;
  // These names must keep the order of the append calls in row(), with the temperatures in the
  // order of ThermalPart.
  return text +
         ",duty_ch1,duty_ch2,duty_ch3,duty_ch4,speed_rad_s,speed_km_h,torque_Nm,"
         "battery_A,bus_V,battery_out_kJ,battery_in_kJ,"
         "armature_temp_C,field_temp_C,chopper_high_temp_C,chopper_low_temp_C";
}

std::string DriveColumns::row(vb::Cycle now) {
  port_.advance_to(now, board_.gates());
  const Plant& plant = port_.plant();
  std::string text;
  append(text, "%.4f", vb::seconds_from_cycles(now));
  append(text, ",%.3f", plant.armature_current());
  append(text, ",%.4f", plant.field_current());
  const bool started = board_.firmware_started();
  for (const auto& column : firmware_) {
    if (column.found && started) {
      const double value = static_cast<double>(board_.read_variable(*column.found)) * column.scale;
      append(text, column.scale == 1.0 ? ",%.0f" : ",%.3f", value);
    } else {
      // The comma alone keeps the later columns under their headings.
      text += ",";
    }
  }
  for (unsigned output = 0; output < vb::kPwmOutputs; ++output)
    append(text, ",%.4f", board_.last_duty(static_cast<vb::PwmOutput>(output)));
  // Mean battery current since the last row, from the plant's charge count.
  const double charge = plant.battery_charge();
  // A charge grown by 0.5 C over 0.01 s gives 50 A. With no time passed since the last row, the
  // current is given as 0 and the bus voltage as its present value, which avoids a division by
  // zero.
  const double span = plant.time() - last_time_;
  const double battery = span > 0.0 ? (charge - last_charge_) / span : 0.0;
  last_charge_ = charge;
  // The stages' mean bus voltage over the span.
  const double bus_integral = plant.bus_voltage_integral();
  const double bus = span > 0.0 ? (bus_integral - last_bus_integral_) / span : plant.bus_voltage();
  last_bus_integral_ = bus_integral;
  last_time_ = plant.time();
  const EnergyLedger energy = plant.energy();
  append(text, ",%.2f", plant.speed());
  append(text, ",%.2f", plant.vehicle_speed() * 3.6);
  append(text, ",%.3f", plant.torque());
  append(text, ",%.2f", battery);
  append(text, ",%.3f", bus);
  append(text, ",%.3f", energy.battery_out * 1e-3);
  append(text, ",%.3f", energy.battery_in * 1e-3);
  for (unsigned part = 0; part < thermal_parts; ++part)
    append(text, ",%.3f", plant.thermal(static_cast<ThermalPart>(part)).temperature());
  return text;
}

}  // namespace plant
