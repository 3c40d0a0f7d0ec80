// A standard drive cycle: the vehicle speed to follow over time, read from a CSV
// of `time_s,speed_km_h` points (lines starting with '#' are comments), with
// straight lines between the points, as the cycles' mode tables define them.
#pragma once

#include <string>
#include <vector>

namespace plant {

struct CyclePoint {
  double time = 0.0;   // s from the start of the cycle
  double speed = 0.0;  // km/h
};

class DriveCycle {
 public:
  // Throws std::runtime_error naming the file and line for a malformed file.
  static DriveCycle load(const std::string& path);
  explicit DriveCycle(std::vector<CyclePoint> points, std::string name = "cycle");

  const std::string& name() const { return name_; }
  const std::vector<CyclePoint>& points() const { return points_; }
  double duration() const { return points_.back().time; }  // s
  double distance() const;                                 // m
  double mean_speed() const;                               // km/h over the whole duration
  double top_speed() const;                                // km/h
  double idle_time() const;                                // s at standstill

  // Speed (km/h) and its slope (m/s^2) at `time`; 0 before and after the cycle.
  double speed_at(double time) const;
  double acceleration_at(double time) const;
  // Whether the cycle asks for motion anywhere from `time` to `time + horizon`.
  bool moving_within(double time, double horizon) const;

  // The part from `from` to `to` seconds, its time counted from `from` (a
  // shortened copy for quick runs).
  DriveCycle slice(double from, double to) const;

 private:
  std::vector<CyclePoint> points_;
  std::string name_;
};

}  // namespace plant
