/*
 * Checks how the column names of a CSV file become a plot. split_csv_header cuts the header line
 * into names, layout_for groups them into panels with titles, units and column numbers, and
 * gnuplot_script writes that layout out as commands. Column numbers count from 1, as in gnuplot's
 * "using", so with the time in column 1 the first curve is column 2. The checks compare layouts
 * and script text only; gnuplot is not run and no file is read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "csv_columns.hpp"
#include "status_line.hpp"
#include "gnuplot_script.hpp"

using namespace kelvara::plot;

TEST(PlotLayout, RecorderCsvIsOnePanelOverItsTimeAxis) {
  // The header keeps its CR LF here, so the last column must still be recognised with a line end
  // behind it.
  const auto layout = layout_for(split_csv_header("time_us,armature_current_mA\r\n"));
  EXPECT_EQ(layout.x_label, "time [us]");
  ASSERT_EQ(layout.panels.size(), 1u);
  EXPECT_EQ(layout.panels[0].title, "armature current");
  EXPECT_EQ(layout.panels[0].columns, std::vector<size_t>{2});
}

TEST(PlotLayout, TraceColumnsAreGroupedByQuantity) {
  const auto layout = layout_for(
      split_csv_header("time_s,armature_current_mA,armature_reference_mA,field_current_mA,field_reference_mA,"
                       "duty_armature,duty_field,speed_rad_s,battery_current_mA,stav_FSM0,stav,note"));
  std::vector<std::string> titles;
  for (const auto& p : layout.panels) titles.push_back(p.title);
  // Panels do not follow the column order: battery current is column 9, behind duty (6, 7) and
  // speed (8), yet its panel comes before theirs. A column that fits no known quantity, "note",
  // gets a panel under its own name.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"armature current", "field current", "battery current", "duty", "speed",
                                      "operating mode (stav_FSM0)", "direction and field state (stav)", "note"}));
  EXPECT_EQ(layout.panels[0].columns, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(layout.panels[1].columns, (std::vector<size_t>{4, 5}));
  EXPECT_EQ(layout.panels[4].y_label, "rad/s");
  // States are codes, so they are drawn as steps; a sloping line from 1 to 4 would pass through
  // values the state never had.
  EXPECT_TRUE(layout.panels[5].steps);
  // unit_of gives the suffix as it stands in the name, "rad_s" and not just "s"; the readable
  // "rad/s" appears in the panel's label. A name without a unit gives an empty string.
  EXPECT_EQ(unit_of("speed_rad_s"), "rad_s");
  EXPECT_EQ(unit_of("time_ms"), "ms");
  EXPECT_EQ(unit_of("lever"), "");
}

TEST(PlotLayout, OnePanelPutOnTopKeepsTheOthersInOrder) {
  auto layout = layout_for(split_csv_header(
      "time_s,cycle_speed_km_h,speed_km_h,armature_ref_A,armature_A,field_A,battery_A,brake_torque_Nm"));
  // put_first looks a panel up by its title and changes the layout in place. Speed would otherwise
  // stand behind the currents.
  ASSERT_TRUE(put_first(layout, "speed"));
  std::vector<std::string> titles;
  for (const auto& p : layout.panels) titles.push_back(p.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"speed", "armature current", "field current", "battery current", "torque"}));
  EXPECT_EQ(layout.panels[0].columns, (std::vector<size_t>{2, 3}));
  // The header has no duty column, so no panel bears that title and the call reports false.
  EXPECT_FALSE(put_first(layout, "duty"));
}

// The console client's status CSV: its wall clock is text and is left out; its
// states are named as in the trace.
TEST(PlotLayout, StatusCsvStatesNamedWallClockLeftOut) {
  const std::string header = "time_s,wall_clock," + kelvara::console::status_csv_header();
  const auto names = split_csv_header(header);
  // The flags from a data row tell layout_for which columns can be drawn. The wall clock begins
  // with the digits 2027, so a field counts as a number only when all of it reads as one.
  const auto layout =
      layout_for(names, numeric_fields("0.512,2027-01-04T04:50:01.123Z,9906,95535,10000,1035,15975,5,4,3,100000,1180"));
  std::vector<std::string> titles;
  for (const auto& p : layout.panels) {
    titles.push_back(p.title);
    // Panel columns count from 1 and the vector of names from 0, hence the minus one.
    for (size_t column : p.columns) EXPECT_NE(names[column - 1], "wall_clock");
  }
  for (const char* title : {"operating mode (stav_FSM0)", "direction and field state (stav)", "lever (rad_paka)"})
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
  // An empty field passes as numeric, so a column without a value in the sampled row is still
  // plotted; text such as "x" is not.
  EXPECT_EQ(numeric_fields("1,,x"), (std::vector<bool>{true, true, false}));
  // The model's temperatures share one panel in degrees Celsius.
  const auto hot = layout_for(split_csv_header("time_s,armature_temp_C,field_temp_C"));
  ASSERT_EQ(hot.panels.size(), 1u);
  EXPECT_EQ(hot.panels[0].title, "temperature");
  EXPECT_EQ(hot.panels[0].y_label, "°C");
}

TEST(PlotLayout, ScriptNamesEveryColumnAndQuotesPaths) {
  const auto layout = layout_for(split_csv_header("time_ms,field_current_mA"));
  // The apostrophe in the file name is deliberate: inside a single-quoted gnuplot string it must
  // be doubled, or the string would end early. "every ::1" starts at the second record and so
  // skips the header row.
  const std::string script = gnuplot_script(layout, "it's.csv", "out.png", "step");
  EXPECT_NE(script.find("set output 'out.png'"), std::string::npos);
  EXPECT_NE(script.find("'it''s.csv' using 1:2 every ::1 with lines title 'field current mA'"), std::string::npos)
      << script;
  EXPECT_NE(script.find("set xlabel 'time [ms]'"), std::string::npos);
}

TEST(PlotLayout, BoardTraceHeaderGivesOnePanelPerQuantity) {
  const auto layout = layout_for(
      split_csv_header("time_s,armature_A,field_A,armature_ref_A,field_ref_A,armature_measured_A,field_measured_A,"
                       "field_limit_A,armature_output_duty,stav_FSM0,stav,lever_position,duty_ch1,duty_ch2,duty_ch3,"
                       "duty_ch4,speed_rad_s,speed_km_h,torque_Nm,battery_A,bus_V,battery_out_kJ,battery_in_kJ"));
  std::vector<std::string> titles;
  // Title and both axis units are joined into one string, so a single comparison covers all three;
  // nothing after the bar means the panel has no right-hand axis.
  for (const auto& p : layout.panels) titles.push_back(p.title + " [" + p.y_label + "|" + p.y2_label + "]");
  EXPECT_EQ(titles, (std::vector<std::string>{"armature current [A|]", "field current [A|]", "battery current [A|]",
                                              "bus voltage [V|]", "duty [|]", "speed [rad/s|km/h]",
                                              "operating mode (stav_FSM0) [|]", "direction and field state (stav) [|]",
                                              "lever (rad_paka) [|]", "torque [Nm|]", "energy [kJ|]"}));
  EXPECT_EQ(layout.panels[1].columns, (std::vector<size_t>{3, 5, 7, 8}));
  EXPECT_EQ(layout.panels[5].on_y2, (std::vector<bool>{false, true}));  // km/h on its own axis
  // Position 4 in the list holds the name of state 4. at() throws on a list that is too short,
  // which fails the test instead of reading past the end.
  EXPECT_EQ(layout.panels[7].state_names.at(4).second, "running forward");
  EXPECT_EQ(layout.panels[8].state_names.at(3).second, "D");
  EXPECT_EQ(layout.x_label, "time [s]");
  const std::string script = gnuplot_script(layout, "t.csv", "t.png", "drive");
  // Column 18 is speed_km_h. It is drawn against the right-hand axis (x1y2), and its legend says
  // so, because rad/s and km/h share the panel.
  EXPECT_NE(script.find("using 1:18 every ::1 axes x1y2 with lines title 'speed km h (right)'"), std::string::npos)
      << script;
  EXPECT_NE(script.find("'4 running forward' 4"), std::string::npos);
}
