// The figures of a drive cycle run, printed like the drive summary and written
// as JSON for scripts.
#pragma once

#include <string>

#include "run_summary.hpp"

namespace plant {

struct CycleFigures {
  std::string cycle;               // the cycle's name
  double vehicle_mass = 0.0;       // kg
  double gear_ratio = 0.0;         // motor over wheel speed
  double wheel_radius = 0.0;       // m
  double duration = 0.0;           // s driven
  double cycle_duration = 0.0;     // s the cycle lasts
  double cycle_distance = 0.0;     // m the cycle asks for
  double distance = 0.0;           // m driven
  double error_rms = 0.0;          // km/h
  double error_worst = 0.0;        // km/h, largest magnitude, with its sign (vehicle - cycle)
  double error_worst_time = 0.0;   // s into the cycle
  double outside_band = 0.0;       // s with |error| > band
  double band = 2.0;               // km/h
  double battery_out = 0.0;        // J at the terminals, discharging
  double battery_in = 0.0;         // J at the terminals, charging
  double regenerated = 0.0;        // J the motor took from the vehicle's motion (shaft, braking)
  double mechanical_brake = 0.0;   // J the mechanical brake took
  double peak_armature = 0.0;      // A
  double peak_regenerating = 0.0;  // A (negative)
  double peak_field = 0.0;         // A, largest magnitude
  double peak_battery = 0.0;       // A, mean over a millisecond, discharging
  double peak_charging = 0.0;      // A, the same, charging (negative)
  WorstVsRating ratings;           // the stage's and motor's worst values against their ratings
  std::string hazards;             // the board's judgement: "none" or what it saw
  double field_weakening = 0.0;    // s with the field below its limit while running
  double balance_error = 0.0;      // share of the battery's throughput (%)
  std::string trace;               // the cycle trace CSV
  std::string json;                // where the JSON went

  double share_outside_band() const { return duration > 0.0 ? outside_band / duration : 0.0; }
  double net_wh() const { return (battery_out - battery_in) / 3600.0; }
  double wh_per_km() const { return distance > 0.0 ? net_wh() / (distance * 1e-3) : 0.0; }
  double braking() const { return regenerated + mechanical_brake; }
  double recovered_share() const { return braking() > 0.0 ? battery_in / braking() : 0.0; }
};

std::string cycle_report_text(const CycleFigures& f);
std::string cycle_report_json(const CycleFigures& f);

}  // namespace plant
