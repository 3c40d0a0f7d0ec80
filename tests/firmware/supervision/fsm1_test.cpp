// Direction and field machine: transitions, the outputs of each state (and which
// outputs each state leaves alone), and the direct reversal sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "controller_state.hpp"
#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "supervision/state_machines.hpp"

namespace {

constexpr int8_t P = 0, R = 1, N = 2, D = 3;

class Fsm1 : public ::testing::Test {
 protected:
  void SetUp() override { reset_controller_state(); }
  void TearDown() override { reset_controller_state(); }
};

// standstill: a standstill window has just found the motor standing.
struct TransitionCase {
  uint8_t from;
  int8_t lever;
  int32_t field_ma;
  bool standstill;
  uint8_t to;
};

std::ostream& operator<<(std::ostream& os, const TransitionCase& c) {
  return os << "state " << int{c.from} << " lever " << int{c.lever} << " field " << c.field_ma
            << (c.standstill ? " standstill" : " turning") << " -> " << int{c.to};
}

// A window's finding as the interrupt chain leaves it for the run-down.
void window_found(bool standstill) { standstill_window = standstill ? kWindowFoundStandstill : kWindowFoundTurning; }

class Fsm1Transitions : public Fsm1, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(Fsm1Transitions, OneCallMovesToTheLastTargetWhoseCheckHolds) {
  const TransitionCase& c = GetParam();
  stav = c.from;
  rad_paka = c.lever;
  proud_buzeni = c.field_ma;
  reverzace = c.from == 5 ? 1 : 0;  // a run-down keeps the polarity of the direction left
  window_found(c.standstill);
  FSM1();
  EXPECT_EQ(stav, c.to);
}

// buzeni_min is 1000 mA throughout, so the run-down's field is 1 A (a finding
// counts with the field within 1/8 of it). Lever values outside 0..3 match no position.
// Outside the run-down a window's finding means nothing.
INSTANTIATE_TEST_SUITE_P(
    Fsm1Table, Fsm1Transitions,
    ::testing::Values(
        // stopped: R builds up reverse, D forward, anything else stays
        TransitionCase{0, P, 0, false, 0}, TransitionCase{0, R, 0, false, 1}, TransitionCase{0, N, 0, true, 0},
        TransitionCase{0, D, 0, false, 2}, TransitionCase{0, -1, 0, false, 0}, TransitionCase{0, 7, 0, false, 0},
        // build-up reverse: done at -buzeni_min, any other position stops
        TransitionCase{1, R, -999, false, 1}, TransitionCase{1, R, -1000, false, 3},
        TransitionCase{1, R, 5000, true, 1}, TransitionCase{1, P, -5000, false, 0},
        TransitionCase{1, N, -5000, false, 0}, TransitionCase{1, D, -5000, false, 0},
        TransitionCase{1, -1, -5000, false, 1},
        // build-up forward
        TransitionCase{2, D, 999, false, 2}, TransitionCase{2, D, 1000, false, 4}, TransitionCase{2, D, -5000, true, 2},
        TransitionCase{2, P, 5000, false, 0}, TransitionCase{2, R, 5000, false, 0},
        TransitionCase{2, N, 5000, false, 0}, TransitionCase{2, 4, 5000, false, 2},
        // running: leaving the lever position runs down, whatever a window found
        TransitionCase{3, P, 0, true, 5}, TransitionCase{3, N, 0, false, 5}, TransitionCase{3, D, 0, false, 5},
        TransitionCase{3, R, 0, true, 3}, TransitionCase{3, -1, 0, false, 3}, TransitionCase{4, P, 0, true, 6},
        TransitionCase{4, R, 0, false, 6}, TransitionCase{4, N, 0, false, 6}, TransitionCase{4, D, 0, true, 4},
        TransitionCase{4, 100, 0, false, 4},
        // run-down from reverse: it ends only at a standstill, and then always in the
        // stopped state (the stop wins over the reversal to D); R resumes while turning.
        // A regenerating output no longer ends it.
        TransitionCase{5, D, -1000, false, 5}, TransitionCase{5, D, -1000, true, 0},
        TransitionCase{5, D, -874, true, 5}, TransitionCase{5, R, -1000, false, 3},
        TransitionCase{5, R, -1000, true, 0}, TransitionCase{5, N, -1000, false, 5},
        TransitionCase{5, N, -1000, true, 0}, TransitionCase{5, P, -1000, false, 5},
        TransitionCase{5, -1, -1000, false, 5}, TransitionCase{5, -1, -875, true, 0},
        // run-down from forward
        TransitionCase{6, R, 1000, false, 6}, TransitionCase{6, R, 1000, true, 0}, TransitionCase{6, R, 500, true, 6},
        TransitionCase{6, D, 1000, false, 4}, TransitionCase{6, D, 1000, true, 0}, TransitionCase{6, N, 1000, false, 6},
        TransitionCase{6, N, 1000, true, 0}, TransitionCase{6, P, 1000, false, 6},
        TransitionCase{6, 9, 1000, false, 6}));

TEST_F(Fsm1, FieldThresholdFollowsTheMinimumFieldSetting) {
  buzeni_min = 2500;
  stav = 1;
  rad_paka = R;
  proud_buzeni = -2499;
  FSM1();
  EXPECT_EQ(stav, 1);
  proud_buzeni = -2500;
  FSM1();
  EXPECT_EQ(stav, 3);

  stav = 2;
  rad_paka = D;
  proud_buzeni = 2499;
  FSM1();
  EXPECT_EQ(stav, 2);
  proud_buzeni = 2500;
  FSM1();
  EXPECT_EQ(stav, 4);
}

// Sentinels in every output show which ones a state leaves alone.
constexpr uint8_t kKeptPolarity = 7;
constexpr uint32_t kKeptFieldLimit = 4242;
constexpr int32_t kKeptReference = -777;
constexpr uint8_t kKeptEnable = 9;
constexpr uint32_t kFieldLimitRef = 8000;
constexpr int32_t kFieldMinimum = 1500;
constexpr int32_t kActiveReference = 12345;

struct OutputCase {
  uint8_t state;
  uint8_t reverzace;
  uint32_t buzeni_max;
  int32_t In_ref_kotva;
  uint8_t reg_kotva_en;
  uint8_t reg_buzeni_en;
};

std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << "state " << int{c.state}; }

class Fsm1Outputs : public Fsm1, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Fsm1Outputs, EachStateWritesItsOutputsAndLeavesTheRest) {
  const OutputCase& c = GetParam();
  stav = c.state;
  rad_paka = -1;  // no position: no transition, and no window has found a standstill
  buzeni_max_ref = kFieldLimitRef;
  buzeni_min = kFieldMinimum;
  CAN_ref_kotva = kActiveReference;
  reverzace = kKeptPolarity;
  buzeni_max = kKeptFieldLimit;
  In_ref_kotva = kKeptReference;
  reg_kotva_en = kKeptEnable;
  reg_buzeni_en = kKeptEnable;
  FSM1();
  EXPECT_EQ(stav, c.state);
  EXPECT_EQ(reverzace, c.reverzace);
  EXPECT_EQ(buzeni_max, c.buzeni_max);
  EXPECT_EQ(In_ref_kotva, c.In_ref_kotva);
  EXPECT_EQ(reg_kotva_en, c.reg_kotva_en);
  EXPECT_EQ(reg_buzeni_en, c.reg_buzeni_en);
}

// Build-up keeps the armature reference and enable; run-down keeps the polarity
// and the armature's enable, and runs the field regulator at the run-down field
// (here buzeni_min, above the 1-A floor).
INSTANTIATE_TEST_SUITE_P(Fsm1Table, Fsm1Outputs,
                         ::testing::Values(OutputCase{0, kKeptPolarity, 0, 0, 0, 0},
                                           OutputCase{1, 1, kFieldLimitRef, kKeptReference, kKeptEnable, 1},
                                           OutputCase{2, 0, kFieldLimitRef, kKeptReference, kKeptEnable, 1},
                                           OutputCase{3, 1, kFieldLimitRef, kActiveReference, 1, 1},
                                           OutputCase{4, 0, kFieldLimitRef, kActiveReference, 1, 1},
                                           OutputCase{5, kKeptPolarity, kFieldMinimum, 0, kKeptEnable, 1},
                                           OutputCase{6, kKeptPolarity, kFieldMinimum, 0, kKeptEnable, 1}));

// The run-down holds the field at buzeni_min but never below 1 A: a turning motor
// then always has an EMF for the standstill windows to find.
TEST_F(Fsm1, RunDownFieldIsTheMinimumFieldAndAtLeastOneAmpere) {
  const struct {
    int32_t minimum;
    uint32_t run_down_limit;
  } cases[] = {{1000, 1000}, {2500, 2500}, {999, 1000}, {0, 1000}, {-5000, 1000}};
  for (const auto& c : cases) {
    reset_controller_state();  // each a run-down of its own, the field at 0
    stav = 6;
    rad_paka = N;
    buzeni_min = c.minimum;
    FSM1();
    EXPECT_EQ(buzeni_max, c.run_down_limit) << "buzeni_min " << c.minimum;
  }
}

// The run-down lowers the field from where it was to its level at 60 mA per ms:
// dropped at once, the EMF would fall faster than the armature regulator takes
// its duty back.
TEST_F(Fsm1, RunDownLowersTheFieldToItsLevelAtSixtyMilliampsPerMillisecond) {
  stav = 4;
  rad_paka = N;
  proud_buzeni = 7000;
  FSM1();  // running forward, leaving
  EXPECT_EQ(stav, 6);
  FSM1();
  EXPECT_EQ(buzeni_max, 7000u) << "from the field at the run-down's start";
  SystemTicks = SystemTicks + 50;
  proud_buzeni = 5000;  // the limit follows its own ramp, not the field measured
  FSM1();
  EXPECT_EQ(buzeni_max, 4000u);
  SystemTicks = SystemTicks + 49;
  FSM1();
  EXPECT_EQ(buzeni_max, 1060u);
  SystemTicks = SystemTicks + 1;
  FSM1();
  EXPECT_EQ(buzeni_max, 1000u) << "run_down_field(): buzeni_min, at least 1 A";
  SystemTicks = SystemTicks + 500;
  FSM1();
  EXPECT_EQ(buzeni_max, 1000u);

  // A run-down left and entered again starts from the field of that moment.
  rad_paka = D;
  FSM1();  // to running forward
  FSM1();
  rad_paka = N;
  proud_buzeni = 3000;
  FSM1();
  FSM1();
  EXPECT_EQ(buzeni_max, 3000u);
}

TEST_F(Fsm1, TheCallThatLeavesAStateStillWritesThatStatesOutputs) {
  // From reset with the lever at R: first the stopped outputs, then the build-up.
  rad_paka = R;
  buzeni_max = kKeptFieldLimit;
  FSM1();
  EXPECT_EQ(stav, 1);
  EXPECT_EQ(reverzace, 0);
  EXPECT_EQ(buzeni_max, 0u);
  EXPECT_EQ(reg_buzeni_en, 0);
  FSM1();
  EXPECT_EQ(reverzace, 1);
  EXPECT_EQ(buzeni_max, 10000u);
  EXPECT_EQ(reg_buzeni_en, 1);

  // Running forward, lever to N: the leaving call still copies the reference.
  stav = 4;
  rad_paka = N;
  CAN_ref_kotva = 30000;
  FSM1();
  EXPECT_EQ(stav, 6);
  EXPECT_EQ(In_ref_kotva, 30000);
  EXPECT_EQ(buzeni_max, 10000u);
  FSM1();
  EXPECT_EQ(In_ref_kotva, 0);
  EXPECT_EQ(buzeni_max, 1000u);
  EXPECT_EQ(reg_kotva_en, 1);
  EXPECT_EQ(reverzace, 0);
}

TEST_F(Fsm1, RunningStateReEnablesTheRegulatorsAfterABreakAndRunDownOnlyTheField) {
  stav = 3;
  rad_paka = R;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  FSM1();
  EXPECT_EQ(reg_kotva_en, 1);
  EXPECT_EQ(reg_buzeni_en, 1);

  stav = 5;
  rad_paka = N;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  FSM1();
  EXPECT_EQ(stav, 5);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 1) << "without a field no window would find the motor turning";
}

// One step of a sequence: the inputs of a call (standstill: a window has just
// found the motor standing) and what it must leave behind.
struct Step {
  int8_t lever;
  int32_t field_ma;
  bool standstill;
  uint8_t state_after;
  uint8_t reverzace_after;
  int32_t reference_after;
  uint8_t armature_enable_after;
  uint8_t field_enable_after;
};

// Driving in one direction with both regulators on and the given active reference.
void start_driving(uint8_t state, uint8_t polarity, int32_t reference) {
  stav = state;
  reverzace = polarity;
  reg_kotva_en = 1;
  reg_buzeni_en = 1;
  CAN_ref_kotva = reference;
}

template <int Count>
void run_sequence(const Step (&steps)[Count]) {
  for (int n = 0; n < Count; ++n) {
    const Step& s = steps[n];
    rad_paka = s.lever;
    proud_buzeni = s.field_ma;
    if (s.standstill) window_found(true);
    FSM1();
    SCOPED_TRACE(::testing::Message() << "call " << n + 1);
    EXPECT_EQ(stav, s.state_after);
    EXPECT_EQ(reverzace, s.reverzace_after);
    EXPECT_EQ(In_ref_kotva, s.reference_after);
    EXPECT_EQ(reg_kotva_en, s.armature_enable_after);
    EXPECT_EQ(reg_buzeni_en, s.field_enable_after);
  }
}

TEST_F(Fsm1, DirectReversalFromForwardToReverse) {
  start_driving(4, 0, 20000);
  // The field keeps its polarity until a window finds the motor standing; the
  // reversal then passes through the stopped state, so the field builds up with
  // the armature off, and running reverse takes the active reference again.
  const Step steps[] = {
      {R, 1500, false, 6, 0, 20000, 1, 1},  // leaving running forward still copies
      {R, 1500, false, 6, 0, 0, 1, 1},      // still turning: keep running down
      {R, 1100, true, 0, 0, 0, 1, 1},       // standing: stopped (wins over the reversal)
      {R, 1200, false, 1, 0, 0, 0, 0},      // the stopped outputs: both regulators off
      {R, 200, false, 1, 1, 0, 0, 1},       // build-up reverse, armature off
      {R, -999, false, 1, 1, 0, 0, 1},      {R, -1000, false, 3, 1, 0, 0, 1},  // field reached: running reverse next
      {R, -1100, false, 3, 1, 20000, 1, 1},
  };
  run_sequence(steps);
}

TEST_F(Fsm1, DirectReversalFromReverseToForward) {
  start_driving(3, 1, -15000);
  const Step steps[] = {
      {D, -1500, false, 5, 1, -15000, 1, 1}, {D, -1500, false, 5, 1, 0, 1, 1},     {D, -1100, true, 0, 1, 0, 1, 1},
      {D, -1200, false, 2, 1, 0, 0, 0},      {D, -200, false, 2, 0, 0, 0, 1},      {D, 999, false, 2, 0, 0, 0, 1},
      {D, 1000, false, 4, 0, 0, 0, 1},       {D, 1100, false, 4, 0, -15000, 1, 1},
  };
  run_sequence(steps);
}

TEST_F(Fsm1, RunDownFindingStandstillTakesTheNewDirectionUpFromStopped) {
  start_driving(6, 0, 20000);
  rad_paka = R;
  proud_buzeni = 1000;
  window_found(true);
  FSM1();
  EXPECT_EQ(stav, 0);
  FSM1();  // stopped: both regulators off, then build up reverse
  EXPECT_EQ(stav, 1);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);
  FSM1();
  EXPECT_EQ(reverzace, 1);
  EXPECT_EQ(reg_buzeni_en, 1);
  EXPECT_EQ(reg_kotva_en, 0);
}

}  // namespace
