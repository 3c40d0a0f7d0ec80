/*
 * Turns one typed line into a ParsedLine: a byte pair to send, a local action, or an error with
 * the word it concerns. The line is split into words, the lower-cased first word selects a branch
 * or helper, and helpers for values in engineering units ask the byte_scaling functions for the
 * nearest byte and then run the forward rule to report what will be stored. Nothing is sent from
 * here and no state is kept between lines; the mode is passed in because it changes the unit of
 * the status period. The script check runs the same parser, so both accept the same language.
 */
#include "command_parser.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "byte_scaling.hpp"
#include "settings_table.hpp"
#include "lower_case.hpp"

namespace kelvara::console {

namespace {

// A '#' starts a comment only at the beginning of a word, so "log#1.csv" stays one word.
// word_column follows the same rule and has to change together with this one.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string word;
  while (in >> word) {
    if (word[0] == '#') break;  // the rest of the line is a comment
    words.push_back(word);
  }
  return words;
}

// A decimal number with an optional unit suffix taken from `units`; the unit's
// factor scales the number. The unit may also be the next word.
std::optional<double> quantity(const std::vector<std::string>& words, size_t at, size_t& used,
                               std::initializer_list<std::pair<std::string_view, double>> units,
                               double default_factor) {
  // `used` tells the caller how many words the quantity took, so that it can find leftover words.
  // It is meaningful only when a value is returned: an unknown suffix gives nullopt with `used`
  // already at 1.
  used = 0;
  if (at >= words.size()) return std::nullopt;
  const std::string& word = words[at];
  char* end = nullptr;
  const double number = std::strtod(word.c_str(), &end);
  // No digits at all, "inf", "nan" and numbers too large for a double all end here.
  if (end == word.c_str() || !std::isfinite(number)) return std::nullopt;
  std::string suffix = lower_case(end);
  used = 1;
  // The next word is consumed only if it is a known unit. "5 A" gives used = 2 and 5000, while in
  // "5 x" the x is left for the caller to report.
  if (suffix.empty() && at + 1 < words.size()) {
    const std::string next = lower_case(words[at + 1]);
    for (const auto& [name, factor] : units) {
      if (next == name) {
        suffix = next;
        used = 2;
      }
    }
  }
  if (suffix.empty()) return number * default_factor;
  for (const auto& [name, factor] : units)
    if (suffix == name) return number * factor;
  return std::nullopt;
}

// The tolerance absorbs rounding of the decimal text. Infinity and NaN are not whole, because the
// difference is then NaN and the comparison fails.
bool whole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// `word`: the word of the line the error is about (0 the command name; past
// the last word: something is missing at the end).
ParsedLine error(std::string message, size_t word = 1) {
  ParsedLine p;
  p.kind = ParsedLine::Kind::Error;
  // check_command cuts exactly this ending off again, so the two texts must stay identical.
  p.error = std::move(message) + "; nothing sent";
  p.error_word = word;
  return p;
}

// Fills what all pairs have in common. The recording fields keep their defaults, and
// record_command sets them afterwards.
ParsedLine pair(uint8_t data, uint8_t command, Answer answer, std::string summary, bool needs_manual = true) {
  ParsedLine p;
  p.kind = ParsedLine::Kind::Pair;
  p.pair.data = data;
  p.pair.command = command;
  p.pair.answer = answer;
  p.pair.needs_manual_mode = needs_manual;
  p.pair.summary = std::move(summary);
  return p;
}

// Checks the number of words; on a mismatch `problem` says why and `at` is
// the word it is about.
bool expect_words(const std::vector<std::string>& w, size_t count, std::string& problem, size_t& at) {
  // `count` includes the command name, and `w` must not be empty. For a missing value `at` is one
  // past the last word, which word_column turns into the end of the line; for a surplus it is the
  // first extra word.
  if (w.size() < count) {
    problem = "'" + w[0] + "' needs a value";
    at = w.size();
    return false;
  }
  if (w.size() > count) {
    problem = "unexpected '" + w[count] + "' after '" + w[0] + "'";
    at = count;
    return false;
  }
  return true;
}

// Serves the armature reference and both field limits. The summary gives the wanted and the stored
// current, since the two usually differ by the step of the byte.
ParsedLine current_command(const std::vector<std::string>& w, Command command) {
  size_t used = 0;
  const auto mA = quantity(w, 1, used, {{"ma", 1.0}, {"a", 1000.0}}, 1.0);
  if (!mA) return error("'" + w[0] + "' needs a current such as 5000, 5000mA or 5A");
  // quantity never counts more words than there are, so a mismatch means that w[1 + used] exists.
  if (1 + used != w.size()) return error("unexpected '" + w[1 + used] + "'", 1 + used);
  const int64_t wanted = std::llround(*mA);
  std::ostringstream summary;
  if (command == Command::ArmatureReference) {
    // For "ref 5A" the wanted value is 5000 mA; byte 133 would store 4313 and byte 134 stores
    // 5098, so 134 is chosen.
    const auto a = nearest_armature_reference_byte(wanted);
    if (!a)
      return error("armature reference " + std::to_string(wanted) + " mA is out of range " +
                   std::to_string(kArmatureReferenceMin_mA) + " to " + std::to_string(kArmatureReferenceMax_mA) +
                   " mA");
    summary << "armature reference " << wanted << " mA: data byte " << unsigned(*a) << ", the controller stores "
            << armature_reference_mA(*a) << " mA";
    return pair(*a, 0, Answer::Confirmation, summary.str());
  }
  // Any command other than FieldMax is treated as the minimum from here on, so a further current
  // command needs its own branch above.
  const bool max = command == Command::FieldMax;
  // With 100 mA steps "field-max 1.25A" lies midway between bytes 12 and 13, and the lower one is
  // taken: 1200 mA is stored.
  const auto a = nearest_field_limit_byte(wanted);
  if (!a)
    return error(std::string(max ? "field maximum " : "field minimum ") + std::to_string(wanted) +
                 " mA is out of range 0 to " + std::to_string(kFieldLimitMax_mA) + " mA");
  summary << (max ? "field maximum " : "field minimum ") << wanted << " mA: data byte " << unsigned(*a)
          << ", the controller stores " << field_limit_mA(*a) << " mA";
  return pair(*a, static_cast<uint8_t>(command), Answer::Confirmation, summary.str());
}

// One gain and its two spellings. parse_command lower-cases firmware_name before comparing but
// takes alias as it stands, so an alias must be written in lower case or it can never match.
struct GainName {
  std::string_view firmware_name;
  std::string_view alias;
  Command command;
  std::string_view meaning;
};

// Both the dispatch in parse_command and the list in command_names walk this table, so a new row
// is recognised and completed without further edits there.
constexpr GainName kGains[] = {
    {"Kp", "kp-weakening", Command::Kp, "Kp of the field-weakening regulator"},
    {"Ki", "ki-weakening", Command::Ki, "Ki of the field-weakening regulator"},
    {"Kp_buzeni", "kp-field", Command::KpField, "Kp of the field current regulator"},
    {"Ki_buzeni", "ki-field", Command::KiField, "Ki of the field current regulator"},
    {"Kp_kotva", "kp-armature", Command::KpArmature, "Kp of the armature current regulator"},
    {"Ki_kotva", "ki-armature", Command::KiArmature, "Ki of the armature current regulator"},
};

// Gains have no unit and no scaling: the typed number is the data byte. It is read as a
// floating-point number, so "12.0" and "1e2" are accepted as 12 and 100, while "12.5" and "12x"
// are refused.
ParsedLine gain_command(const std::vector<std::string>& w, const GainName& gain) {
  std::string problem;
  size_t at = 0;
  if (!expect_words(w, 2, problem, at)) return error(problem, at);
  char* end = nullptr;
  const double v = std::strtod(w[1].c_str(), &end);
  if (end == w[1].c_str() || *end != '\0' || !whole(v))
    return error(std::string(gain.firmware_name) + " needs a whole number 0 to 255, not '" + w[1] + "'");
  // This has to precede the cast, because converting a double outside the range of uint8_t is
  // undefined.
  if (v < 0 || v > 255) return error(std::string(gain.meaning) + " " + w[1] + " is out of range 0 to 255");
  const auto a = static_cast<uint8_t>(v);
  return pair(a, static_cast<uint8_t>(gain.command), Answer::Confirmation,
              std::string(gain.meaning) + ": data byte " + std::to_string(a) + ", stored unchanged");
}

// The index of the letter in "PRND" is the data byte: P 0, R 1, N 2, D 3. The order of that string
// is therefore part of the protocol, and "n" and "2" both send 2.
ParsedLine lever_command(const std::vector<std::string>& w) {
  std::string problem;
  size_t at = 0;
  if (!expect_words(w, 2, problem, at)) return error(problem, at);
  static constexpr std::string_view positions = "PRND";
  const std::string v = lower_case(w[1]);
  size_t position = std::string_view::npos;
  // Only a single character can be a position, so "10" or "park" falls through to the error.
  if (v.size() == 1) {
    position = positions.find(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))));
    if (position == std::string_view::npos && v[0] >= '0' && v[0] <= '3') position = static_cast<size_t>(v[0] - '0');
  }
  if (position == std::string_view::npos)
    return error("lever position '" + w[1] + "' is not one of P, R, N, D (or 0 to 3)");
  return pair(static_cast<uint8_t>(position), 10, Answer::Confirmation,
              std::string("lever ") + positions[position] + ": data byte " + std::to_string(position));
}

ParsedLine period_command(const std::vector<std::string>& w, ModeBelief mode) {
  // CodeAccepted counts as manual here, so the 100 ms unit applies as soon as the code has been
  // accepted.
  const bool manual = mode != ModeBelief::Locked;
  std::string problem;
  size_t at = 0;
  // A third word is let through because the unit may stand apart, as in "2 s". Whether it really
  // is a unit is settled below by comparing `used` with the word count.
  if (!expect_words(w, w.size() >= 3 ? 3 : 2, problem, at)) return error(problem, at);
  int64_t wanted_ms = 0;
  // "off" leaves wanted_ms at 0, for which the search returns byte 0. A typed 0 takes the same
  // path.
  if (lower_case(w[1]) == "off") {
    if (w.size() != 2) return error("unexpected '" + w[2] + "'", 2);
  } else {
    size_t used = 0;
    const auto ms = quantity(w, 1, used, {{"ms", 1.0}, {"s", 1000.0}}, 1.0);
    if (!ms || 1 + used != w.size()) return error("'" + w[0] + "' needs a period such as 1000, 1000ms, 2s or off");
    wanted_ms = std::llround(*ms);
  }
  const auto a = nearest_status_period_byte(wanted_ms, manual);
  const char* unit = manual ? "100 ms in manual mode" : "50 ms outside manual mode";
  if (!a)
    return error("status period " + std::to_string(wanted_ms) + " ms is out of range 0 to " +
                 std::to_string(status_period_ms(255, manual)) + " ms (steps of " + unit + ")");
  // Keeps a short period from silently turning the line off. In manual mode 50 ms is equally far
  // from 0 and 100, the tie goes to byte 0 and the request is refused; outside manual mode the
  // same 50 ms is byte 1 and passes.
  if (wanted_ms != 0 && *a == 0)
    return error("status period " + std::to_string(wanted_ms) +
                 " ms rounds to 0, which switches the status line off; use 'off' for that");
  std::ostringstream summary;
  summary << "status period " << wanted_ms << " ms: data byte " << unsigned(*a) << " (steps of " << unit << "), ";
  if (*a == 0) summary << "the status line goes off";
  else summary << "a status line every " << status_period_ms(*a, manual) << " ms";
  // The last argument is false because the period can also be set outside manual mode.
  return pair(*a, 9, Answer::Confirmation, summary.str(), false);
}

// Each kind has its own command, range and forward rule. The kind is examined only after the
// percentage has been read, so with both wrong the percentage is reported.
ParsedLine record_command(const std::vector<std::string>& w) {
  if (w.size() < 3 || w.size() > 4)
    return error(
        "'record' needs a kind (field, armature, weakening), a percentage and "
        "optionally a CSV file");
  const std::string kind = lower_case(w[1]);
  size_t used = 0;
  const auto percent = quantity(w, 2, used, {{"%", 1.0}}, 1.0);
  if (!percent) return error("'" + w[2] + "' is not a percentage", 2);
  std::ostringstream summary;
  ParsedLine p;
  if (kind == "field") {
    const auto a = nearest_field_step_byte(*percent);
    // The 98 is written out here and in client_help, while the check derives its limit from
    // kFieldStepDutyLimitCounts; a new limit has to be carried into both texts.
    if (!a) return error("field step duty " + w[2] + " is out of range 0 to 98 %", 2);
    const int32_t counts = field_step_duty_counts(*a);
    summary << "field current step response at duty " << *percent << " %: data byte " << unsigned(*a) << ", duty "
            << counts << " counts (printed " << duty_percent_printed(counts) << " %)";
    p = pair(*a, 11, Answer::Recording, summary.str());
    p.pair.recording = RecordingKind::Field;
    // Taken from the counts the controller will store, not from the typed percentage, so it
    // includes truncation and the duty limit.
    p.pair.step_duty = static_cast<double>(counts) / kPwmPeriodCounts;
  } else if (kind == "armature") {
    const auto a = nearest_armature_step_byte(*percent);
    if (!a) return error("armature step duty " + w[2] + " is out of range 0 to 100 %", 2);
    const int32_t counts = armature_step_duty_counts(*a);
    summary << "armature current step response at duty " << *percent << " %: data byte " << unsigned(*a) << ", duty "
            << counts << " counts (printed " << duty_percent_printed(counts) << " %)";
    p = pair(*a, 12, Answer::Recording, summary.str());
    p.pair.recording = RecordingKind::Armature;
    p.pair.step_duty = static_cast<double>(counts) / kPwmPeriodCounts;
  } else if (kind == "weakening") {
    const auto a = nearest_weakening_boost_byte(*percent);
    if (!a) return error("field boost " + w[2] + " is out of range 0 to 100 %", 2);
    summary << "armature current response to a field boost of " << *percent << " %: data byte " << unsigned(*a)
            << ", boost " << weakening_boost_percent(*a) << " %";
    p = pair(*a, 13, Answer::Recording, summary.str());
    // A boost is not a step duty, so step_duty stays 0 for this kind.
    p.pair.recording = RecordingKind::Weakening;
  } else {
    return error("recording '" + w[1] + "' is not one of field, armature, weakening");
  }
  if (w.size() == 4) p.pair.csv_path = w[3];
  return p;
}

// Base 0 lets the prefix choose the notation: "173" and "0xAD" are the same byte, and "010" is
// octal 8. Numbers too large for a long come back as its extreme values and fail the range check.
std::optional<uint8_t> byte_value(const std::string& word) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  if (end == word.c_str() || *end != '\0' || v < 0 || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

}  // namespace

// Only the command name is lower-cased here; the words in `w` keep their case, which file paths
// and quoted error texts rely on. A blank or comment line gives Kind::Empty, not an error. Names
// are compared whole, so abbreviations are unknown commands.
ParsedLine parse_command(std::string_view line, ModeBelief mode) {
  const auto w = split_words(line);
  if (w.empty()) return {};
  const std::string name = lower_case(w[0]);
  std::string problem;
  size_t at = 0;

  if (name == "unlock") {
    if (!expect_words(w, 1, problem, at)) return error(problem, at);
    return pair(kUnlockCode, kUnlockCode, Answer::Unlock, "manual-mode code: data byte 173, command byte 173", false);
  }
  if (name == "ref" || name == "reference" || name == "armature-ref")
    return current_command(w, Command::ArmatureReference);
  if (name == "field-max") return current_command(w, Command::FieldMax);
  if (name == "field-min") return current_command(w, Command::FieldMin);
  for (const auto& gain : kGains)
    if (name == lower_case(gain.firmware_name) || name == gain.alias) return gain_command(w, gain);
  if (name == "lever") return lever_command(w);
  if (name == "period" || name == "status-period") return period_command(w, mode);
  if (name == "record") return record_command(w);
  if (name == "controller-help") {
    if (!expect_words(w, 1, problem, at)) return error(problem, at);
    return pair(0, static_cast<uint8_t>(Command::Help), Answer::Help, "the controller's help text: command byte 14");
  }
  if (name == "raw") {
    // With too few words the error points at the end of the line, with too many at the first extra
    // word.
    if (w.size() != 3) return error("'raw' needs a data byte and a command byte", w.size() < 3 ? w.size() : 3);
    const auto data = byte_value(w[1]);
    const auto command = byte_value(w[2]);
    if (!data || !command) return error("'raw' takes two bytes 0 to 255", data ? 2 : 1);
    Answer answer = Answer::Confirmation;
    // The unlock pair must be tested first: its command byte 173 is above the help command 14 and
    // would otherwise be taken as a request for help.
    if (*data == kUnlockCode && *command == kUnlockCode) answer = Answer::Unlock;
    else if (*command >= wire::kCommandRecordField && *command <= wire::kCommandRecordWeakening)
      answer = Answer::Recording;
    else if (*command >= wire::kCommandHelp) answer = Answer::Help;
    // A raw pair follows the same mode rule as the named commands: only the status period and the
    // unlock pair do without manual mode.
    return pair(*data, *command, answer,
                "raw pair: data byte " + std::to_string(*data) + ", command byte " + std::to_string(*command),
                *command != wire::kCommandStatusPeriod && !(*data == kUnlockCode && *command == kUnlockCode));
  }
  if (name == "help" || name == "?") {
    ParsedLine p;
    p.kind = ParsedLine::Kind::LocalHelp;
    return p;
  }
  if (name == "wait") {
    size_t used = 0;
    // A bare number means seconds here, unlike in the period command. "wait 2" becomes 2000 ms and
    // then 2.0 s, "wait 500ms" becomes 0.5 s.
    const auto ms = quantity(w, 1, used, {{"ms", 1.0}, {"s", 1000.0}}, 1000.0);
    if (!ms || *ms < 0 || 1 + used != w.size()) return error("'wait' needs a time such as 2, 2s or 500ms");
    ParsedLine p;
    p.kind = ParsedLine::Kind::Wait;
    p.wait_seconds = *ms / 1000.0;
    return p;
  }
  if (name == "settings") {
    ParsedLine p;
    if (w.size() == 1) {
      p.kind = ParsedLine::Kind::ShowSettings;
      return p;
    }
    const std::string what = lower_case(w[1]);
    if ((what == "--csv" || what == "load") && w.size() == 3) {
      p.kind = what == "load" ? ParsedLine::Kind::LoadSettings : ParsedLine::Kind::SaveSettings;
      p.path = w[2];
      return p;
    }
    // The complete forms have returned above, so these checks only choose the message. Word 2 of a
    // two-word line is its end, where the file name is missing.
    if ((what == "--csv" || what == "load") && w.size() < 3) return error("'settings " + w[1] + "' needs a file", 2);
    if (w.size() > 3) return error("unexpected '" + w[3] + "'", 3);
    return error("'settings' takes nothing, --csv FILE or load FILE, not '" + w[1] + "'", 1);
  }
  if (name == "status") {
    if (!expect_words(w, 1, problem, at)) return error(problem, at);
    ParsedLine p;
    p.kind = ParsedLine::Kind::ShowStatus;
    return p;
  }
  if (name == "quit" || name == "exit") {
    ParsedLine p;
    p.kind = ParsedLine::Kind::Quit;
    return p;
  }
  return error("unknown command '" + w[0] + "' (type help for the list)", 0);
}

// Skips blanks, then a word, until word `word` starts. In "ref  5x" word 1 is at column 6. The end
// of the line or a comment stops the walk early, so an index past the last word is valid and the
// loop always ends.
size_t word_column(std::string_view line, size_t word) {
  size_t i = 0;
  for (size_t n = 0;; ++n) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] == '#' || n == word) return i + 1;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  }
}

// The mode at the time a script line runs is not known beforehand, so a line is refused only if it
// fails in both states. The message then comes from the manual-mode attempt.
std::string check_command(std::string_view line) {
  const ParsedLine manual = parse_command(line, ModeBelief::Manual);
  if (manual.kind == ParsedLine::Kind::LoadSettings) {
    std::string problem;
    // The file is read now so that a bad one is found before the script starts. The commands are
    // dropped; only `problem` matters, and word 2 is the file name.
    load_settings_file(manual.path, problem);
    return problem.empty() ? "" : std::to_string(word_column(line, 2)) + ": " + problem;
  }
  if (manual.kind != ParsedLine::Kind::Error) return "";
  // Period limits differ by mode: "period 50ms" fails in manual mode but is one step outside it,
  // so the second attempt lets it pass.
  const ParsedLine locked = parse_command(line, ModeBelief::Locked);
  if (locked.kind != ParsedLine::Kind::Error) return "";
  std::string message = manual.error;
  // Nothing is being sent during a check, so the ending added by error() is removed.
  const std::string tail = "; nothing sent";
  if (message.size() > tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
    message.resize(message.size() - tail.size());
  return std::to_string(word_column(line, manual.error_word)) + ": " + message;
}

// `error` is written only on failure and never cleared, so the caller must pass an empty string
// and look at it before using the returned commands.
std::vector<std::string> load_settings_file(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read settings file " + path;
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string problem;
  auto commands = SettingsTable::commands_from_csv(text.str(), problem);
  if (!problem.empty()) error = path + ":" + problem;
  return commands;
}

// The ranges and steps in this text are literals, so they must be edited by hand when the protocol
// constants change.
std::string client_help() {
  return "Commands (values in engineering units; the client picks the data byte):\n"
         "  unlock                      send the manual-mode code (173, 173)\n"
         "  ref CURRENT                 armature reference, -100000..100000 mA (5000, 5000mA, 5A)\n"
         "  field-max CURRENT           maximum field current, 0..10500 mA in 100 mA steps\n"
         "  field-min CURRENT           minimum field current, 0..10500 mA in 100 mA steps\n"
         "  Kp|Ki N                     field-weakening regulator gains (kp-weakening, ki-weakening)\n"
         "  Kp_buzeni|Ki_buzeni N       field current regulator gains (kp-field, ki-field)\n"
         "  Kp_kotva|Ki_kotva N         armature current regulator gains (kp-armature, ki-armature)\n"
         "  lever P|R|N|D               gear-lever position of manual mode\n"
         "  period TIME|off             status-line period (1000, 1000ms, 2s); 100-ms steps in\n"
         "                              manual mode, 50-ms steps outside it\n"
         "  record field PERCENT [CSV]      field current step response, duty 0..98 %\n"
         "  record armature PERCENT [CSV]   armature current step response, duty 0..100 %\n"
         "  record weakening PERCENT [CSV]  armature current when the field minimum is raised\n"
         "  controller-help             ask the controller for its help text\n"
         "  raw DATA COMMAND            send any byte pair as it is\n"
         "  status                      show the last status line by field, and its age\n"
         "  settings                    what the client knows of the settings: power-up value,\n"
         "                              set in this session, confirmed by the controller\n"
         "  settings --csv FILE         save that table\n"
         "  settings load FILE          apply a saved table's limits, gains and period (unlocks\n"
         "                              first when needed)\n"
         "  wait TIME                   pause (scripts): 2, 2s, 500ms\n"
         "  help                        this text\n"
         "  quit                        leave\n";
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Names outside kGains are entered by hand and must follow the branches of
// parse_command.
const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"unlock",          "ref", "field-max", "field-min", "lever", "period", "record",
                                 "controller-help", "raw", "status",    "settings",  "wait",  "help",   "quit"};
    for (const auto& gain : kGains) {
      all.emplace_back(gain.firmware_name);
      all.emplace_back(gain.alias);
    }
    return all;
  }();
  return names;
}

}  // namespace kelvara::console
