// Reads the header of a trace or recorder CSV and groups its columns into the
// panels of a plot: one panel per kind of quantity, all over the first column
// (time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvara::plot {

struct Panel {
  std::string title;            // "armature current", "duty", ...
  std::string y_label;          // "mA", "counts", ...
  bool steps = false;           // states and positions are drawn as steps
  std::vector<size_t> columns;  // 1-based CSV column numbers
  // A second unit in one panel (km/h beside rad/s) gets the right-hand axis.
  std::string y2_label;
  std::vector<bool> on_y2;  // per column
  // A state variable's numbers with their names, for the panel's axis.
  std::vector<std::pair<int, std::string>> state_names;
};

struct PlotLayout {
  std::string x_label;             // from the first column: "time [ms]"
  std::vector<std::string> names;  // all column names, in order
  std::vector<Panel> panels;
};

std::vector<std::string> split_csv_header(std::string_view header_line);

// The unit that a column name ends with ("time_ms" → "ms"), or "".
std::string unit_of(std::string_view column);

// Groups the columns after the first. An empty result has no panels. A column
// whose `numeric` entry is false (text, as a time of day) is left out.
PlotLayout layout_for(const std::vector<std::string>& names, const std::vector<bool>& numeric = {});

// For each field of a data row: whether it is a number or empty (a missing value).
std::vector<bool> numeric_fields(std::string_view row);

// Puts the panel of that title ("speed") on top; false if there is none.
bool put_first(PlotLayout& layout, const std::string& title);

}  // namespace kelvara::plot
