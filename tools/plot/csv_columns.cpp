/*
 * Works out from a CSV file's column names how its data should be plotted: which columns share a
 * panel, what the axes say and in which order the panels stand. A header is split into names, a
 * data row shows which fields are numbers, and layout_for groups the columns by unit suffix and by
 * words in their names. The first column is the horizontal axis.
 */
#include "csv_columns.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "lower_case.hpp"
#include "status_line.hpp"

namespace kelvara::plot {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Columns with equal titles share a panel, and a lower order puts that panel earlier.
struct Kind {
  std::string title;
  std::string y_label;
  bool steps;
  int order;
};

// State variables whose numbers have names: each gets a panel of its own with
// the names on its axis.
struct NamedStates {
  std::string_view column;
  std::string_view title;
  int count;
  std::string_view (*name)(int);
};
std::string_view mode_name(int n) { return console::operating_mode_name(static_cast<uint32_t>(n)); }
std::string_view drive_name(int n) { return console::drive_state_name(static_cast<uint32_t>(n)); }
std::string_view lever_position_name(int n) { return console::lever_name(n); }
// Column names must be in lower case here, because the lookup lowers the name it is given and then
// needs an exact match. Values run from 0 to count - 1, so 7 covers 0 to 6.
constexpr NamedStates kNamedStates[] = {
    {"stav_fsm0", "operating mode (stav_FSM0)", 7, mode_name},
    {"stav", "direction and field state (stav)", 7, drive_name},
    {"lever_position", "lever (rad_paka)", 4, lever_position_name},
    {"rad_paka", "lever (rad_paka)", 4, lever_position_name},
};

const NamedStates* named_states(std::string_view column) {
  const std::string name = lower_case(column);
  for (const auto& states : kNamedStates)
    if (name == states.column) return &states;
  return nullptr;
}

// Decides the panel a column belongs to from the words in its name and its
// unit suffix.
// How a unit suffix reads on an axis: "km_h" as km/h.
std::string shown_unit(const std::string& unit) {
  if (unit == "km_h") return "km/h";
  if (unit == "rad_s") return "rad/s";
  if (unit == "pct") return "%";
  if (unit == "C") return "°C";
  return unit;
}

// The first test that fits wins, so their order is part of the result: battery_current_A has to
// meet the battery test before the general one, or it would land with the armature current.
Kind kind_of(std::string_view column) {
  const std::string name = lower_case(column);
  const std::string unit = shown_unit(unit_of(column));
  const bool current = unit == "mA" || unit == "A";
  const bool field = contains(name, "field") || contains(name, "buzeni");
  if (current && contains(name, "battery")) return {"battery current", unit, false, 2};
  if (current && field) return {"field current", unit, false, 1};
  if (current) return {"armature current", unit, false, 0};
  if (unit == "V" && (contains(name, "bus") || contains(name, "battery"))) return {"bus voltage", unit, false, 2};
  // Has to precede the general state words below, since stav matches those too and would lose its
  // own panel.
  if (const NamedStates* states = named_states(column)) return {std::string(states->title), "", true, 5};
  if (contains(name, "duty") || contains(name, "ccr")) return {"duty", unit, false, 3};
  if (contains(name, "speed") || contains(name, "rpm") || unit == "rad/s" || unit == "km/h")
    return {"speed", unit, false, 4};
  if (contains(name, "fsm") || contains(name, "state") || contains(name, "mode") || contains(name, "lever") ||
      contains(name, "stav"))
    return {"states", "", true, 5};
  if (contains(name, "torque") || unit == "Nm") return {"torque", unit, false, 6};
  if (unit == "kJ" || unit == "J") return {"energy", unit, false, 6};
  if (unit == "°C") return {"temperature", unit, false, 6};
  if (!unit.empty()) return {unit, unit, false, 6};
  return {std::string(column), "", false, 7};
}

}  // namespace

std::vector<std::string> split_csv_header(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets a trailing comma yield a last empty field: "a," gives a and an empty name. An
  // empty line gives one empty name.
  while (start <= line.size()) {
    const size_t comma = line.find(',', start);
    const size_t end = comma == std::string_view::npos ? line.size() : comma;
    std::string name(line.substr(start, end - start));
    name.erase(0, name.find_first_not_of(" \""));
    const size_t last = name.find_last_not_of(" \"");
    name.erase(last == std::string::npos ? 0 : last + 1);
    names.push_back(name);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

std::string unit_of(std::string_view column) {
  // rad_s has to stand before s: speed_rad_s ends in _s as well, and the first suffix that matches
  // is returned.
  static const char* const units[] = {"mA", "A",  "ms", "us",  "rad_s",  "km_h", "s",  "V", "kW",
                                      "W",  "kJ", "J",  "rpm", "counts", "pct",  "Nm", "C"};
  for (const char* unit : units) {
    const std::string suffix = std::string("_") + unit;
    if (column.size() > suffix.size() && column.substr(column.size() - suffix.size()) == suffix) return unit;
  }
  return "";
}

std::vector<bool> numeric_fields(std::string_view row) {
  std::vector<bool> numeric;
  for (const std::string& field : split_csv_header(row)) {
    char* end = nullptr;
    std::strtod(field.c_str(), &end);
    // An empty field counts as a number, so a missing value does not drop its column; "12 V" does
    // not count, since strtod must reach the end.
    numeric.push_back(field.empty() || (end != field.c_str() && *end == '\0'));
  }
  return numeric;
}

PlotLayout layout_for(const std::vector<std::string>& names, const std::vector<bool>& numeric) {
  PlotLayout layout;
  layout.names = names;
  if (names.size() < 2) return layout;
  const std::string time_unit = unit_of(names[0]);
  // The unit and its underscore come off the name: t_ms loses 2 + 1 characters and the axis reads
  // t [ms].
  std::string time_name = names[0].substr(0, names[0].size() - (time_unit.empty() ? 0 : time_unit.size() + 1));
  layout.x_label = time_unit.empty() ? time_name : time_name + " [" + time_unit + "]";

  // Panels in a fixed order of quantities; others in the order of their
  // first column.
  std::vector<std::pair<int, Panel>> panels;
  for (size_t i = 1; i < names.size(); ++i) {
    // Columns beyond the end of numeric are kept, so an empty vector accepts them all.
    if (i < numeric.size() && !numeric[i]) continue;
    const Kind kind = kind_of(names[i]);
    auto it = std::find_if(panels.begin(), panels.end(), [&](const auto& p) { return p.second.title == kind.title; });
    if (it == panels.end()) {
      Panel panel;
      panel.title = kind.title;
      panel.steps = kind.steps;
      panels.emplace_back(kind.order, panel);
      // Taken again because emplace_back may move the elements and invalidate the old iterator.
      it = panels.end() - 1;
    }
    Panel& panel = it->second;
    // Columns are numbered from 1, the horizontal axis being 1, so names[1] is stored as 2.
    panel.columns.push_back(i + 1);
    // A panel's first unit is its left axis; a second one (speed in km/h
    // beside rad/s) gets the right-hand axis; more are named on the left.
    bool y2 = false;
    if (!kind.y_label.empty() && panel.y_label.empty()) {
      panel.y_label = kind.y_label;
    } else if (!kind.y_label.empty() && kind.y_label != panel.y_label) {
      // With speed_rad_s, speed_km_h and speed_rpm the left axis gets rad/s and the right km/h;
      // rpm finds both taken and makes the left label "rad/s, rpm".
      if (panel.y2_label.empty() || panel.y2_label == kind.y_label) {
        panel.y2_label = kind.y_label;
        y2 = true;
      } else if ((", " + panel.y_label + ", ").find(", " + kind.y_label + ", ") == std::string::npos) {
        // The separators in the test above make it compare whole units, so W is not taken as
        // present because kW is.
        panel.y_label += ", " + kind.y_label;
      }
    }
    // Runs parallel to columns, so both must grow on the same pass.
    panel.on_y2.push_back(y2);
    if (const NamedStates* states = named_states(names[i]); states && panel.state_names.empty())
      for (int n = 0; n < states->count; ++n) panel.state_names.emplace_back(n, std::string(states->name(n)));
  }
  // Stable, so panels of equal order, such as torque and temperature at 6, stay in the order their
  // columns appeared.
  std::stable_sort(panels.begin(), panels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, panel] : panels) layout.panels.push_back(panel);
  return layout;
}

bool put_first(PlotLayout& layout, const std::string& title) {
  const auto it = std::find_if(layout.panels.begin(), layout.panels.end(),
                               [&](const Panel& panel) { return panel.title == title; });
  if (it == layout.panels.end()) return false;
  // The panels before the match move back by one and keep their order: A B C with C chosen becomes
  // C A B.
  std::rotate(layout.panels.begin(), it, it + 1);
  return true;
}

}  // namespace kelvara::plot
