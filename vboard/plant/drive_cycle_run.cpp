/*
 * Follows a cycle and gathers its figures while the board runs. The constructor registers sample()
 * as a periodic call; each sample weights the present error, speed and braking power by the plant
 * time since the last one and adds them to running sums. Sampling begins once unit_ has started
 * and ends with the sample that finds it finished. figures() joins those sums with the plant's
 * energy ledger, the port's extremes and the judge's summary.
 */
#include "drive_cycle_run.hpp"

#include <cmath>
#include <stdexcept>

namespace plant {

DriveCycleRun::DriveCycleRun(DriveCycle cycle, vb::BoardIo& board, PlantPortAdapter& port,
                             const std::string& trace_path, const VehicleControlSettings& settings)
    : cycle_(std::move(cycle)),
      board_(board),
      port_(port),
      unit_(cycle_, board, port, settings),
      trace_path_(trace_path) {
  // An empty path means no trace, and figures() then leaves the JSON path empty too.
  if (!trace_path_.empty()) {
    trace_ = std::fopen(trace_path_.c_str(), "w");
    if (!trace_) throw std::runtime_error("cannot write cycle trace " + trace_path_);
    std::fprintf(trace_,
                 "time_s,cycle_speed_km_h,speed_km_h,armature_ref_A,armature_A,field_A,battery_A,"
                 "brake_torque_Nm,lever_position,stav,battery_out_kJ,battery_in_kJ\n");
  }
  field_reference_ = board_.find_variable("In_ref_buzeni");
  field_limit_ = board_.find_variable("buzeni_max");
  direction_state_ = board_.find_variable("stav");
  f_.cycle = cycle_.name();
  f_.cycle_distance = cycle_.distance();
  f_.cycle_duration = cycle_.duration();
  const PlantParameters& vehicle = port_.plant().parameters();
  f_.vehicle_mass = vehicle.vehicle_mass;
  f_.gear_ratio = vehicle.gear_ratio;
  f_.wheel_radius = vehicle.wheel_radius;
  f_.band = band;
  f_.trace = trace_path_;
  // The callback keeps a pointer to this object, so the object must stay in place as long as the
  // board may call it.
  board_.every(sample_period, [this](vb::Cycle now) { sample(now); });
}

DriveCycleRun::~DriveCycleRun() {
  if (trace_) std::fclose(trace_);
}

std::string DriveCycleRun::json_path(const std::string& trace_path) {
  const size_t dot = trace_path.rfind('.');
  const size_t slash = trace_path.rfind('/');
  // A dot counts only after the last slash: "out/run.csv" gives "out/run.json", and "out.d/run"
  // gives "out.d/run.json".
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? trace_path.substr(0, dot) : trace_path) + ".json";
}

void DriveCycleRun::sample(vb::Cycle now) {
  if (finished_ || !unit_.started()) return;
  const Plant& plant = port_.plant();
  // The first sample only sets the baselines, so its dt is 0 and energy used before the start
  // stays out of the battery figures.
  if (!started_) {
    started_ = true;
    start_ = plant.energy();
    last_time_ = plant.time();
    last_charge_ = plant.battery_charge();
  }
  const double t = unit_.cycle_time(now);
  const double dt = plant.time() - last_time_;
  // The span is measured on the plant's clock, not from `now`. If the plant has not moved, nothing
  // is added and the current is not divided by zero.
  if (dt > 0.0) {
    battery_current_ = (plant.battery_charge() - last_charge_) / dt;
    last_charge_ = plant.battery_charge();
    last_time_ = plant.time();
    f_.peak_battery = std::max(f_.peak_battery, battery_current_);
    f_.peak_charging = std::min(f_.peak_charging, battery_current_);

    const double speed = plant.vehicle_speed() * 3.6;
    f_.distance += plant.vehicle_speed() * dt;
    const double error = speed - cycle_.speed_at(t);
    error_square_sum_ += error * error * dt;
    error_time_ += dt;
    if (std::fabs(error) > std::fabs(f_.error_worst)) {
      f_.error_worst = error;
      f_.error_worst_time = t;
    }
    if (std::fabs(error) > band) f_.outside_band += dt;

    // Braking work over the millisecond at its present torque and speed.
    const double omega = std::fabs(plant.speed());
    // The brake torque is multiplied by the speed that plant.torque() is paired with below, so it
    // must refer to the same shaft. 40 Nm at 100 rad/s over 1 ms adds 4 J.
    if (omega > 0.0) f_.mechanical_brake += unit_.command().brake_torque * omega * dt;
    const double shaft_power = plant.torque() * plant.speed();
    // Negative power means the torque opposes the rotation, whichever way it turns; subtracting it
    // makes the sum positive. -20 Nm at 100 rad/s over 1 ms adds 2 J.
    if (shaft_power < 0.0) f_.regenerated -= shaft_power * dt;

    // The reference must be more than 200 raw units below the limit: with a limit of 10500, 10299
    // counts and 10300 does not. If the image lacks one of the three variables, no time is
    // counted.
    if (field_reference_ && field_limit_ && direction_state_ && board_.read_variable(*direction_state_) == 4 &&
        board_.read_variable(*field_reference_) + 200 < board_.read_variable(*field_limit_))
      f_.field_weakening += dt;
  }
  // Rows come from samples 0, 10, 20 and so on, so the first sample writes one.
  if (trace_ && samples_ % 10 == 0) write_row(t);
  ++samples_;
  // Checked last, so the finishing sample is still counted in the sums. The flush hands the rows
  // over without waiting for the destructor.
  if (unit_.finished(now)) {
    finished_ = true;
    f_.duration = t;
    if (trace_) std::fflush(trace_);
  }
}

void DriveCycleRun::write_row(double t) {
  const Plant& plant = port_.plant();
  const EnergyLedger e = plant.energy();
  std::fprintf(trace_, "%.2f,%.3f,%.3f,%.3f,%.3f,%.4f,%.2f,%.2f,%d,%d,%.3f,%.3f\n", t, cycle_.speed_at(t),
               plant.vehicle_speed() * 3.6, unit_.command().armature_current, plant.armature_current(),
               plant.field_current(), battery_current_, unit_.command().brake_torque, static_cast<int>(unit_.lever()),
               static_cast<int>(unit_.direction_state()), (e.battery_out - start_.battery_out) * 1e-3,
               (e.battery_in - start_.battery_in) * 1e-3);
}

CycleFigures DriveCycleRun::figures() const {
  // Works on a copy, so it can be called during a run and again later.
  CycleFigures f = f_;
  // A run stopped early reports the time sampled so far.
  if (!finished_) f.duration = error_time_;
  const EnergyLedger e = port_.plant().energy();
  f.battery_out = e.battery_out - start_.battery_out;
  f.battery_in = e.battery_in - start_.battery_in;
  f.error_rms = error_time_ > 0.0 ? std::sqrt(error_square_sum_ / error_time_) : 0.0;
  const RunExtremes& x = port_.extremes();
  f.peak_armature = x.peak_armature;
  f.peak_regenerating = x.peak_regenerating;
  f.peak_field = x.peak_field;
  f.ratings = worst_vs_rating(port_);
  f.hazards = port_.judge().summary();
  // Uses the ledger's full totals without subtracting the start, to match imbalance(), which comes
  // from the same ledger. 5 J astray in 10000 J gives 0.05 %.
  const double throughput = e.battery_out + e.battery_in;
  f.balance_error = throughput > 0.0 ? 100.0 * std::fabs(e.imbalance()) / throughput : 0.0;
  if (!trace_path_.empty()) f.json = json_path(trace_path_);
  return f;
}

}  // namespace plant
