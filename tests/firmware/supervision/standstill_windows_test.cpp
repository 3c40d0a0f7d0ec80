// The run-down's side of the standstill windows: when a window is asked for, and
// which finding counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/standstill_window.hpp"
#include "controller_state.hpp"
#include "supervision/standstill_windows.hpp"

namespace {

class StandstillWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_state();
    proud_buzeni = 1000;  // forward, at the run-down's 1 A
  }
  void TearDown() override { reset_controller_state(); }
};

// Asked for with the armature current within 3 A and the field within 1/8 of its
// run-down level, in the polarity of the direction left.
TEST_F(StandstillWindows, WindowIsAskedForNearZeroCurrentWithTheFieldAtItsLevel) {
  struct Case {
    int32_t armature_ma;
    int32_t field_ma;
    uint8_t reversed;
    int32_t minimum;
    bool asked;
  } cases[] = {
      {0, 1000, 0, 1000, true},     {3000, 1000, 0, 1000, true},   {-3000, 1000, 0, 1000, true},
      {3001, 1000, 0, 1000, false}, {-3001, 1000, 0, 1000, false}, {0, 875, 0, 1000, true},
      {0, 874, 0, 1000, false},     {0, 1125, 0, 1000, true},      {0, 1126, 0, 1000, false},
      {0, -1000, 0, 1000, false},   {0, -1000, 1, 1000, true},     {0, 1000, 1, 1000, false},
      {0, 875, 0, 500, true},       {0, 2188, 0, 2500, true},      {0, 2187, 0, 2500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "armature " << c.armature_ma << " field " << c.field_ma << " reversed "
                                      << int{c.reversed} << " buzeni_min " << c.minimum);
    standstill_windows_stop();
    proud_kotva = c.armature_ma;
    proud_buzeni = c.field_ma;
    reverzace = c.reversed;
    buzeni_min = c.minimum;
    EXPECT_FALSE(standstill_found());
    EXPECT_EQ(standstill_window, c.asked ? kWindowRequested : kWindowIdle);
  }
}

TEST_F(StandstillWindows, NextWindowIsAskedForFiftyMillisecondsAfterTheLast) {
  EXPECT_FALSE(standstill_found());
  ASSERT_EQ(standstill_window, kWindowRequested);
  standstill_window = kWindowFoundTurning;  // the chain's finding
  EXPECT_FALSE(standstill_found());
  EXPECT_EQ(standstill_window, kWindowIdle) << "the finding is taken";
  SystemTicks = 49;
  EXPECT_FALSE(standstill_found());
  EXPECT_EQ(standstill_window, kWindowIdle);
  SystemTicks = 50;
  EXPECT_FALSE(standstill_found());
  EXPECT_EQ(standstill_window, kWindowRequested);
}

TEST_F(StandstillWindows, StandstillCountsOnlyWithTheFieldAtItsLevel) {
  standstill_window = kWindowFoundStandstill;
  EXPECT_TRUE(standstill_found());
  EXPECT_EQ(standstill_window, kWindowIdle);
  EXPECT_FALSE(standstill_found()) << "one finding, one standstill";

  standstill_windows_stop();
  standstill_window = kWindowFoundStandstill;
  proud_buzeni = 500;  // the field fell while the window was open
  EXPECT_FALSE(standstill_found());
}

// Outside the run-down no window stays asked for or open, and no finding is kept.
TEST_F(StandstillWindows, StopCancelsARequestOrAnOpenWindow) {
  for (uint8_t state : {kWindowRequested, kWindowOpen, kWindowFoundStandstill}) {
    standstill_window = state;
    standstill_windows_stop();
    EXPECT_EQ(standstill_window, kWindowIdle);
  }
}

}  // namespace
