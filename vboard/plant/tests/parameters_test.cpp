// Parameters by name from a file and from the command line, and their checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "plant_parameters.hpp"

namespace plant {
namespace {

TEST(Parameters, FileAndCommandLineOverrideByName) {
  const std::string path = ::testing::TempDir() + "plant_parameters_test.txt";
  {
    std::ofstream file(path);
    // A comment line, an empty line, a trailing comment, an indented name and an equals sign with
    // or without spaces all have to be read for the load to succeed.
    file << "# a heavier vehicle\n\nvehicle_mass = 400   # kg\n  battery_voltage=51.2\n";
  }
  PlantParameters p;
  std::string error;
  ASSERT_TRUE(load_parameter_file(p, path, error)) << error;
  EXPECT_EQ(p.vehicle_mass, 400.0);
  // 51.2 has no exact double, so equality holds only if the text is converted to the same nearest
  // double as the literal.
  EXPECT_EQ(p.battery_voltage, 51.2);
  ASSERT_TRUE(apply_assignment(p, "armature_inductance=2e-4", error)) << error;
  EXPECT_EQ(p.armature_inductance, 2e-4);
  // A parameter of words: gate_pull down|none.
  ASSERT_TRUE(apply_assignment(p, "gate_pull = none", error)) << error;
  EXPECT_EQ(gate_pull(p), GatePull::none);
  // The padding after the name is part of the expected text, so another column width in describe
  // fails here, as would a number printed in place of the word.
  EXPECT_NE(describe(p).find("gate_pull                    = none"), std::string::npos) << describe(p);
  // The choice is held as a number, but only its words are taken as input, and the message has to
  // offer them.
  EXPECT_FALSE(apply_assignment(p, "gate_pull=1", error));
  EXPECT_NE(error.find("down|none"), std::string::npos) << error;
  EXPECT_TRUE(validate(p, error)) << error;
  std::remove(path.c_str());
}

TEST(Parameters, BadNamesValuesAndLinesAreReported) {
  PlantParameters p;
  std::string error;
  EXPECT_FALSE(apply_assignment(p, "no_such_thing=1", error));
  EXPECT_NE(error.find("no_such_thing"), std::string::npos);
  EXPECT_FALSE(apply_assignment(p, "vehicle_mass=heavy", error));
  EXPECT_FALSE(apply_assignment(p, "vehicle_mass=", error));
  EXPECT_FALSE(apply_assignment(p, "vehicle_mass", error));
  // Each refused assignment has to leave the field alone; a fresh set supplies the default to
  // compare with.
  EXPECT_EQ(p.vehicle_mass, PlantParameters{}.vehicle_mass);

  const std::string path = ::testing::TempDir() + "plant_parameters_bad.txt";
  {
    std::ofstream file(path);
    // The first line is good and the second has no equals sign, so the :2: expected below shows
    // that lines are counted from 1 and that the failing one is named.
    file << "vehicle_mass = 300\nwheel_radius 0.3\n";
  }
  EXPECT_FALSE(load_parameter_file(p, path, error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
  EXPECT_FALSE(load_parameter_file(p, path + ".missing", error));
  std::remove(path.c_str());
}

TEST(Parameters, ValidationRejectsNonPhysicalValues) {
  // Refused as the value is read (outside the parameter's range) or by the
  // checks of the whole set (a zero where a positive value is needed, a
  // relation between two parameters, a seed that is no whole number).
  const char* bad[] = {"armature_resistance=0",
                       "armature_inductance=-1",
                       "max_step=0",
                       "max_armature_current=0",
                       "switch_off_time=-1e-9",
                       "battery_resistance=-0.1",
                       "field_leakage_inductance=1",
                       "noise_seed=-1",
                       "noise_seed=1.5",
                       "noise_seed=7e78"};
  for (const char* assignment : bad) {
    // A fresh set for each case, so that one bad value cannot hide whether the next is refused.
    PlantParameters p;
    std::string error;
    // Either stage may refuse: armature_inductance=-1 lies below its range of 0 to 10 H and never
    // reaches validate, while max_step=0 is an end of its range of 0 to 0.01 s, so it is accepted
    // as read and validate has to refuse it.
    EXPECT_FALSE(apply_assignment(p, assignment, error) && validate(p, error)) << assignment;
  }
  std::string error;
  // The defaults pass, so the refusals above come from the one value changed.
  EXPECT_TRUE(validate(PlantParameters{}, error)) << error;
}

TEST(Parameters, ValuesOutsideTheirRangeAreRefusedNamingValueAndRange) {
  // Each would be taken as a number; the model's states would leave what a
  // double holds (a 9.8e19-V battery), or the physics it describes.
  const struct {
    const char* line;
    // The value appears as it was written (1e7) but the bounds as the program prints them (1e+06).
    const char* message;
  } cases[] = {
      {"battery_voltage = 9.8e19", "parameter battery_voltage: 9.8e19 is outside 0 to 1000 V"},
      {"battery_voltage = -48", "parameter battery_voltage: -48 is outside 0 to 1000 V"},
      {"armature_inductance = 1e300  # H", "parameter armature_inductance: 1e300 is outside 0 to 10 H"},
      {"vehicle_mass=1e7", "parameter vehicle_mass: 1e7 is outside 0 to 1e+06 kg"},
      {"ambient_temperature = -273.15", "parameter ambient_temperature: -273.15 is outside -200 to 1000 degC"},
      {"field_initial_temperature = 1200", "parameter field_initial_temperature: 1200 is outside -200 to 1000 degC"},
      {"initial_speed = -2e4", "parameter initial_speed: -2e4 is outside -10000 to 10000 rad/s"},
      {"rolling_resistance = 1.5", "parameter rolling_resistance: 1.5 is outside 0 to 1"},
      {"armature_sensor_gain_error = -2", "parameter armature_sensor_gain_error: -2 is outside -1 to 1"},
      {"max_step = 1", "parameter max_step: 1 is outside 0 to 0.01 s"},
      {"adc_reference = 5", "parameter adc_reference: 5 is outside 0 to 3.6 V"},
      {"switch_off_time = 0.5", "parameter switch_off_time: 0.5 is outside 0 to 0.001 s"},
  };
  const std::string path = ::testing::TempDir() + "plant_parameters_range.txt";
  for (const auto& c : cases) {
    {
      std::ofstream file(path);
      file << "vehicle_mass = 300\n" << c.line << "\n";
    }
    PlantParameters p;
    std::string error;
    EXPECT_FALSE(load_parameter_file(p, path, error)) << c.line;
    EXPECT_EQ(error, path + ":2: " + c.message);
  }
  // The ends of a range are inside it.
  PlantParameters p;
  std::string error;
  for (const char* edge : {"battery_voltage=1000", "ambient_temperature=-200", "rolling_resistance=1", "max_step=0.01",
                           "initial_speed=-1e4"}) {
    EXPECT_TRUE(apply_assignment(p, edge, error)) << error;
  }
  EXPECT_EQ(p.battery_voltage, 1000.0);
  std::remove(path.c_str());
}

TEST(Parameters, DescriptionListsEveryParameterAndReadsBack) {
  const std::string text = describe(PlantParameters{});
  for (const auto& info : parameter_table()) EXPECT_NE(text.find(info.name), std::string::npos);
  const std::string path = ::testing::TempDir() + "plant_parameters_described.txt";
  PlantParameters changed;
  changed.gear_ratio = 7.5;
  {
    std::ofstream file(path);
    // Loading this back requires each line that describe prints, the word of gate_pull included,
    // to be valid input.
    file << describe(changed);
  }
  PlantParameters p;
  std::string error;
  ASSERT_TRUE(load_parameter_file(p, path, error)) << error;
  EXPECT_EQ(p.gear_ratio, 7.5);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace plant
