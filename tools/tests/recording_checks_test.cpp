// The client's words around a step recording: the step's current against the
// stage's rating before it, a table without a response or unsettled after it.
#include <gtest/gtest.h>

#include <cmath>

#include "recording_checks.hpp"

namespace kelvara::console {
namespace {

StageFigures small_vehicle() {
  StageFigures s;
  s.bus_voltage_V = 48;
  s.armature_resistance_ohm = 0.034;
  s.field_resistance_ohm = 3.04;
  s.armature_rating_A = 300;
  s.field_rating_A = 15;
  return s;
}

TEST(RecordingChecks, StepCurrentAgainstTheRating) {
  struct Case {
    RecordingKind kind;
    double duty;
    bool refused;
    const char* says;
  };
  const Case cases[] = {
      {RecordingKind::Armature, 0.20, false, "settles towards 282 A"},
      {RecordingKind::Armature, 0.25, true, "about 353 A, more than the stage's rating of 300 A"},
      {RecordingKind::Field, 0.50, false, "settles towards 7.89 A"},
      {RecordingKind::Field, 0.98, true, "about 15.5 A, more than the stage's rating of 15 A"},
  };
  for (const Case& c : cases) {
    const StepCurrentCheck check = check_step_current(c.kind, c.duty, small_vehicle());
    EXPECT_EQ(!check.refusal.empty(), c.refused) << c.says;
    EXPECT_NE((check.refusal + check.note).find(c.says), std::string::npos) << check.refusal << check.note;
  }
}

TEST(RecordingChecks, WithoutTheFiguresItSaysSoAndSendsAnyway) {
  const StepCurrentCheck check = check_step_current(RecordingKind::Armature, 0.2, StageFigures{});
  EXPECT_TRUE(check.refusal.empty());
  EXPECT_NE(check.note.find("cannot be estimated: give --bus-voltage and --armature-resistance"), std::string::npos);
  EXPECT_TRUE(check_step_current(RecordingKind::Weakening, 0.5, small_vehicle()).note.empty());
}

RecorderTable table(RecordingKind kind, double (*value)(int)) {
  RecorderTable t;
  t.kind = kind;
  for (int i = 0; i < 1000; ++i) t.rows.push_back({static_cast<uint32_t>(i), static_cast<int64_t>(value(i))});
  return t;
}

TEST(RecordingChecks, NoResponseAndUnsettledEnd) {
  const auto zeros = table(RecordingKind::Weakening, [](int) { return 0.0; });
  EXPECT_NE(missing_response(zeros).find("all 1000 samples are 0 mA"), std::string::npos);
  // Sensor noise of one count is no response either.
  const auto noise = table(RecordingKind::Armature, [](int i) { return i % 2 ? 193.0 : 0.0; });
  EXPECT_NE(missing_response(noise).find("within 0 to 193 mA"), std::string::npos);
  // A settled first-order step: a response, settled.
  const auto settled = table(RecordingKind::Field, [](int i) { return 8000.0 * (1 - std::exp(-i / 50.0)); });
  EXPECT_EQ(missing_response(settled), "");
  EXPECT_EQ(unsettled_end(settled), "");
  // A step far slower than the window: still rising at its end.
  const auto rising = table(RecordingKind::Armature, [](int i) { return 400000.0 * (1 - std::exp(-i / 1500.0)); });
  EXPECT_NE(unsettled_end(rising).find("still rising at the end of the window"), std::string::npos);
}

}  // namespace
}  // namespace kelvara::console
