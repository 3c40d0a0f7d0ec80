/*
 * Keeps the client's picture of the controller's settings in a list built from a fixed row table,
 * and turns it into aligned text, into CSV, and from CSV back into client commands. Updates arrive
 * by command number, which serves directly as the list index, while lookups by text accept the
 * client's name or the firmware variable. For one command, sent() has to come before confirmed(),
 * because it clears the old confirmation. Loading a CSV changes no table: it yields command lines
 * for the caller to run.
 */
#include "settings_table.hpp"

#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "byte_scaling.hpp"

namespace kelvara::console {

namespace {

// The controller's console settings with their initial values (its shared
// state), by command number. The period is kept in milliseconds: 20 transmit
// slots of 50 ms after power-up.
struct Row {
  uint8_t command;
  const char* name;
  const char* variable;
  const char* unit;
  int64_t power_up;
  bool configuration;
};
// Row order is part of the logic: sent() and confirmed() index the list with the command number,
// so the row for command n must stand at position n, as period does at 9 and lever at 10.
constexpr Row kRows[] = {
    {wire::kCommandArmatureReference, "ref", "UART_ref_kotva", "mA", 0, false},
    {wire::kCommandFieldMax, "field-max", "buzeni_max_ref", "mA", 10000, true},
    {wire::kCommandFieldMin, "field-min", "buzeni_min", "mA", 1000, true},
    {wire::kCommandKp, "Kp", "Kp", "", 21, true},
    {wire::kCommandKi, "Ki", "Ki", "", 5, true},
    {wire::kCommandKpField, "Kp_buzeni", "Kp_buzeni", "", 81, true},
    {wire::kCommandKiField, "Ki_buzeni", "Ki_buzeni", "", 10, true},
    {wire::kCommandKpArmature, "Kp_kotva", "Kp_kotva", "", 90, true},
    {wire::kCommandKiArmature, "Ki_kotva", "Ki_kotva", "", 1, true},
    {wire::kCommandStatusPeriod, "period", "vysilej", "ms", 20 * kTransmitSlot_ms, true},
    {wire::kCommandLever, "lever", "UART_paka", "lever", 0, false},
};

std::string value_text(const Setting& s, int64_t v) {
  if (s.unit == "lever") return v >= 0 && v < 4 ? std::string(1, "PRND"[v]) : std::to_string(v);
  if (s.unit == "ms" && v == 0) return "off";
  return std::to_string(v) + s.unit;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline yields nothing after a final comma, so the last empty field is added here. The saved
  // row Kp,Kp,,21,, would otherwise count five fields instead of six and be rejected.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

}  // namespace

SettingsTable::SettingsTable() {
  for (const Row& row : kRows)
    settings_.push_back(
        {row.name, row.variable, row.unit, row.power_up, std::nullopt, std::nullopt, row.configuration});
}

Setting* SettingsTable::find(const std::string& name) {
  for (auto& s : settings_)
    if (s.name == name || s.variable == name) return &s;
  return nullptr;
}

const Setting* SettingsTable::find(const std::string& name) const {
  return const_cast<SettingsTable*>(this)->find(name);
}

void SettingsTable::sent(uint8_t command, int64_t stored) {
  if (command < settings_.size()) {
    settings_[command].set = stored;
    // current() prefers a confirmation to a sent value, so after 21 was confirmed and 30 sent, a
    // kept 21 would hide the 30.
    settings_[command].confirmed.reset();
  }
}

void SettingsTable::confirmed(uint8_t command, int64_t shown) {
  if (command < settings_.size()) settings_[command].confirmed = shown;
}

void SettingsTable::reset() {
  for (auto& s : settings_) {
    s.set.reset();
    s.confirmed.reset();
  }
}

std::string SettingsTable::text() const {
  std::ostringstream out;
  out << std::left << std::setw(11) << "setting" << std::setw(16) << "variable" << std::setw(11) << "power-up"
      << std::setw(11) << "set" << std::setw(11) << "confirmed"
      << "in force\n";
  for (const auto& s : settings_) {
    out << std::setw(11) << s.name << std::setw(16) << s.variable << std::setw(11) << value_text(s, s.power_up)
        << std::setw(11) << (s.set ? value_text(s, *s.set) : "-") << std::setw(11)
        << (s.confirmed ? value_text(s, *s.confirmed) : "-") << value_text(s, s.current()) << "\n";
  }
  return out.str();
}

std::string SettingsTable::csv() const {
  std::ostringstream out;
  out << "name,variable,unit,power_up,set,confirmed\n";
  for (const auto& s : settings_) {
    // Numbers go out bare, with the unit in its own column, so that commands_from_csv() can read
    // them back; an unset or unconfirmed value leaves its field empty.
    out << s.name << ',' << s.variable << ',' << (s.unit == "lever" ? "PRND" : s.unit) << ',' << s.power_up << ','
        << (s.set ? std::to_string(*s.set) : "") << ',' << (s.confirmed ? std::to_string(*s.confirmed) : "") << '\n';
  }
  return out.str();
}

std::string command_for(const Setting& s, int64_t value) {
  if (s.unit == "lever") return s.name + " " + std::to_string(value);
  if (s.unit == "ms") return s.name + " " + (value == 0 ? std::string("off") : std::to_string(value) + "ms");
  return s.name + " " + std::to_string(value) + s.unit;
}

// The first bad row discards the commands gathered so far and returns an empty list, with the line
// number in error. error is not cleared on success, so the caller passes it in empty.
std::vector<std::string> SettingsTable::commands_from_csv(const std::string& csv, std::string& error) {
  const SettingsTable known;
  std::vector<std::string> commands;
  std::istringstream in(csv);
  std::string line;
  unsigned number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split_fields(line);
    if (number == 1 && !fields.empty() && fields[0] == "name") continue;  // the header
    if (fields.size() != 6) {
      error = std::to_string(number) + ": expected name,variable,unit,power_up,set,confirmed";
      return {};
    }
    const Setting* setting = known.find(fields[0]);
    if (!setting) {
      error = std::to_string(number) + ": no setting named '" + fields[0] + "'";
      return {};
    }
    if (!setting->configuration) continue;  // the reference and the lever are not settings to restore
    // The value in force when the table was saved: confirmed, else set, else power-up.
    const std::string& chosen = !fields[5].empty() ? fields[5] : !fields[4].empty() ? fields[4] : fields[3];
    char* end = nullptr;
    const long long value = std::strtoll(chosen.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so 10mA leaves end at the m and is
    // refused. An empty field needs its own test, since there end already stands at the
    // terminator.
    if (chosen.empty() || *end != '\0') {
      error = std::to_string(number) + ": '" + chosen + "' is not a whole number";
      return {};
    }
    commands.push_back(command_for(*setting, value));
  }
  return commands;
}

}  // namespace kelvara::console
