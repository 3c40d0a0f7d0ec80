// The board's script files (--script) as Script::load reads and checks them,
// with the drive model's commands, against the firmware image's variables. A
// refused script names its refused lines as "FILE:LINE:COLUMN: why" with the
// line inside the file; an accepted one is scheduled on the board.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "board.hpp"
#include "fuzz_input.hpp"
#include "plant_commands.hpp"
#include "script.hpp"

namespace {

// A board carries the lines of every accepted script: a fresh one now and then
// keeps the fuzzer's memory flat, and after every script with a loop (up to a
// million lines).
constexpr unsigned kScriptsPerBoard = 200;

vb::Board& board(bool fresh) {
  static std::unique_ptr<vb::Board> instance;
  if (!instance || fresh) {
    instance.reset();
    instance = std::make_unique<vb::Board>(KELVARA_ELF);
  }
  return *instance;
}

void check_refusal(const std::string& message, const std::string& path, const std::string& input) {
  std::size_t lines = 1;
  for (char c : input) lines += c == '\n';
  // The first refusal (a later one may quote a word with a line break in it).
  FUZZ_CHECK(message.rfind(path + ":", 0) == 0);
  std::size_t digits = 0;
  const unsigned long number = std::stoul(message.substr(path.size() + 1), &digits);
  FUZZ_CHECK(number >= 1 && number <= lines);
  FUZZ_CHECK(message[path.size() + 1 + digits] == ':');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned loaded = 0;
  vb::Script script(board(loaded >= kScriptsPerBoard));
  if (loaded >= kScriptsPerBoard) loaded = 0;
  plant::add_plant_commands(
      script,
      [](const char* command) -> plant::PlantPortAdapter& {
        throw std::runtime_error(std::string(command) + ": no drive model");
      },
      [] { return true; });
  const std::string& path = fuzz::as_file(data, size, ".vbs");
  try {
    script.load(path);
    const bool loops = fuzz::text(data, size).find("repeat") != std::string::npos;
    loaded = loops ? kScriptsPerBoard : loaded + 1;
  } catch (const std::runtime_error& error) {
    check_refusal(error.what(), path, fuzz::text(data, size));
  }
  return 0;
}
