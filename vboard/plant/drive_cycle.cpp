/*
 * Loads a cycle from its CSV and answers questions about speed, slope, distance and standstill
 * along the straight lines between points. load() lets through only cycles of two or more points
 * that start at 0 s with strictly rising times. The lookups need that order for their binary
 * search and for dividing by a segment's length; the public constructor does not check it, so its
 * caller must supply sorted points.
 */
#include "drive_cycle.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace plant {

namespace {

// The whole text must be one finite number, apart from trailing blanks: "12.5 " passes, "12.5x"
// and an empty text fail. errno is cleared first because strtod sets it on a range error but does
// not reset it on success.
bool parse_number(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\r' || *end == '\t')) ++end;
  return end != begin && *end == '\0' && errno == 0 && std::isfinite(value);
}

// "runs/city.csv" gives "city"; a name whose only dot comes first, like ".csv", stays whole.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

DriveCycle DriveCycle::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read drive cycle " + path);
  std::vector<CyclePoint> points;
  std::string line;
  bool header = false;
  // Blank and comment lines are counted too, so the number in an error message matches the line in
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!header) {
      if (line != "time_s,speed_km_h") throw std::runtime_error(where + "expected the header time_s,speed_km_h");
      header = true;
      continue;
    }
    const size_t comma = line.find(',');
    CyclePoint point;
    if (comma == std::string::npos || !parse_number(line.substr(0, comma), point.time) ||
        !parse_number(line.substr(comma + 1), point.speed))
      throw std::runtime_error(where + "expected TIME_S,SPEED_KM_H");
    if (point.speed < 0.0) throw std::runtime_error(where + "negative speed");
    // Equal times are refused as well, since a segment of zero length would make the slope divide
    // by zero.
    if (points.empty() ? point.time != 0.0 : point.time <= points.back().time)
      throw std::runtime_error(where + (points.empty() ? "the cycle starts at 0 s" : "time does not increase"));
    points.push_back(point);
  }
  if (points.size() < 2) throw std::runtime_error(path + ": a cycle needs at least two points");
  return DriveCycle(std::move(points), base_name(path));
}

DriveCycle::DriveCycle(std::vector<CyclePoint> points, std::string name)
    : points_(std::move(points)), name_(std::move(name)) {
  // duration() reads the last point, so an empty list becomes a single point at 0 s and 0 km/h.
  if (points_.empty()) points_.push_back({});
}

// Mean speed of each segment times its length: 0 to 36 km/h in 10 s gives 50 m.
double DriveCycle::distance() const {
  double metres = 0.0;
  for (size_t i = 1; i < points_.size(); ++i)
    metres += (points_[i].time - points_[i - 1].time) * (points_[i].speed + points_[i - 1].speed) / 2.0 / 3.6;
  return metres;
}

double DriveCycle::mean_speed() const { return duration() > 0.0 ? distance() / duration() * 3.6 : 0.0; }

double DriveCycle::top_speed() const {
  double top = 0.0;
  for (const CyclePoint& p : points_) top = std::max(top, p.speed);
  return top;
}

// A segment counts only when both its ends are at zero.
double DriveCycle::idle_time() const {
  double idle = 0.0;
  for (size_t i = 1; i < points_.size(); ++i)
    if (points_[i].speed == 0.0 && points_[i - 1].speed == 0.0) idle += points_[i].time - points_[i - 1].time;
  return idle;
}

double DriveCycle::speed_at(double time) const {
  if (time < 0.0 || time > duration()) return 0.0;
  // At exactly the end time the search below would find no later point to interpolate towards.
  if (time == duration()) return points_.back().speed;
  // Finds the first point later than `time`; the one before it opens the segment. Between 0 km/h
  // at 0 s and 36 km/h at 10 s, 5 s gives 18 km/h.
  const auto next =
      std::upper_bound(points_.begin(), points_.end(), time, [](double t, const CyclePoint& p) { return t < p.time; });
  const CyclePoint& b = *next;
  const CyclePoint& a = *(next - 1);
  return a.speed + (b.speed - a.speed) * (time - a.time) / (b.time - a.time);
}

double DriveCycle::acceleration_at(double time) const {
  // The end instant has no segment after it, so its slope is 0. At an inner point the slope is
  // that of the segment that follows.
  if (time < 0.0 || time >= duration()) return 0.0;
  const auto next =
      std::upper_bound(points_.begin(), points_.end(), time, [](double t, const CyclePoint& p) { return t < p.time; });
  const CyclePoint& b = *next;
  const CyclePoint& a = *(next - 1);
  return (b.speed - a.speed) / 3.6 / (b.time - a.time);
}

// Speed is linear between points, so if it is above zero anywhere in the window it is so at an
// edge or at a point inside.
bool DriveCycle::moving_within(double time, double horizon) const {
  if (speed_at(time) > 0.0 || speed_at(time + horizon) > 0.0) return true;
  for (const CyclePoint& p : points_)
    if (p.time > time && p.time < time + horizon && p.speed > 0.0) return true;
  return false;
}

DriveCycle DriveCycle::slice(double from, double to) const {
  // Both cut ends get interpolated speeds, and the strict comparisons below keep a point lying
  // exactly on a cut from appearing twice.
  std::vector<CyclePoint> kept{{0.0, speed_at(from)}};
  for (const CyclePoint& p : points_)
    if (p.time > from && p.time < to) kept.push_back({p.time - from, p.speed});
  kept.push_back({to - from, speed_at(to)});
  return DriveCycle(std::move(kept), name_);
}

}  // namespace plant
