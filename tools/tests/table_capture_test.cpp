/*
 * Replays printed recorder tables as console text and checks the table that is captured from them.
 * table_text builds a printout, the tests vary or damage it, and capture sends it through
 * ConsoleEventReader, whose events TableCapture gathers into a RecorderTable. A complete table has
 * 1000 rows with indices 0 to 999; one that falls short is still handed over, with defect() naming
 * the first thing wrong.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "console_events.hpp"
#include "table_capture.hpp"

using namespace kelvara::console;

namespace {

// A recorder's printout: header, the rows in "%5u %5d\r\n", the trailer.
std::string table_text(const char* header, int rows, int (*value)(int)) {
  std::string text = header;
  char line[64];
  for (int i = 0; i < rows; ++i) {
    // The widths are minimums: -600230 takes seven characters and pushes the line end out, so rows
    // cannot be read at fixed positions. The longest possible row still fits the 64 bytes.
    std::snprintf(line, sizeof(line), "%5u %5d\r\n", static_cast<unsigned>(i), value(i));
    text += line;
  }
  return text + "\r\n\r\n";
}

std::optional<RecorderTable> capture(const std::string& text) {
  // Reader and capture are new for each call, so no half-read line or open table carries over from
  // one text to the next.
  ConsoleEventReader reader;
  TableCapture capture;
  std::optional<RecorderTable> table;
  // A later table replaces an earlier one, and the result stays empty if no table was handed over;
  // callers must check before they dereference it.
  for (const auto& e : reader.feed(text))
    if (auto t = capture.feed(e)) table = t;
  return table;
}

}  // namespace

TEST(TableCapture, ArmatureTableWithWideValuesBecomesCsv) {
  // Raw 0 prints as -600230 and 4095 as 190105: wider than five characters.
  const std::string text =
      "\r\nZahajen zaznam proudu kotvy pri stride 50%\r\nCekam na odbuzeni\r\nZaznamenavam data\r\n" +
      table_text("\r\n Cas [us]   Proud kotvy [mA]\r\n", 1000,
                 [](int i) { return i == 0 ? -600230 : (i == 999 ? 190105 : 193 * i); });
  // The three messages before the header must be passed over without starting a table or adding
  // rows.
  const auto table = capture(text);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->complete()) << table->defect();
  EXPECT_EQ(table->kind, RecordingKind::Armature);
  const std::string csv = to_csv(*table);
  std::istringstream lines(csv);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // One header line and 1000 rows. This has to be an ASSERT, as all[1000] is read below.
  ASSERT_EQ(all.size(), 1001u);
  EXPECT_EQ(all[0], "time_us,armature_current_mA");
  EXPECT_EQ(all[1], "0,-600230");
  EXPECT_EQ(all[2], "1,193");
  EXPECT_EQ(all[1000], "999,190105");
}

TEST(TableCapture, HeadersNameTheRecording) {
  EXPECT_EQ(capture(table_text("\r\n Cas [ms]   Proud buzeni [mA]\r\n", 1000, [](int) { return -40391; }))->kind,
            RecordingKind::Field);
  // Armature current appears in two recordings, and the time unit tells them apart: microseconds
  // mean Armature, milliseconds Weakening.
  EXPECT_EQ(capture(table_text("\r\n Cas [ms]   Proud kotvy [mA]\r\n", 1000, [](int) { return 0; }))->kind,
            RecordingKind::Weakening);
  EXPECT_EQ(csv_header(RecordingKind::Field), "time_ms,field_current_mA");
  EXPECT_EQ(csv_header(RecordingKind::Weakening), "time_ms,armature_current_mA");
}

TEST(TableCapture, RowBrokenByABreakMessageLeavesTheTableIncomplete) {
  std::string text = table_text("\r\n Cas [ms]   Proud buzeni [mA]\r\n", 1000, [](int i) { return i; });
  // The break handler prints between two characters of row 500.
  const size_t row = text.find("  500   500");
  // Four characters into the row leaves "  50" before the message and "0   500" after it.
  text.insert(row + 4, "\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n");
  const auto table = capture(text);
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->complete());
  // "  50" is no row; the "0   500" left after the message reads as row 0.
  EXPECT_EQ(table->defect(), "row 500 has index 0");
}

TEST(TableCapture, TableCutOffByAResetIsHandedOverIncomplete) {
  std::string text = table_text("\r\n Cas [ms]   Proud buzeni [mA]\r\n", 300, [](int) { return 1; });
  // The start-up banner follows straight after row 299, as it would when the controller restarts
  // during the printout. The 300 rows received are kept, not dropped.
  text += "\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n";
  const auto table = capture(text);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows.size(), 300u);
  EXPECT_EQ(table->defect(), "300 rows of 1000");
}
