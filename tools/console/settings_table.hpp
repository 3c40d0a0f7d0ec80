// The controller cannot be asked for its settings, so the client keeps them:
// for every value the console sets, its value after power-up (the firmware's
// initial value), what this session set, and what the controller confirmed.
// A reset (the start-up banner) brings every setting back to its power-up value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::console {

struct Setting {
  std::string name;      // the client's command ("field-max", "Kp_kotva", "period")
  std::string variable;  // the firmware's variable
  std::string unit;      // of the values below ("mA", "ms", "", "lever")
  int64_t power_up = 0;
  std::optional<int64_t> set;        // what this session sent (the stored value)
  std::optional<int64_t> confirmed;  // what the controller's reply showed
  bool configuration = true;         // false: an operating command (reference, lever)

  // The value in force as far as the client knows.
  int64_t current() const { return confirmed ? *confirmed : set ? *set : power_up; }
};

class SettingsTable {
 public:
  SettingsTable();

  const std::vector<Setting>& settings() const { return settings_; }
  Setting* find(const std::string& name);
  const Setting* find(const std::string& name) const;

  // A command byte and its stored value were sent; its confirmation showed
  // `shown` (in the setting's unit).
  void sent(uint8_t command, int64_t stored);
  void confirmed(uint8_t command, int64_t shown);
  void reset();  // the controller restarted

  // The table for the operator, and as CSV (name,variable,unit,power_up,set,confirmed).
  std::string text() const;
  std::string csv() const;
  // Reads a saved CSV; returns the client commands that apply its
  // configuration rows (limits, gains, period), or an error in `error`
  // ("LINE: why").
  static std::vector<std::string> commands_from_csv(const std::string& csv, std::string& error);

 private:
  std::vector<Setting> settings_;
};

// The client command that sets a setting to a value, as the client parses it.
std::string command_for(const Setting& setting, int64_t value);

}  // namespace kelvara::console
