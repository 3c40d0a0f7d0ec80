// The plugging guard: an armature current that flows while its leg is not driven
// and does not decay is uncontrolled; rising fast it holds the field, beyond the
// allowed current less 10 A it cuts the field, and the limit rises again once the
// current is back.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/plugging_guard.hpp"
#include "controller_state.hpp"

namespace {

class PluggingGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { reset_controller_state(); }

  // One step on a current measured with the chopper's legs as given (the guard
  // judges the current of one period by the legs written for it, a step before).
  void step(int32_t milliamps, uint16_t motoring = 0, uint16_t regenerating = 1600) {
    kotva_H = motoring;
    kotva_L = regenerating;
    plugging_guard_step();
    proud_kotva = milliamps;
    plugging_guard_step();
  }
  // One step on a current that was the same a period before, with these legs
  // driving it.
  void steady(int32_t milliamps, uint16_t motoring = 0, uint16_t regenerating = 1600) {
    plugging_guard.previous_current = milliamps;
    plugging_guard.legs_drove =
        static_cast<uint8_t>((motoring != 0 ? kMotoringDrove : 0) | (regenerating != 1600 ? kRegeneratingDrove : 0));
    kotva_H = motoring;
    kotva_L = regenerating;
    proud_kotva = milliamps;
    plugging_guard_step();
  }
  void fresh() {
    reset_controller_state();
    buzeni_max = 10000;
    proud_buzeni = 4000;
    Sum_buzeni = 9000;  // the field loop's drive, building the field up
  }
  int32_t limit() const { return plugging_guard.field_limit; }
};

TEST_F(PluggingGuardTest, NoActionLeavesTheFieldBoundsAsTheSettings) {
  const struct {
    int32_t current;
    uint16_t motoring;
    uint16_t regenerating;
    int32_t reference;
  } cases[] = {
      {50000, 0, 1600, 0},            // freewheeling at the cut level: not beyond it
      {200000, 1600, 1600, 0},        // CH1 driven: the chopper drives this current
      {-200000, 0, 0, 0},             // CH2 driven
      {-115000, 700, 1600, -100000},  // regenerating 15 A beyond a -100 A reference
      {2900, 0, 1600, 0},             // below the watched 3 A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "current " << c.current);
    fresh();
    In_ref_kotva = c.reference;
    steady(c.current, c.motoring, c.regenerating);
    EXPECT_EQ(limit(), kNoPluggingLimit);
    EXPECT_EQ(Sum_buzeni, 9000);
    EXPECT_EQ(field_bounds.upper, 10000);
    EXPECT_EQ(field_bounds.lower, 1000);
  }
}

// The field built up against the rotation with the armature off: the current
// rises 2 A per period; from 3 A on the field is held where it is.
TEST_F(PluggingGuardTest, FastRisingCurrentHoldsTheField) {
  step(2000);
  EXPECT_EQ(limit(), kNoPluggingLimit);
  step(4000);
  EXPECT_EQ(limit(), 4000) << "the field measured";
  EXPECT_EQ(Sum_buzeni, 4000) << "the drive that holds 4 A";
  EXPECT_EQ(field_bounds.upper, 4000);
  EXPECT_EQ(field_bounds.lower, 1000);
  // The same with a reversed field.
  reset_controller_state();
  buzeni_max = 10000;
  proud_buzeni = -2500;
  Sum_buzeni = -9000;
  step(2000);
  step(-4000);
  EXPECT_EQ(limit(), 2500);
  EXPECT_EQ(Sum_buzeni, -2500);
}

TEST_F(PluggingGuardTest, CurrentBeyondTheCutLevelCutsTheField) {
  const struct {
    int32_t current;
    int32_t reference;
    int32_t limit;
  } cases[] = {
      {70000, 0, 4000 - 20 * 25},  // 20 A beyond the cut at 50 A
      {-70000, 0, 4000 - 20 * 25},
      {90000, 0, 4000 - 40 * 25},         // 40 A beyond: the last proportional cut
      {90001, 0, 0},                      // beyond that: the field to zero
      {-125000, -100000, 4000 - 5 * 25},  // a -100 A reference: cut from 120 A
      {75000, 40000, 4000 - 15 * 25},     // +40 A: allowed 70 A, cut from 60 A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "current " << c.current << " reference " << c.reference);
    fresh();
    In_ref_kotva = c.reference;
    steady(c.current);
    EXPECT_EQ(limit(), c.limit);
    EXPECT_EQ(Sum_buzeni, 0) << "the field loop's drive taken away";
    EXPECT_EQ(field_bounds.upper, c.limit);
    EXPECT_EQ(field_bounds.lower, c.limit < 1000 ? c.limit : 1000);
  }
}

// A controlled current decays through the diode by 1.4 A per period or more: the
// current of a lever change or a reference step is no plugging.
TEST_F(PluggingGuardTest, DecayingCurrentIsNotCut) {
  steady(100000);
  EXPECT_NE(limit(), kNoPluggingLimit) << "100 A held: cut";
  fresh();
  steady(100000, 1600);  // driven by CH1 so far
  for (int32_t current = 98000; current > 50000; current -= 2000) {
    proud_kotva = current;
    kotva_H = 0;
    plugging_guard_step();
  }
  EXPECT_EQ(limit(), kNoPluggingLimit);
}

// The current of the period whose legs were written a step before: CH1 switched
// off only now does not make the current before it freewheel.
TEST_F(PluggingGuardTest, LegsAreThoseThatDroveTheMeasuredCurrent) {
  steady(100000, 1600);   // CH1 on for the coming period
  kotva_H = 0;            // the regulator switches CH1 off
  plugging_guard_step();  // 100 A measured with CH1 on
  EXPECT_EQ(limit(), kNoPluggingLimit);
  plugging_guard_step();  // 100 A again, now with CH1 off: uncontrolled
  EXPECT_EQ(limit(), 0);
}

TEST_F(PluggingGuardTest, LimitRisesBackAndIsLiftedAfterAQuarterSecond) {
  steady(70000);
  ASSERT_EQ(limit(), 3500);
  proud_kotva = 0;
  plugging_guard_step();
  EXPECT_EQ(limit(), 3502) << "2 mA per period";
  proud_buzeni = 3000;  // the field has decayed below the limit
  for (int n = 0; n < 200; ++n) plugging_guard_step();
  EXPECT_EQ(limit(), 3502) << "no rise while more than 250 mA above the field";
  proud_buzeni = 6000;
  for (int n = 0; n < 1000; ++n) plugging_guard_step();
  EXPECT_EQ(limit(), 5502);
  for (int n = 0; n < 3700; ++n) plugging_guard_step();
  EXPECT_NE(limit(), kNoPluggingLimit);
  for (int n = 0; n < 100; ++n) plugging_guard_step();
  EXPECT_EQ(limit(), kNoPluggingLimit) << "5000 periods without a cut or a hold";
  EXPECT_EQ(field_bounds.upper, 10000);
}

}  // namespace
