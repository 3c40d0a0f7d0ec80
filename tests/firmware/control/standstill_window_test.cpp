// The interrupt chain's standstill window: CH2 shorts the armature for up to 100
// phases while the armature regulator's state stays as it was; a current through
// the short ends it at once (turning), a quiet window finds a standstill.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/standstill_window.hpp"
#include "control/interrupt_chain.hpp"
#include "control/standstill_window.hpp"
#include "controller_state.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

class StandstillWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_state();
    // The armature regulator's state, which no window phase may touch.
    reg_kotva_en = 1;
    Sum_kotva = 12345;
    Out_kotva = 6789;
    U_kotva = 111;
    standstill_window = kWindowRequested;
  }
  void TearDown() override { reset_controller_state(); }

  // One armature phase of the window with this current measured.
  void phase(int32_t milliamps) {
    proud_kotva = milliamps;
    standstill_window_phase();
  }
  bool shorted() const { return TIM1->CCR1 == 0 && TIM1->CCR2 == 0 && kotva_H == 0 && kotva_L == 0; }
  bool off() const { return TIM1->CCR1 == 0 && TIM1->CCR2 == 1600 && kotva_H == 0 && kotva_L == 1600; }
  void expect_regulator_untouched() const {
    EXPECT_EQ(Sum_kotva, 12345);
    EXPECT_EQ(Out_kotva, 6789);
    EXPECT_EQ(U_kotva, 111);
  }

  FakeDevice device;
};

TEST_F(StandstillWindow, QuietWindowOfOneHundredPhasesFindsAStandstill) {
  phase(2500);  // measured before the short: not part of the window
  EXPECT_EQ(standstill_window, kWindowOpen);
  EXPECT_TRUE(shorted()) << "CH2 for the whole period, CH1 off";
  for (int n = 1; n < kWindowPhases; ++n) {
    phase(n % 2 == 0 ? 900 : -900);  // sensor noise, no EMF
    ASSERT_EQ(standstill_window, kWindowOpen) << "phase " << n;
    ASSERT_TRUE(shorted());
  }
  phase(0);
  EXPECT_EQ(standstill_window, kWindowFoundStandstill);
  EXPECT_TRUE(off()) << "both legs off at the window's end";
  expect_regulator_untouched();
}

// A turning motor: one phase beyond 5 A ends the window (a window at speed costs
// one period), and so does a small current once the window's sum passes 100 A x
// phases; 1 A in every phase of the window is a standstill still.
TEST_F(StandstillWindow, CurrentThroughTheShortEndsTheWindowAsTurning) {
  struct Case {
    int32_t current;  // every phase of the window
    int phases;       // the phase that ends it
    uint8_t finding;
  } cases[] = {{-5001, 1, kWindowFoundTurning},     {5001, 1, kWindowFoundTurning},  {-5000, 21, kWindowFoundTurning},
               {-2000, 51, kWindowFoundTurning},    {1500, 67, kWindowFoundTurning}, {-1001, 100, kWindowFoundTurning},
               {-1000, 100, kWindowFoundStandstill}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "current " << c.current);
    standstill_window = kWindowRequested;
    phase(0);
    int n = 0;
    while (standstill_window == kWindowOpen && n < kWindowPhases) {
      phase(c.current);
      ++n;
    }
    EXPECT_EQ(n, c.phases);
    EXPECT_EQ(standstill_window, c.finding);
    EXPECT_TRUE(off());
  }
  expect_regulator_untouched();
}

// The short goes through the change-of-leg rule: after CH1 was on, one period with
// both legs off comes first.
TEST_F(StandstillWindow, ShortAfterTheMotoringLegFirstGivesAPeriodWithBothLegsOff) {
  kotva_H = 700;
  kotva_L = 1600;
  phase(0);
  EXPECT_TRUE(off());
  phase(0);
  EXPECT_TRUE(shorted());
}

TEST_F(StandstillWindow, BreakDropsTheWindowWithoutAFinding) {
  phase(0);
  phase(100);
  break_hold = 1;
  phase(100);
  EXPECT_EQ(standstill_window, kWindowIdle);
  EXPECT_TRUE(off());
}

// In the interrupt chain: a requested window replaces the armature regulator's
// step, even with the regulator disabled; the regulator runs again after it.
TEST_F(StandstillWindow, ChainRunsTheWindowInPlaceOfTheArmatureStep) {
  TIM1->CR1.set_raw(0);  // counting up: the armature phase
  const auto armature_phase = [](uint16_t raw) {
    TIM1_UP_IRQHandler();
    ADC1->DR.set_raw(raw);
    ADC2->DR.set_raw(0);
    ADC1->SR.set_raw(0x2);
    ADC2->SR.set_raw(0x2);
    ADC1_2_IRQHandler();
  };
  In_ref_kotva = 10000;
  armature_phase(3110);  // 0 mA: the window opens
  EXPECT_EQ(standstill_window, kWindowOpen);
  EXPECT_TRUE(shorted());
  armature_phase(3110 + 26);  // -5018 mA through the short: turning
  EXPECT_EQ(standstill_window, kWindowFoundTurning);
  expect_regulator_untouched();
  armature_phase(3110);
  EXPECT_NE(Sum_kotva, 12345) << "the regulator steps again";
}

}  // namespace
