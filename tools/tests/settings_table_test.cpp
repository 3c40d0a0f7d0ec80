// The client's own record of the controller's settings, and the English it
// shows beside the controller's Czech texts.
#include <gtest/gtest.h>

#include "console_events.hpp"
#include "english.hpp"
#include "settings_table.hpp"

using namespace kelvara::console;

// Pins the values the client assumes before anything has been sent. They have to match the
// firmware's own, since the table shows them as the controller's state.
TEST(SettingsTable, PowerUpValuesAreTheFirmwaresInitialValues) {
  const SettingsTable table;
  const std::pair<const char*, int64_t> expected[] = {
      {"field-max", 10000}, {"field-min", 1000}, {"Kp", 21},       {"Ki", 5},  {"Kp_buzeni", 81}, {"Ki_buzeni", 10},
      {"Kp_kotva", 90},     {"Ki_kotva", 1},     {"period", 1000}, {"ref", 0}, {"lever", 0}};
  for (const auto& [name, value] : expected) {
    // Stops the test at a missing name, because the next line dereferences the pointer.
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->power_up, value) << name;
  }
}

TEST(SettingsTable, SavedTableAppliesItsConfigurationAndAResetForgetsTheSession) {
  SettingsTable table;
  // Settings are addressed by number: 7 is Kp_kotva, 1 field-max, 9 period and 0 the reference, as
  // the commands checked below show.
  table.sent(7, 77);
  table.confirmed(7, 77);
  table.sent(1, 9000);  // set, not confirmed
  table.sent(0, 5098);  // the reference is not a setting to restore
  table.sent(9, 2000);
  std::string error;
  // The table goes out as CSV and comes back as console commands, so writer and reader are checked
  // against each other.
  const auto commands = SettingsTable::commands_from_csv(table.csv(), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(commands.size(), 9u);  // limits, gains, period; not ref or lever
  const auto has = [&](const std::string& c) {
    return std::find(commands.begin(), commands.end(), c) != commands.end();
  };
  // A gain is sent as a bare number, while limits and the period carry their unit. field-max goes
  // out as 9000mA although it was never confirmed, and field-min, never sent, with its power-up
  // value of 1000mA.
  EXPECT_TRUE(has("Kp_kotva 77"));
  EXPECT_TRUE(has("field-max 9000mA"));
  EXPECT_TRUE(has("field-min 1000mA"));
  EXPECT_TRUE(has("period 2000ms"));
  table.reset();
  // After a reset the controller is back at its initial values, so the 77 sent above gives way to
  // 90.
  EXPECT_EQ(table.find("Kp_kotva")->current(), 90);

  SettingsTable::commands_from_csv("name,variable,unit,power_up,set,confirmed\nKp_kotva,Kp_kotva,,90,x7,\n", error);
  EXPECT_EQ(error, "2: 'x7' is not a whole number");
  SettingsTable::commands_from_csv("Kq,Kq,,1,2,3\n", error);
  EXPECT_EQ(error, "1: no setting named 'Kq'");
}

TEST(English, EveryKnownControllerTextHasItsEnglishAndTheHelpsUnitIsCorrected) {
  // Only a fragment of each English text is compared, so the wording around it may change without
  // breaking the test.
  const std::pair<const char*, const char*> lines[] = {
      {"Data mam, zadej prikaz", "data byte received, send the command"},
      {"Zadej kod pro vstup do manualniho rezimu", "manual mode is not in force"},
      {"Neplatna data, motor nebyl odbuzen na minimum regulatoru", "not weakened"},
      {"Ki regulatoru zadane hodnoty buzeni nastavena na   5%", "0.1 %"},
      {"Zmena nastaveni vysilani na   10", "10 x 100 ms = 1000 ms"},
      {"Reverzace = 0", "before this command"},
      {" 9 - vysilani dat v 10ms", "100 ms in manual mode, 50 ms outside"},
      {"Draku, shodili jsme menic break vstupem! ", "break input"},
      {"Nastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0", "both gains of that current loop"},
      {"Draku, shodila nas ochrana 2! ",
       "protection 2 switched both power stages off: armature current sensor at its rail"},
      {"Draku, shodila nas ochrana 10! ", "restarted by its watchdog"},
      {"Ochrana uvolnena, paka 1 s v P", "the trip is released"},
      {"Zaznam odmitnut, motor nestoji", "recording refused: the motor is not found standing"},
  };
  // The last argument of english() selects the unit of the sending period: with true a setting of
  // 10 reads as 10 x 100 ms = 1000 ms, with false, further down, 6 reads as 6 x 50 ms = 300 ms.
  for (const auto& [czech, english_part] : lines) {
    const ConsoleEvent e = classify_line(czech, false);
    EXPECT_NE(english(e, false, true).find(english_part), std::string::npos)
        << czech << ": " << english(e, false, true);
  }
  // The same refusal reads differently when the second argument is true: it is then described as
  // expected, not as a sign that manual mode is not in force.
  const ConsoleEvent refusal = classify_line("Zadej kod pro vstup do manualniho rezimu", false);
  EXPECT_NE(english(refusal, true, false).find("expected"), std::string::npos);
  const ConsoleEvent period = classify_line("Zmena nastaveni vysilani na    6", false);
  EXPECT_NE(english(period, false, false).find("6 x 50 ms = 300 ms"), std::string::npos);
  // An unrecognised line yields an empty string, so there is no English to show beside it.
  EXPECT_EQ(english(classify_line("something else", false), false, false), "");
}
