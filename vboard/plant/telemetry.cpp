/*
 * Builds the text rows of a live feed and the heading that names their columns. The settings come
 * from a PATH:RATE text; the constructor resolves the watched variables, opens the socket and sets
 * the greeting. Each row then joins the drive's columns, the current extremes, the variables and
 * the extra columns, in the same order as the heading.
 */
#include "telemetry.hpp"

#include <cstdio>
#include <stdexcept>

namespace plant {

TelemetrySettings parse_telemetry(const std::string& text) {
  TelemetrySettings settings;
  settings.path = text;
  const auto colon = text.rfind(':');
  // The last colon splits, so "/tmp/a:b:20" gives the path "/tmp/a:b" and rate 20. A path with a
  // colon therefore needs a rate after it.
  if (colon != std::string::npos) {
    const std::string rate = text.substr(colon + 1);
    // Four digits at most keep stoul from overflowing; 0 and 9999 pass here and fail the range
    // check below.
    if (rate.empty() || rate.find_first_not_of("0123456789") != std::string::npos || rate.size() > 4)
      throw std::runtime_error("expects PATH or PATH:RATE with RATE rows per simulated second (1 to 1000)");
    settings.rate = static_cast<unsigned>(std::stoul(rate));
    settings.path = text.substr(0, colon);
  }
  if (settings.path.empty()) throw std::runtime_error("expects a socket path before the rate");
  if (settings.rate < 1 || settings.rate > TelemetrySettings::kMaxRate)
    throw std::runtime_error("rate " + std::to_string(settings.rate) + " is outside 1 to 1000 rows per second");
  return settings;
}

Telemetry::Telemetry(const TelemetrySettings& settings, vb::BoardIo& board, PlantPortAdapter& port,
                     std::vector<TelemetryColumn> extra)
    : board_(board),
      port_(port),
      columns_(board, port),
      interval_(vb::kCoreHz / settings.rate),
      extra_(std::move(extra)) {
  for (const std::string& name : settings.variables) {
    const auto variable = board.find_variable(name);
    if (!variable) throw std::runtime_error("--telemetry-watch: no firmware variable named '" + name + "'");
    board.read_variable(*variable);  // throws for a variable that is not a number
    variables_.push_back(*variable);
  }
  std::string error;
  if (!socket_.open(settings.path, error)) throw std::runtime_error("--telemetry: " + error);
  // The heading lists variables_, so it can only be built once the loop above has filled them.
  socket_.set_greeting(heading());
  // Discards the extremes gathered so far, so that the first row covers only its own interval.
  port_.take_span();
}

std::string Telemetry::heading() const {
  std::string text = columns_.heading() + ",armature_min_A,armature_max_A,field_min_A,field_max_A";
  for (const vb::Variable& variable : variables_) text += "," + variable.name;
  for (const TelemetryColumn& column : extra_) text += "," + column.heading;
  return text;
}

std::string Telemetry::row(vb::Cycle now) {
  std::string text = columns_.row(now);
  // Taking the span starts the next interval, so a second call for the same moment would not
  // repeat these extremes.
  const CurrentSpan span = port_.take_span();
  char extremes[96];
  std::snprintf(extremes, sizeof extremes, ",%.3f,%.3f,%.4f,%.4f", span.armature_min, span.armature_max, span.field_min,
                span.field_max);
  text += extremes;
  for (const vb::Variable& variable : variables_) {
    text += ",";
    // Without running firmware the cell stays empty but its comma remains, which keeps later
    // columns aligned.
    if (columns_.firmware_running()) text += std::to_string(board_.read_variable(variable));
  }
  for (const TelemetryColumn& column : extra_) text += "," + column.value();
  return text;
}

}  // namespace plant
