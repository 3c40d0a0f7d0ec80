// The console client's command language: each line of the input parsed as the
// operator's command in every state of manual mode, checked as a script line,
// and the whole input read as a saved settings table whose commands the client
// then sends.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "command_parser.hpp"
#include "fuzz_input.hpp"
#include "settings_table.hpp"

using namespace kelvara::console;

namespace {

std::size_t word_count(const std::string& line) {
  std::istringstream in(line);
  std::size_t count = 0;
  for (std::string word; in >> word && word[0] != '#';) ++count;
  return count;
}

void check_line(const std::string& line) {
  const std::size_t words = word_count(line);
  for (std::size_t word = 0; word <= words + 1; ++word) FUZZ_CHECK(word_column(line, word) <= line.size() + 1);
  for (ModeBelief mode : {ModeBelief::Locked, ModeBelief::CodeAccepted, ModeBelief::Manual}) {
    const ParsedLine parsed = parse_command(line, mode);
    FUZZ_CHECK((parsed.kind == ParsedLine::Kind::Empty) == (words == 0));
    if (parsed.kind == ParsedLine::Kind::Error) {
      FUZZ_CHECK(!parsed.error.empty());
      FUZZ_CHECK(parsed.error_word <= words);
    }
    if (parsed.kind == ParsedLine::Kind::Wait) FUZZ_CHECK(parsed.wait_seconds >= 0);
  }
  // "" or "COLUMN: why", the column within the line or just past it. A line that
  // loads a settings file would read whatever file the input names (/dev/zero):
  // the file itself is the settings table below.
  if (parse_command(line, ModeBelief::Manual).kind == ParsedLine::Kind::LoadSettings) return;
  const std::string problem = check_command(line);
  if (!problem.empty()) {
    const std::size_t colon = problem.find(": ");
    FUZZ_CHECK(colon != std::string::npos && colon > 0);
    const unsigned long column = std::stoul(problem.substr(0, colon));
    FUZZ_CHECK(column >= 1 && column <= line.size() + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) check_line(line);

  // A settings table gives only commands the client knows, each naming a setting
  // (a value out of range is refused at the value, not as an unknown command).
  std::string error;
  for (const std::string& command : SettingsTable::commands_from_csv(input, error)) {
    const ParsedLine parsed = parse_command(command, ModeBelief::Manual);
    FUZZ_CHECK(parsed.kind == ParsedLine::Kind::Pair ||
               (parsed.kind == ParsedLine::Kind::Error && parsed.error_word != 0));
  }
  return 0;
}
