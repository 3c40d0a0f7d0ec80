// One script line checked while the run goes on (the control socket's lines):
// refused with the column of the word at fault, or made ready to run.
#include <gtest/gtest.h>

#include "board.hpp"
#include "script.hpp"
#include "test_image_fixture.hpp"

namespace {

TEST_F(TestImage, ALineIsCheckedAsAScriptLineIsAndRunsWhenAsked) {
  vb::Script script(board);
  struct Refusal {
    const char* line;
    std::size_t column;
    const char* says;
  };
  const Refusal refusals[] = {
      {"", 1, "empty"},
      {"   launch now", 4, "unknown command 'launch'"},
      {"adc PA4 4.5V", 9, "outside 0 to 3.3 V"},
      {"adc PA4", 1, "usage: adc"},  // too few arguments: the command
      {"set no_such_variable 1", 5, "no firmware variable named 'no_such_variable'"},
      {"set test_mode 99999999999", 15, "does not fit test_mode"},
      {"console \"open", 9, "unterminated string"},
      {"break maybe", 7, "expected on/off"},
  };
  for (const Refusal& refusal : refusals) {
    try {
      script.prepare_line(refusal.line);
      ADD_FAILURE() << refusal.line << ": accepted";
    } catch (const vb::ScriptLineError& error) {
      EXPECT_EQ(error.column(), refusal.column) << refusal.line;
      EXPECT_NE(std::string(error.what()).find(refusal.says), std::string::npos)
          << refusal.line << ": " << error.what();
    }
  }
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  const auto run = script.prepare_line("set test_mode 0x7");
  EXPECT_EQ(board.read("test_mode"), 0) << "checking changes nothing";
  run();
  EXPECT_EQ(board.read("test_mode"), 7);
}

}  // namespace
