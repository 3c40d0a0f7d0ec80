#include <gtest/gtest.h>

#include <string>

#include "command_parser.hpp"
#include "console_events.hpp"
#include "pair_session.hpp"

using namespace kelvara::console;
using State = PairSession::State;

namespace {

// Drives a session with controller text and collects the bytes it sends.
struct Exchange {
  PairSession session{SessionTimeouts{1.0, 20.0}};
  ConsoleEventReader reader;
  std::string sent;
  double now = 0;

  void start(const char* command, ModeBelief mode = ModeBelief::Manual) {
    const ParsedLine p = parse_command(command, mode);
    ASSERT_EQ(p.kind, ParsedLine::Kind::Pair);
    session.start(p.pair, now);
    drain();
  }
  void reply(const std::string& text) {
    for (const auto& e : reader.feed(text)) session.on_event(e, now);
    drain();
  }
  void tick(double t) {
    now = t;
    session.on_time(now);
    drain();
  }
  void drain() {
    while (auto b = session.take_byte()) sent.push_back(static_cast<char>(*b));
  }
};

const std::string kData = "\r\nData mam, zadej prikaz\r\n";
const std::string kRefused = "\r\nZadej kod pro vstup do manualniho rezimu\r\n";
const std::string kCode = "\r\nManualni rezim povolen Gryfiku!!\r\n";

}  // namespace

TEST(PairSession, CommandByteFollowsOnlyAfterTheControllerHoldsTheDataByte) {
  Exchange x;
  x.start("Kp_kotva 90");
  EXPECT_EQ(x.sent, std::string(1, char(90)));
  EXPECT_EQ(x.session.state(), State::AwaitDataAccepted);
  x.reply(kData);
  EXPECT_EQ(x.sent, std::string("\x5a\x07", 2));
  EXPECT_EQ(x.session.state(), State::AwaitAnswer);
  x.reply("\r\nKp regulatoru proudu kotvy nastavena na  90%\r\n");
  EXPECT_EQ(x.session.state(), State::Done);
  EXPECT_EQ(x.session.confirmed_value(), 90);
}

TEST(PairSession, UnlockOutsideManualModeEndsWithTheRefusalAndExpectsManualMode) {
  Exchange x;
  x.start("unlock", ModeBelief::Locked);
  x.reply(kData + kCode + kRefused);
  EXPECT_EQ(x.sent, "\xad\xad");
  EXPECT_EQ(x.session.state(), State::Done);
  EXPECT_EQ(x.session.mode(), ModeBelief::CodeAccepted);
}

TEST(PairSession, ARefusalMeansManualModeIsNotInForce) {
  Exchange x;
  x.start("ref 5000", ModeBelief::CodeAccepted);
  x.reply(kData + kRefused);
  EXPECT_EQ(x.session.state(), State::Failed);
  EXPECT_NE(x.session.failure().find("manual mode is not in force"), std::string::npos);
  EXPECT_EQ(x.session.mode(), ModeBelief::Locked);
}

TEST(PairSession, StrayDataByteIsCompletedThenTheDataByteIsResent) {
  // The controller already held a data byte: ours is taken as its command
  // byte (here 134, beyond 13, so the help text comes).
  Exchange x;
  x.start("ref 5000");
  const char data = x.sent[0];
  x.reply("\r\nDraku, neznamy prikaz! Zadej jeden z nasledujicich:\r\n");
  EXPECT_EQ(x.session.state(), State::Resync);
  EXPECT_EQ(x.sent.size(), 1u);
  x.reply(" 13 - Uroven pribuzeni zaznamu %\r\n\r\n");
  EXPECT_EQ(x.sent, (std::string{data, data}));
  x.reply(kData);
  x.reply("\r\nZadany proud kotvy nastaven na 5098mA\r\n");
  EXPECT_EQ(x.session.state(), State::Done);
  EXPECT_EQ(x.sent, (std::string{data, data, char(0)}));
  EXPECT_FALSE(x.session.remark().empty());
}

TEST(PairSession, RecordingIsDoneWhenItsTableHasArrived) {
  Exchange x;
  x.start("record weakening 33");
  x.reply(kData + "\r\nZahajen zaznam proudu kotvy pri pribuzeni motoru o 33%\r\n");
  EXPECT_EQ(x.session.state(), State::AwaitAnswer);
  x.now = 15.0;  // beyond the reply time-out, within the recording's
  x.session.on_time(x.now);
  x.reply("\r\n Cas [ms]   Proud kotvy [mA]\r\n");
  for (int i = 0; i < 999; ++i) x.reply("  " + std::to_string(i) + "     7\r\n");
  EXPECT_EQ(x.session.state(), State::AwaitAnswer);
  x.reply("  999     7\r\n\r\n\r\n");
  EXPECT_EQ(x.session.state(), State::Done);
  EXPECT_EQ(x.session.confirmed_value(), 33);
}

// A field or armature recording refused by the controller (the motor not found
// standing) fails at once instead of waiting for a table that never comes.
TEST(PairSession, ARefusedRecordingFailsAtOnce) {
  Exchange x;
  x.start("record field 50");
  x.reply(kData + "\r\nZahajen zaznam proudu buzeni pri stride 50%\r\n");
  EXPECT_EQ(x.session.state(), State::AwaitAnswer);
  x.reply("\r\nZaznam odmitnut, motor nestoji\r\n");
  EXPECT_EQ(x.session.state(), State::Failed);
  EXPECT_NE(x.session.failure().find("not found standing"), std::string::npos) << x.session.failure();
}

TEST(PairSession, SilenceFailsAfterTheTimeoutAndStatusLinesDoNotCount) {
  Exchange x;
  x.start("lever D");
  x.reply("If     0mA  Iq      0mA  If_z     0mA  s_f     0  s_q    0 FSM0 5 FSM1 0 R 0 P  392 t    0\r\n");
  x.now = 0.9;
  x.session.on_time(x.now);
  EXPECT_EQ(x.session.state(), State::AwaitDataAccepted);
  x.now = 1.1;
  x.session.on_time(x.now);
  EXPECT_EQ(x.session.state(), State::Failed);
  EXPECT_NE(x.session.failure().find("Data mam"), std::string::npos);
}

TEST(PairSession, ModeBeliefFollowsStatusLinesAndResets) {
  Exchange x;
  EXPECT_EQ(x.session.mode(), ModeBelief::Locked);
  x.reply("If     0mA  Iq      0mA  If_z     0mA  s_f     0  s_q    0 FSM0 5 FSM1 0 R 0 P  392 t    0\r\n");
  EXPECT_EQ(x.session.mode(), ModeBelief::Manual);
  x.reply("\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n");
  EXPECT_EQ(x.session.mode(), ModeBelief::Locked);
}

TEST(PairSession, ResetBeforeTheDataByteIsHeldWaitsForItThenSendsItAgain) {
  const std::string banner = "\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n";
  // The byte waited in the receiver while the controller started: no resend.
  Exchange waited;
  waited.start("lever N");
  waited.now = 0.8;
  waited.reply(banner);
  waited.tick(1.5);  // past the first deadline, within the one the banner set
  waited.reply(kData);
  EXPECT_EQ(waited.sent, std::string("\x02\x0a", 2));
  // The byte was lost in the reset: sent once more after a quiet reply time.
  Exchange lost;
  lost.start("lever N");
  lost.reply(banner);
  lost.tick(1.1);
  EXPECT_EQ(lost.sent, std::string("\x02\x02", 2));
  EXPECT_FALSE(lost.session.remark().empty());
  lost.reply(kData);
  lost.reply(banner);  // a reset while the answer is due fails the command
  EXPECT_EQ(lost.session.state(), State::Failed);
}
