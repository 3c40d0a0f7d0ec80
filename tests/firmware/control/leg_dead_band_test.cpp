// The armature output's move across the chopper's dead band: with no current
// flowing for 1 ms and the reference asking for the other leg's current, the
// integral sum moves a full period's span of duty to the other leg, at the same
// mean voltage; with a regenerating current through the high diode 3 A short of
// a braking reference for 1 ms, the output on the motoring leg, it goes to the
// regenerating leg's edge at the bus, 0; otherwise the regulator's state is
// left alone.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/standstill_window.hpp"
#include "control/interrupt_chain.hpp"
#include "control/leg_dead_band.hpp"
#include "control/regulators.hpp"
#include "controller_state.hpp"
#include "fake_device.hpp"

namespace {

class LegDeadBand : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_state();
    reg_kotva_en = 1;
    Kp_kotva = 90;
    Ki_kotva = 1;
    buzeni_max = 10000;
    proud_buzeni = 10010;  // the field at its limit
  }
  void TearDown() override { reset_controller_state(); }

  // One tail step after 1 ms without current (or 1 ms through the high diode),
  // from this reference, output, sum and the last current before the band
  // (braking asked after driving at 15 km/h unless named): the sum after it.
  static int32_t sum_after_step(int32_t current = 0, int32_t reference = -29693, int32_t output = 69000,
                                int32_t sum = 67000, int32_t before = 7000) {
    In_ref_kotva = reference;
    Out_kotva = output;
    Sum_kotva = sum;
    current_before_band = before;
    no_current_periods = kDeadBandPeriods;
    high_diode_periods = kDeadBandPeriods;
    leg_dead_band_step(current);
    return Sum_kotva;
  }
};

TEST_F(LegDeadBand, TheSumMovesOnlyWithNoCurrentAndTheReferenceOnTheOtherLeg) {
  struct Case {
    const char* name;
    int32_t reference, current, output, sum, before;
    int32_t sum_after;
  };
  const Case cases[] = {
      // Motoring at 15 km/h (duty 0.43), braking asked: CH2 at duty 0.57 puts the same 0.43 x bus.
      {"braking after driving, no current", -29693, 0, 69000, 67000, 7000, 67000 - 160000},
      {"the band's edges", -3001, 3000, 69000, 67000, 7000, 67000 - 160000},
      {"the band's other edge", -3001, -3000, 69000, 67000, 7000, 67000 - 160000},
      {"a current still flowing", -29693, 3001, 69000, 67000, 7000, 67000},
      // Through the high diode on the motoring leg, 3 A or more short of the reference.
      {"regenerating current flowing on the motoring leg", -29693, -3001, 160000, 160000, -5000, 0},
      // The default drive at 10.02 s: the field at its limit, the EMF falling with the speed.
      {"the high diode's current falling short of the reference", -100000, -96900, 97000, 96000, -96900, 0},
      {"3 A short of the reference", -100000, -96999, 97000, 96000, -97000, 0},
      {"the high diode still holds the reference (within 3 A)", -100000, -97000, 97000, 96000, -97000, 96000},
      {"the high diode beyond the reference", -100000, -100700, 99000, 99100, -100700, 99100},
      {"a regenerating current, driving asked", 29693, -50000, 97000, 96000, -50000, 96000},
      {"a regenerating current, the reference within the band", -3000, -50000, 97000, 96000, -50000, 96000},
      {"a regenerating current on the regenerating leg", -100000, -50000, -5000, -4000, -50000, -4000},
      {"a regenerating current, output off", -100000, -50000, 0, 0, -50000, 0},
      {"the output on the motoring leg by its proportional term alone", -100000, -90000, 2000, -7000, -90000, -7000},
      {"a motoring current on the motoring leg", -100000, 50000, 97000, 96000, 50000, 96000},
      {"a reference within the band", -3000, 0, 69000, 67000, 7000, 67000},
      {"already on the regenerating leg", -29693, 0, -90000, -80000, -20000, -80000},
      {"output off", -29693, 0, 0, 0, 7000, 0},
      {"a sum wound beyond the limit lands on the new leg", -10000, 0, 160000, 170000, 7000, 0},
      // The 10-mode cycle at 120.7 s: the EMF above the bus drove -5 A through the
      // high diode while the sum wound down to duty 0.58; the armature was at the bus.
      {"after a regenerating current through the high diode", -24731, -3000, 92000, 95000, -3100, 0},
      // Braking at 15 km/h (CH2 at 0.57), driving asked: CH1 at 0.43.
      {"driving after braking, no current", 29693, 0, -91000, -92000, -30000, -92000 + 160000},
      {"driving asked, a regenerating current still flowing", 29693, -3001, -91000, -92000, -30000, -92000},
      {"a sum wound below the limit", 10000, 0, -160000, -175000, -30000, 0},
      {"after a motoring current through the low diode (turning backwards)", 29693, 0, -91000, -92000, 5000, -92000},
      {"reference zero", 0, 0, 69000, 67000, 7000, 67000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sum_after_step(c.current, c.reference, c.output, c.sum, c.before), c.sum_after) << c.name;
  }
}

// Below its limit the field-weakening loop raises the field, and the EMF with
// it, as the output leaves full duty: the move waits for the field at its limit.
TEST_F(LegDeadBand, TheMoveWaitsForTheFieldAtItsLimit) {
  struct Case {
    const char* name;
    int32_t field;
    uint32_t limit;
    bool moves;
  };
  const Case cases[] = {
      {"weakened field, 5.2 A of 10 A", 5200, 10000, false},
      {"0.501 A below the limit", 9499, 10000, false},
      {"0.5 A below the limit", 9500, 10000, true},
      {"above the limit (build-up overshoot)", 11800, 10000, true},
      {"reverse travel, the field at its limit", -9900, 10000, true},
      {"reverse travel, weakened", -5000, 10000, false},
      {"no field at all", 0, 10000, false},
  };
  for (const Case& c : cases) {
    proud_buzeni = c.field;
    buzeni_max = c.limit;
    EXPECT_EQ(sum_after_step(), c.moves ? 67000 - 160000 : 67000) << c.name;
    EXPECT_EQ(sum_after_step(-96900, -100000, 97000, 96000, -96900), c.moves ? 0 : 96000)
        << c.name << ", through the high diode";
  }
}

// A current passing through zero on its way to braking (the EMF above the bus:
// 24 A a period) is in the band for a period or two: no move. One that stays in
// it for 1 ms is a dead band.
TEST_F(LegDeadBand, OnlyACurrentThatStaysInTheBandForAMillisecondMovesTheSum) {
  In_ref_kotva = -100000;
  Out_kotva = 5600;
  Sum_kotva = 95600;
  current_before_band = 99000;  // driving at +99 A
  for (const int32_t current : {26000, 2000, -22000, -46000, 2900, -2900, 0, 20000}) {
    leg_dead_band_step(current);
    ASSERT_EQ(Sum_kotva, 95600) << "passing through zero at " << current;
  }
  for (uint8_t period = 0; period < kDeadBandPeriods; ++period) {
    leg_dead_band_step(period % 2 != 0 ? 2500 : -2500);
    ASSERT_EQ(Sum_kotva, 95600) << "no current for " << int{period} + 1 << " periods";
  }
  leg_dead_band_step(0);
  EXPECT_EQ(Sum_kotva, 95600 - 160000) << "the 21st period without current";
}

// The high diode's current falling short of the reference moves the sum once it
// has done so for 1 ms in a row; a reading that holds the reference, or a
// current leaving the diode, starts the count afresh.
TEST_F(LegDeadBand, TheHighDiodeMoveWaitsForAMillisecondShortOfTheReference) {
  In_ref_kotva = -100000;
  Out_kotva = 97000;
  Sum_kotva = 96000;
  for (const int32_t interruption : {-97000, 5000, 0}) {
    for (uint8_t period = 0; period < kDeadBandPeriods; ++period) {
      leg_dead_band_step(-96900);
      ASSERT_EQ(Sum_kotva, 96000) << period + 1 << " periods short of the reference";
    }
    leg_dead_band_step(interruption);
    ASSERT_EQ(Sum_kotva, 96000) << "interrupted by " << interruption;
    ASSERT_EQ(high_diode_periods, 0) << "interrupted by " << interruption;
  }
  for (uint8_t period = 0; period < kDeadBandPeriods; ++period) leg_dead_band_step(-96900);
  leg_dead_band_step(-96900);
  EXPECT_EQ(Sum_kotva, 0) << "the 21st period short of the reference";
}

TEST_F(LegDeadBand, NothingMovesWhileTheRegulatorDoesNotDrive) {
  struct Case {
    const char* name;
    uint8_t enabled, held, window;
  };
  const Case cases[] = {
      {"regulator disabled", 0, 0, kWindowIdle},
      {"a break held", 1, 1, kWindowIdle},
      {"a standstill window asked for", 1, 0, kWindowRequested},
      {"a standstill window open", 1, 0, kWindowOpen},
  };
  for (const Case& c : cases) {
    reg_kotva_en = c.enabled;
    break_hold = c.held;
    standstill_window = c.window;
    EXPECT_EQ(sum_after_step(), 67000) << c.name;
    EXPECT_EQ(no_current_periods, 0) << c.name << ": the count starts afresh";
    EXPECT_EQ(sum_after_step(-96900, -100000, 97000, 96000, -96900), 96000) << c.name << ", through the high diode";
    EXPECT_EQ(high_diode_periods, 0) << c.name << ": the high diode's count starts afresh";
  }
  break_hold = 0;
  standstill_window = kWindowIdle;
}

// The regulator's next step after the move: the regenerating leg at the duty of
// the same mean voltage plus the proportional term, and no second move.
TEST_F(LegDeadBand, TheNextStepDrivesTheRegeneratingLegAtOnce) {
  In_ref_kotva = -29693;
  proud_kotva = 0;
  Out_kotva = 69000;  // CH1 at 690 counts: 0.43 of the bus
  Sum_kotva = 69000;
  kotva_H = 690;
  kotva_L = 1600;
  current_before_band = 7000;
  no_current_periods = kDeadBandPeriods;
  leg_dead_band_step(proud_kotva);
  Reg_kotva();
  // -91000 of sum and 0.9 x -29693 of proportional term.
  EXPECT_EQ(Out_kotva, -91000 - 26723);
  EXPECT_EQ(kotva_H, 0);
  EXPECT_EQ(kotva_L, 1600 - 1177);
  const int32_t sum = Sum_kotva;
  leg_dead_band_step(proud_kotva);
  EXPECT_EQ(Sum_kotva, sum) << "on the new leg: no second move";
}

}  // namespace
