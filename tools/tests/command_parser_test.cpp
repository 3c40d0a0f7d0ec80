/*
 * Checks how one typed line becomes either a data and command byte pair, a local action or an
 * error. Lines are parsed together with the believed controller mode, because the same period
 * needs a different byte in another mode. The tables hold one input line per row, and a scoped
 * trace names the row that failed. No session or serial line is involved: only the parsed result
 * is examined.
 */
#include <gtest/gtest.h>

#include "command_parser.hpp"

using namespace kelvara::console;

TEST(CommandParser, NamedCommandsBecomeTheirBytePairs) {
  struct Case {
    const char* line;
    ModeBelief mode;
    uint8_t data, command;
    Answer answer;
  };
  // Names are accepted in either case, and a current without a unit is in mA. "ref -2.5A" picks
  // byte 124, which stores -2746 mA, because 125 would store -1961 mA. "period 1000" gives 20 when
  // locked (50 ms units), while "period 1s" gives 10 in manual mode (100 ms units). CodeAccepted
  // already counts in 100 ms units, so 500 ms is 5. A raw pair gets its expected answer from its
  // bytes: 173 173 is an unlock, and command 200 brings the help text.
  const Case cases[] = {
      {"unlock", ModeBelief::Locked, 173, 173, Answer::Unlock},
      {"ref 0", ModeBelief::Manual, 128, 0, Answer::Confirmation},
      {"ref -100000mA", ModeBelief::Manual, 0, 0, Answer::Confirmation},
      {"REF 100 A", ModeBelief::Manual, 255, 0, Answer::Confirmation},
      {"ref -2.5A", ModeBelief::Manual, 124, 0, Answer::Confirmation},
      {"field-max 10000", ModeBelief::Manual, 100, 1, Answer::Confirmation},
      {"field-min 1.2A", ModeBelief::Manual, 12, 2, Answer::Confirmation},
      {"Kp 21", ModeBelief::Manual, 21, 3, Answer::Confirmation},
      {"ki-weakening 5", ModeBelief::Manual, 5, 4, Answer::Confirmation},
      {"Kp_buzeni 81", ModeBelief::Manual, 81, 5, Answer::Confirmation},
      {"ki-field 10", ModeBelief::Manual, 10, 6, Answer::Confirmation},
      {"kp_kotva 255", ModeBelief::Manual, 255, 7, Answer::Confirmation},
      {"Ki_kotva 0", ModeBelief::Manual, 0, 8, Answer::Confirmation},
      {"lever D", ModeBelief::Manual, 3, 10, Answer::Confirmation},
      {"lever r", ModeBelief::Manual, 1, 10, Answer::Confirmation},
      {"lever 2", ModeBelief::Manual, 2, 10, Answer::Confirmation},
      {"period 1s", ModeBelief::Manual, 10, 9, Answer::Confirmation},
      {"period 1000", ModeBelief::Locked, 20, 9, Answer::Confirmation},
      {"period 500 ms", ModeBelief::CodeAccepted, 5, 9, Answer::Confirmation},
      {"period off", ModeBelief::Manual, 0, 9, Answer::Confirmation},
      {"record field 97.6", ModeBelief::Manual, 249, 11, Answer::Recording},
      {"record armature 100%", ModeBelief::Manual, 255, 12, Answer::Recording},
      {"record weakening 100 out.csv", ModeBelief::Manual, 255, 13, Answer::Recording},
      {"controller-help", ModeBelief::Manual, 0, 14, Answer::Help},
      {"raw 0 9", ModeBelief::Locked, 0, 9, Answer::Confirmation},
      {"raw 0x10 200", ModeBelief::Manual, 16, 200, Answer::Help},
      {"raw 173 173", ModeBelief::Manual, 173, 173, Answer::Unlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine p = parse_command(c.line, c.mode);
    // Stops at the first line that gives no pair, since the byte checks below need one.
    ASSERT_EQ(p.kind, ParsedLine::Kind::Pair) << p.error;
    EXPECT_EQ(p.pair.data, c.data);
    EXPECT_EQ(p.pair.command, c.command);
    EXPECT_EQ(p.pair.answer, c.answer);
  }
  EXPECT_EQ(parse_command("record weakening 100 out.csv", ModeBelief::Manual).pair.csv_path, "out.csv");
}

TEST(CommandParser, SummarySaysWhatWillBeStored) {
  const ParsedLine p = parse_command("ref 0", ModeBelief::Manual);
  EXPECT_NE(p.pair.summary.find("data byte 128"), std::string::npos) << p.pair.summary;
  EXPECT_NE(p.pair.summary.find("stores 392 mA"), std::string::npos) << p.pair.summary;
  // The field duty ends at 98 percent, so 100 is refused, although the same figure is accepted for
  // an armature recording.
  const ParsedLine field = parse_command("record field 100", ModeBelief::Manual);
  EXPECT_EQ(field.kind, ParsedLine::Kind::Error);
  // 50 percent is 800 counts; the nearest byte, 128, stores 803, and the summary shows that stored
  // value instead of the typed one.
  const ParsedLine armature = parse_command("record armature 50", ModeBelief::Manual);
  EXPECT_NE(armature.pair.summary.find("803 counts (printed 50 %)"), std::string::npos) << armature.pair.summary;
}

TEST(CommandParser, BadInputIsRefusedWithAReasonAndSendsNothing) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // The lines are parsed in manual mode, so the longest period is 25500 ms and 30 s is too long. A
  // period of 20 ms is a fifth of a unit and would round to byte 0, which is what "period off"
  // sends; it is refused so that a short period cannot switch the output off.
  const Case cases[] = {
      {"frobnicate 3", "unknown command 'frobnicate'"},
      {"ref 100001", "out of range"},
      {"ref -101A", "out of range"},
      {"ref", "needs a current"},
      {"ref 5 volts", "unexpected 'volts'"},
      {"field-max 30000", "out of range 0 to 10500"},
      {"field-max 10600", "out of range 0 to 10500"},
      {"field-min -100", "out of range"},
      {"Kp 256", "out of range 0 to 255"},
      {"Kp 2.5", "whole number"},
      {"Kp", "needs a value"},
      {"Kp 1 2", "unexpected '2'"},
      {"lever X", "not one of P, R, N, D"},
      {"lever 4", "not one of P, R, N, D"},
      {"period 30s", "out of range"},
      {"period 20", "rounds to 0"},
      {"record speed 10", "not one of field, armature, weakening"},
      {"record field 99", "out of range 0 to 98"},
      {"record field", "needs a kind"},
      {"raw 256 0", "two bytes"},
      {"unlock now", "unexpected 'now'"},
      {"wait soon", "needs a time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine p = parse_command(c.line, ModeBelief::Manual);
    ASSERT_EQ(p.kind, ParsedLine::Kind::Error);
    // Only a part of the message is compared, so the wording around the reason may change.
    EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
    EXPECT_NE(p.error.find("nothing sent"), std::string::npos);
  }
}

TEST(CommandParser, LocalCommandsAndComments) {
  EXPECT_EQ(parse_command("", ModeBelief::Locked).kind, ParsedLine::Kind::Empty);
  EXPECT_EQ(parse_command("   # a comment", ModeBelief::Locked).kind, ParsedLine::Kind::Empty);
  // A comment after a command is cut off before the arguments are counted; otherwise it would be
  // refused as unexpected text.
  EXPECT_EQ(parse_command("Kp 3 # gain", ModeBelief::Manual).pair.data, 3);
  EXPECT_EQ(parse_command("help", ModeBelief::Locked).kind, ParsedLine::Kind::LocalHelp);
  EXPECT_EQ(parse_command("quit", ModeBelief::Locked).kind, ParsedLine::Kind::Quit);
  // A bare number is in seconds here, unlike for "period", where it is in milliseconds.
  EXPECT_DOUBLE_EQ(parse_command("wait 1.5", ModeBelief::Locked).wait_seconds, 1.5);
  EXPECT_DOUBLE_EQ(parse_command("wait 250ms", ModeBelief::Locked).wait_seconds, 0.25);
}
