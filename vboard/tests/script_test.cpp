// The script language: which lines the check accepts and what it says about the
// others (file, line, column, the rule), and the loops' schedule.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board.hpp"
#include "script.hpp"

namespace {

// What the check says about a script ("" when it accepts it).
std::string check(const std::string& text) {
  // A fresh board for each script keeps one case from affecting the next. The board is never run
  // here: an error has to come from loading alone.
  vb::Board board{VBOARD_TEST_IMAGE};
  vb::Script script(board);
  std::istringstream in(text);
  try {
    // The name given here is the one that opens each expected message, as in "t.vbs:1:3:".
    script.load(in, "t.vbs");
  } catch (const std::runtime_error& error) {
    // A script with several faults yields one string with a line for each, which is why some
    // expected texts contain a newline.
    return error.what();
  }
  return "";
}

// Shared by the cases with missing arguments, where it is the whole message after the position,
// and by the one with a surplus word, where it follows the complaint.
constexpr const char* kSensorUsage =
    "usage: sensor-fault CHANNEL|PIN RAW|VOLTSV | CHANNEL offset RAW | CHANNEL release";

TEST(ScriptCheck, FaultCommandsAndLoops) {
  // Each pair is a script and the exact text expected, empty for an accepted one. Columns count
  // from 1: in "0 sensor-fault PA9 100" the command starts at 3 and takes 12 characters, so PA9 is
  // at 16. Missing arguments are reported at the command, a bad or surplus word at itself. Where
  // two faults are expected they come in order of position, so an unclosed block is named before a
  // bad line inside it. In the last case the nested counts multiply to 1000 x 1001 = 1001000
  // lines, just over the limit.
  const std::pair<std::string, std::string> cases[] = {
      {"0 sensor-fault PA3 4095", ""},
      {"0 sensor-fault 6 offset -200", ""},
      {"0 sensor-fault PA4 1.2V", ""},
      {"0 sensor-fault PA5 release", ""},
      {"0 sensor-fault PA3", std::string("t.vbs:1:3: ") + kSensorUsage},
      {"0 sensor-fault PA9 100", "t.vbs:1:16: PA9 is not an analogue input"},
      {"0 sensor-fault PA3 4096", "t.vbs:1:20: ADC reading 4096 is outside 0..4095"},
      {"0 sensor-fault PA3 3.4V", "t.vbs:1:20: voltage 3.4V is outside 0 to 3.3 V"},
      {"0 sensor-fault PA3 offset", std::string("t.vbs:1:3: ") + kSensorUsage},
      {"0 sensor-fault PA3 offset 5000", "t.vbs:1:27: offset 5000 is outside -4095..4095"},
      {"0 sensor-fault PA3 offset 1.2V", "t.vbs:1:27: bad offset '1.2V'"},
      {"0 sensor-fault PA3 release now", std::string("t.vbs:1:28: unexpected 'now'; ") + kSensorUsage},
      {"0 adc-eoc lost", ""},
      {"0 adc-eoc restored ADC2", ""},
      {"0 adc-eoc", "t.vbs:1:3: usage: adc-eoc lost|restored [ADC1|ADC2]"},
      {"0 adc-eoc gone", "t.vbs:1:11: adc-eoc: expected lost or restored, not 'gone'"},
      {"0 adc-eoc lost ADC3", "t.vbs:1:16: adc-eoc: expected ADC1 or ADC2 (or nothing for both), not 'ADC3'"},
      {"0 hang thread", ""},
      {"0 hang handler", ""},
      {"0 hang", "t.vbs:1:3: usage: hang thread|handler"},
      {"0 hang main", "t.vbs:1:8: hang: expected thread or handler, not 'main'"},
      {"0 hang thread now", "t.vbs:1:15: unexpected 'now'; usage: hang thread|handler"},
      // Loops: one command, or a block whose times count from each pass's start.
      {"0 repeat 10 every 10ms set test_mode 1", ""},
      {"1 repeat 3 every 1ms {\n  0 set test_mode 1\n  +0.5ms hang thread\n}\n+0 stop", ""},
      {"0 repeat 2 every 1ms {\n  0 repeat 4 every 0.25ms {\n    0 stop\n  }\n}", ""},
      {"0 repeat 0 every 1ms stop", "t.vbs:1:10: repeat count '0' is not a whole number from 1 to 1000000"},
      {"0 repeat -1 every 1ms stop", "t.vbs:1:10: repeat count '-1' is not a whole number from 1 to 1000000"},
      {"0 repeat 5 each 1ms stop", "t.vbs:1:12: usage: repeat N every PERIOD COMMAND.. | repeat N every PERIOD {"},
      {"0 repeat 5", "t.vbs:1:3: usage: repeat N every PERIOD COMMAND.. | repeat N every PERIOD {"},
      {"0 repeat 5 every 0 stop", "t.vbs:1:18: a repeat's period must be above 0"},
      {"0 repeat 5 every +1ms stop", "t.vbs:1:18: a period has no '+'"},
      {"0 repeat 5 every 1xs stop", "t.vbs:1:18: bad time '1xs'"},
      {"0 repeat 5 every 1ms", "t.vbs:1:21: repeat needs a command, or '{' to open a block of lines"},
      {"0 repeat 5 every 1ms hang sideways", "t.vbs:1:27: hang: expected thread or handler, not 'sideways'"},
      {"0 repeat 5 every 1ms frobnicate", "t.vbs:1:22: unknown command 'frobnicate'"},
      {"0 repeat 5 every 1ms stop {",
       "t.vbs:1:22: '{' follows the period directly\n"
       "t.vbs:1:27: this repeat block has no '}' to close it"},
      {"0 repeat 5 every 1ms {\n  2ms stop\n}",
       "t.vbs:2:7: comes 0.002 s after the start of its pass, not within the period of 0.001 s"},
      {"0 repeat 5 every 1ms {\n  0 hang x\n",
       "t.vbs:1:22: this repeat block has no '}' to close it\n"
       "t.vbs:2:10: hang: expected thread or handler, not 'x'"},
      {"0 stop\n}", "t.vbs:2:1: '}' without a repeat block to close"},
      {"0 repeat 1000 every 1ms {\n  0 repeat 1001 every 0.5us stop\n}",
       "t.vbs:1:10: the loops would schedule more than 1000000 lines"},
  };
  // The whole text is compared, so a change in wording, column or order of the messages fails
  // here.
  for (const auto& [text, error] : cases) EXPECT_EQ(check(text), error) << text;
}

// Runs a script for `seconds` and lists when each `note` line ran, with its word.
std::vector<std::pair<vb::Cycle, std::string>> notes_of(const std::string& text, double seconds) {
  vb::Board board{VBOARD_TEST_IMAGE};
  vb::Script script(board);
  std::vector<std::pair<vb::Cycle, std::string>> notes;
  // Registered before the script is loaded, because loading refuses a command it doesn't know. The
  // arguments don't include the command's own name, so the word is at index 0.
  script.add_command(
      "note", "WORD: noted with its time",
      [&notes](vb::BoardIo& io, const std::vector<std::string>& args) { notes.emplace_back(io.now(), args.at(0)); });
  std::istringstream in(text);
  script.load(in, "notes.vbs");
  // Lines due later than this are not recorded, so the caller has to pass a time that covers the
  // whole script.
  board.run_for(seconds);
  return notes;
}

TEST(ScriptLoop, RunsAsTheLinesItStandsFor) {
  // Two loops whose lines fall on the same cycles: the first loop's lines come
  // first there, as the unrolled lines do in the order they are written.
  const auto looped = notes_of(
      "0.001 repeat 3 every 1ms {\n"
      "  0      note a\n"
      "  0.5ms  note b\n"
      "}\n"
      "0.001 repeat 6 every 0.5ms note c\n"
      "+1ms   note d\n",
      0.01);
  // The +1ms of note d counts from the start of the loop line before it, at 1 ms, not from that
  // loop's end, so d runs at 2 ms. At that cycle the order is a, c, d, as the lines are written.
  const auto unrolled = notes_of(
      "1ms note a\n1.5ms note b\n2ms note a\n2.5ms note b\n3ms note a\n3.5ms note b\n"
      "1ms note c\n1.5ms note c\n2ms note c\n2.5ms note c\n3ms note c\n3.5ms note c\n"
      "2ms note d\n",
      0.01);
  // 3 passes of two notes, 6 single notes and the last one: 6 + 6 + 1 = 13. Without this, two
  // equally short lists would pass as equal.
  ASSERT_EQ(looped.size(), 13u);
  EXPECT_EQ(looped, unrolled);
  // Ties the times to the clock: the first note runs 1 ms after the start, counted in core cycles.
  EXPECT_EQ(looped.front(), std::make_pair(vb::kCoreHz / 1000, std::string("a")));
}

TEST(ScriptLoop, OneLineRunNowRepeatsFromNow) {
  vb::Board board{VBOARD_TEST_IMAGE};
  vb::Script script(board);
  std::vector<vb::Cycle> runs;
  script.add_command("note", "noted",
                     [&runs](vb::BoardIo& io, const std::vector<std::string>&) { runs.push_back(io.now()); });
  board.run_for(0.001);
  // Taken after a first stretch of running, so a loop counted from cycle 0 would not match.
  const vb::Cycle now = board.now();
  script.run_line("repeat 3 every 2ms note");
  // 10 ms is well past the third run at 4 ms, so a fourth one at 6 ms would be seen.
  board.run_for(0.01);
  const vb::Cycle period = vb::kCoreHz / 500;
  // The first pass runs at the current cycle itself, not one period later.
  EXPECT_EQ(runs, (std::vector<vb::Cycle>{now, now + period, now + 2 * period}));
  try {
    script.run_line("repeat 3 every 2ms hang nowhere");
    ADD_FAILURE() << "a bad line is refused before it runs";
  } catch (const std::runtime_error& error) {
    // A single line has no file name or line number, so the message opens with the column alone.
    // It counts within the whole line: "hang" starts at 20 and "nowhere" at 25, although the bad
    // word belongs to the repeated command.
    EXPECT_STREQ(error.what(), "25: hang: expected thread or handler, not 'nowhere'");
  }
}

}  // namespace
