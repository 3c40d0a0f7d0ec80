// The console client's command language: one line names a controller command
// and its value in engineering units; the parser checks it and picks the data
// byte, or says why nothing can be sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console_events.hpp"

namespace kelvara::console {

// What the client believes about the controller's manual mode, from the
// replies it has seen. It decides the unit of the status-line period.
enum class ModeBelief : uint8_t { Locked, CodeAccepted, Manual };

// How the controller answers a pair, so the client knows when it is done.
enum class Answer : uint8_t {
  Unlock,        // code message, then the refusal or the help text
  Confirmation,  // one confirmation line of the command
  Recording,     // start message, then the whole table
  Help,          // the help text
};

struct PairRequest {
  uint8_t data = 0;
  uint8_t command = 0;
  Answer answer = Answer::Confirmation;
  bool needs_manual_mode = true;
  std::string summary;                             // what is sent and what the controller will store
  std::string csv_path;                            // recordings: where the table goes ("" = default name)
  RecordingKind recording = RecordingKind::Field;  // recordings: which one
  double step_duty = 0;                            // field and armature recordings: the step's duty, 0..1
};

struct ParsedLine {
  enum class Kind : uint8_t {
    Empty,
    Pair,
    LocalHelp,
    Wait,
    ShowStatus,
    ShowSettings,
    SaveSettings,
    LoadSettings,
    Quit,
    Error
  };
  Kind kind = Kind::Empty;
  PairRequest pair;
  double wait_seconds = 0;
  std::string path;       // SaveSettings, LoadSettings
  std::string error;      // Kind::Error: why nothing is sent
  size_t error_word = 0;  // Kind::Error: the word it is about (0 the command)
};

ParsedLine parse_command(std::string_view line, ModeBelief mode);

// 1-based column of word `word` of a line (past the last word: the end).
size_t word_column(std::string_view line, size_t word);

// Checks a script line before anything is sent, for either state of manual
// mode: "" when it can run, otherwise "COLUMN: why".
std::string check_command(std::string_view line);

// The client commands that apply a saved settings table (SettingsTable::csv);
// `error` says why it cannot be used ("" when it can).
std::vector<std::string> load_settings_file(const std::string& path, std::string& error);

// The client's own help text.
std::string client_help();

// Every command name, for completion.
const std::vector<std::string>& command_names();

}  // namespace kelvara::console
