// The client reads the controller's own texts; the inputs here are produced with
// the controller's formats so a change of either side shows up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console_events.hpp"
#include "status_line.hpp"

using namespace kelvara::console;
using K = ConsoleEvent::Kind;

namespace {

// Builds a status line, line ending included, from raw field values. The widths are minimums, so a
// larger number makes the line longer instead of being cut, and a parser cannot rely on fixed
// columns.
std::string status_text(int32_t f, int32_t q, int32_t fz, int32_t sf, int32_t sq, uint32_t m, uint32_t s, int8_t r,
                        int32_t p, uint32_t t) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "If %5dmA  Iq %6dmA  If_z %5dmA  s_f %5d  s_q %4d FSM0 %1u FSM1 %1u R %1u P %4d t %4d\r\n", f, q, fz,
                sf, sq, m, s, static_cast<uint32_t>(static_cast<int32_t>(r)), p, t);
  return line;
}

// Reduces events to their kinds for comparison. Text events that are empty or hold only spaces are
// dropped, because the controller's messages are surrounded by such lines and the expected lists
// would otherwise have to spell them out.
std::vector<K> kinds(const std::vector<ConsoleEvent>& events) {
  std::vector<K> out;
  for (const auto& e : events)
    if (!(e.kind == K::Text && e.line.find_first_not_of(" ") == std::string::npos)) out.push_back(e.kind);
  return out;
}

}  // namespace

TEST(StatusLine, FieldsComeBackByName) {
  const auto s = parse_status_line(status_text(10010, -100000, 9500, 1568, -160000, 5, 4, 3, 5098, 812));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->field_current_mA, 10010);
  EXPECT_EQ(s->armature_current_mA, -100000);  // wider than its six characters
  EXPECT_EQ(s->field_reference_mA, 9500);
  EXPECT_EQ(s->field_output, 1568);
  EXPECT_EQ(s->armature_output, -160000);
  EXPECT_EQ(s->operating_mode, 5u);
  EXPECT_EQ(s->drive_state, 4u);
  EXPECT_EQ(s->lever, 3);
  EXPECT_EQ(s->armature_reference_mA, 5098);
  EXPECT_EQ(s->timer_count, 812u);
  // The 38 characters end just after "s_", so this pins the order and units of the three currents
  // and leaves the rest of the wording open.
  EXPECT_EQ(describe(*s).substr(0, 38), "If=10010mA Iq=-100000mA If_z=9500mA s_");
  EXPECT_NE(describe(*s).find("FSM0=5(manual) FSM1=4(running forward) R=3(D)"), std::string::npos);
}

// The int8_t -1 is widened to 32 bits with its sign before it is printed as unsigned, giving
// 4294967295. The parser has to turn that back into -1, and a lever value without a name is shown
// as "?".
TEST(StatusLine, NegativeLeverArrivesAsItsUnsignedPattern) {
  const std::string line = status_text(0, 0, 0, 0, 0, 1, 0, -1, 0, 0);
  EXPECT_NE(line.find("R 4294967295"), std::string::npos);
  const auto s = parse_status_line(line);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->lever, -1);
  EXPECT_EQ(lever_name(s->lever), "?");
}

TEST(StatusLine, OtherLinesAreNotStatusLines) {
  const std::string good = status_text(1, 2, 3, 4, 5, 0, 0, 0, 6, 7);
  EXPECT_TRUE(parse_status_line(good));
  // The six characters removed are the four of the last number and the line ending, so the label t
  // remains without a value.
  EXPECT_FALSE(parse_status_line(good.substr(0, good.size() - 6)));  // cut short
  EXPECT_FALSE(parse_status_line("Data mam, zadej prikaz"));
  EXPECT_FALSE(parse_status_line(""));
  std::string broken = good;
  // Only a label changes here; the numbers and the layout stay valid, so the refusal must come
  // from comparing the labels.
  broken.replace(broken.find("Iq"), 2, "Ix");
  EXPECT_FALSE(parse_status_line(broken));
  EXPECT_FALSE(parse_status_line(good.substr(0, good.size() - 2) + " 9"));  // trailing junk
}

// Plays an unlock that ends in a refusal, then a gain that is confirmed, then an unknown command
// that brings the help text.
TEST(ConsoleEvents, RepliesOfACodePairThenAGainThenHelp) {
  ConsoleEventReader reader;
  const std::string stream =
      "\r\nData mam, zadej prikaz\r\n"
      "\r\nManualni rezim povolen Gryfiku!!\r\n"
      "\r\nZadej kod pro vstup do manualniho rezimu\r\n"
      "\r\nData mam, zadej prikaz\r\n"
      "\r\nKp regulatoru proudu kotvy nastavena na  90%\r\n"
      "\r\nData mam, zadej prikaz\r\n"
      "\r\nDraku, neznamy prikaz! Zadej jeden z nasledujicich:\r\n\r\n 0 - proud kotvy\r\n 1 - max buzeni v 100mA\r\n "
      "2 - min buzeni v 100mA\r\n"
      " 3 - Kp\r\n 4 - Ki\r\n 5 - Kp_buzeni\r\n 6 - Ki_buzeni\r\n 7 - Kp_kotva\r\n 8 - Ki_kotva\r\n 9 - vysilani dat v "
      "10ms\r\n 10 - poloha rad paky 0123 => PRND\r\n"
      " 11 - Strida zaznamu buzeni %\r\n 12 - Strida zaznamu kotvy %\r\n 13 - Uroven pribuzeni zaznamu %\r\n\r\n";
  // Fed in uneven pieces, as a serial line delivers it.
  std::vector<ConsoleEvent> events;
  // Seven bytes at a time cut through words and line endings, so the reader must keep an
  // unfinished line between calls. The events of all calls are joined before they are compared.
  for (size_t at = 0; at < stream.size(); at += 7) {
    auto part = reader.feed(stream.substr(at, 7));
    events.insert(events.end(), part.begin(), part.end());
  }
  const auto k = kinds(events);
  const std::vector<K> head{K::DataAccepted, K::CodeAccepted, K::Refused,  K::DataAccepted,
                            K::Confirmation, K::DataAccepted, K::HelpStart};
  // Guarantees that the seven leading kinds can be copied and that at least one more follows, so
  // the HelpEnd checked below is not part of the head.
  ASSERT_GE(k.size(), head.size() + 1);
  // Only the start and the last event are pinned; the kinds reported for the help lines in between
  // are left open.
  EXPECT_EQ(std::vector<K>(k.begin(), k.begin() + head.size()), head);
  EXPECT_EQ(k.back(), K::HelpEnd);
  const auto confirmation =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == K::Confirmation; });
  EXPECT_EQ(confirmation->command, 7);
  EXPECT_EQ(confirmation->value, 90);
}

// Passes single lines without their ending straight to the classifier, one for each command from 0
// to 13. The value is the printed number without its unit or factor: "10*0,1%" gives 10, not 1.
// Commands 12 and 13 begin with the same words and differ only after "pri", so a match on the
// beginning alone would confuse them.
TEST(ConsoleEvents, EveryConfirmationIsRecognisedWithItsNumber) {
  struct Case {
    const char* text;
    uint8_t command;
    int64_t value;
  };
  const Case cases[] = {
      {"Zadany proud kotvy nastaven na -100000mA", 0, -100000},
      {"Zadany proud kotvy nastaven na  392mA", 0, 392},
      {"Maximalni budici proud nastaven na 10000mA", 1, 10000},
      {"Minimalni budici proud nastaven na  100mA", 2, 100},
      {"Kp regulatoru zadane hodnoty buzeni nastavena na  21", 3, 21},
      {"Ki regulatoru zadane hodnoty buzeni nastavena na   5%", 4, 5},
      {"Kp regulatoru proudu buzeni nastavena na  81%", 5, 81},
      {"Ki regulatoru proudu buzeni nastavena na  10*0,1%", 6, 10},
      {"Kp regulatoru proudu kotvy nastavena na 255%", 7, 255},
      {"Ki regulatoru proudu kotvy nastavena na   1*0,1%", 8, 1},
      {"Zmena nastaveni vysilani na  200", 9, 200},
      {"Reverzace = 3", 10, 3},
      {"Zahajen zaznam proudu buzeni pri stride 97%", 11, 97},
      {"Zahajen zaznam proudu kotvy pri stride 100%", 12, 100},
      {"Zahajen zaznam proudu kotvy pri pribuzeni motoru o 33%", 13, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ConsoleEvent e = classify_line(c.text, false);
    // The command and value are compared only for a line recognised as a confirmation; the first
    // one that is not ends the test.
    ASSERT_EQ(e.kind, K::Confirmation);
    EXPECT_EQ(e.command, c.command);
    EXPECT_EQ(e.value, c.value);
  }
  // A confirmation whose ending is wrong is only text.
  EXPECT_EQ(classify_line("Kp regulatoru proudu kotvy nastavena na 255", false).kind, K::Text);
}

TEST(ConsoleEvents, BannerBreakAndRecorderMessages) {
  ConsoleEventReader reader;
  const auto events = reader.feed(
      "\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n"
      "\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n"
      "Cekam na odbuzeni\r\nZaznamenavam data\r\n"
      "Neplatna data, motor nebyl odbuzen na minimum regulatoru\r\n Cas [ms]   Proud kotvy [mA]\r\n");
  // The blank lines around the banner and the break message do not appear here because kinds()
  // drops them.
  EXPECT_EQ(kinds(events), (std::vector<K>{K::Banner, K::BreakTripped, K::RecorderProgress, K::RecorderProgress,
                                           K::RecorderWarning, K::TableHeader}));
  // The header was the last line fed, so the table is still open. The reader keeps this state
  // itself, and it lasts beyond the call that returned the event.
  EXPECT_TRUE(reader.in_table());
}
