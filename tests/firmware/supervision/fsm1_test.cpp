// Direction and field machine: transitions, the outputs of each state (and which
// outputs each state leaves alone), and the direct reversal sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "controller_state.hpp"
#include "base/state.hpp"
#include "supervision/state_machines.hpp"

namespace {

constexpr int8_t P = 0, R = 1, N = 2, D = 3;

class Fsm1 : public ::testing::Test {
 protected:
  void SetUp() override { reset_controller_state(); }
  void TearDown() override { reset_controller_state(); }
};

struct TransitionCase {
  uint8_t from;
  int8_t lever;
  int32_t field_ma;
  int32_t armature_output;
  uint8_t to;
};

std::ostream& operator<<(std::ostream& os, const TransitionCase& c) {
  return os << "state " << int{c.from} << " lever " << int{c.lever} << " field " << c.field_ma
            << " Out_kotva " << c.armature_output << " -> " << int{c.to};
}

class Fsm1Transitions : public Fsm1, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(Fsm1Transitions, OneCallMovesToTheLastTargetWhoseCheckHolds) {
  const TransitionCase& c = GetParam();
  stav = c.from;
  rad_paka = c.lever;
  proud_buzeni = c.field_ma;
  Out_kotva = c.armature_output;
  FSM1();
  EXPECT_EQ(stav, c.to);
}

// buzeni_min is 1000 mA throughout. Lever values outside 0..3 match no position.
INSTANTIATE_TEST_SUITE_P(Fsm1Table, Fsm1Transitions, ::testing::Values(
    // stopped: R builds up reverse, D forward, anything else stays
    TransitionCase{0, P, 0, 0, 0}, TransitionCase{0, R, 0, 0, 1}, TransitionCase{0, N, 0, 0, 0},
    TransitionCase{0, D, 0, 0, 2}, TransitionCase{0, -1, 0, 0, 0}, TransitionCase{0, 7, 0, 0, 0},
    // build-up reverse: done at -buzeni_min, any other position stops
    TransitionCase{1, R, -999, 0, 1}, TransitionCase{1, R, -1000, 0, 3},
    TransitionCase{1, R, 5000, 0, 1}, TransitionCase{1, P, -5000, 0, 0},
    TransitionCase{1, N, -5000, 0, 0}, TransitionCase{1, D, -5000, 0, 0},
    TransitionCase{1, -1, -5000, 0, 1},
    // build-up forward
    TransitionCase{2, D, 999, 0, 2}, TransitionCase{2, D, 1000, 0, 4},
    TransitionCase{2, D, -5000, 0, 2}, TransitionCase{2, P, 5000, 0, 0},
    TransitionCase{2, R, 5000, 0, 0}, TransitionCase{2, N, 5000, 0, 0},
    TransitionCase{2, 4, 5000, 0, 2},
    // running: leaving the lever position runs down, whatever the output
    TransitionCase{3, P, 0, 90000, 5}, TransitionCase{3, N, 0, 0, 5}, TransitionCase{3, D, 0, 0, 5},
    TransitionCase{3, R, 0, 0, 3}, TransitionCase{3, -1, 0, 0, 3},
    TransitionCase{4, P, 0, 90000, 6}, TransitionCase{4, R, 0, 0, 6}, TransitionCase{4, N, 0, 0, 6},
    TransitionCase{4, D, 0, 0, 4}, TransitionCase{4, 100, 0, 0, 4},
    // run-down from reverse: D reverses below 800, R resumes, below 80 stops (wins)
    TransitionCase{5, D, 0, 800, 5}, TransitionCase{5, D, 0, 799, 2}, TransitionCase{5, D, 0, 79, 0},
    TransitionCase{5, R, 0, 90000, 3}, TransitionCase{5, R, 0, 50, 0},
    TransitionCase{5, N, 0, 80, 5}, TransitionCase{5, N, 0, 79, 0}, TransitionCase{5, P, 0, -20000, 0},
    TransitionCase{5, -1, 0, 100, 5}, TransitionCase{5, -1, 0, 79, 0},
    // run-down from forward
    TransitionCase{6, R, 0, 800, 6}, TransitionCase{6, R, 0, 799, 1}, TransitionCase{6, R, 0, 79, 0},
    TransitionCase{6, D, 0, 90000, 4}, TransitionCase{6, D, 0, 50, 0},
    TransitionCase{6, N, 0, 80, 6}, TransitionCase{6, N, 0, 79, 0}, TransitionCase{6, P, 0, -1, 0},
    TransitionCase{6, 9, 0, 200, 6}));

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

std::ostream& operator<<(std::ostream& os, const OutputCase& c) {
  return os << "state " << int{c.state};
}

class Fsm1Outputs : public Fsm1, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Fsm1Outputs, EachStateWritesItsOutputsAndLeavesTheRest) {
  const OutputCase& c = GetParam();
  stav = c.state;
  rad_paka = -1;      // no position: no transition
  Out_kotva = 90000;  // no run-down ends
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
// and both enables.
INSTANTIATE_TEST_SUITE_P(Fsm1Table, Fsm1Outputs, ::testing::Values(
    OutputCase{0, kKeptPolarity, 0, 0, 0, 0},
    OutputCase{1, 1, kFieldLimitRef, kKeptReference, kKeptEnable, 1},
    OutputCase{2, 0, kFieldLimitRef, kKeptReference, kKeptEnable, 1},
    OutputCase{3, 1, kFieldLimitRef, kActiveReference, 1, 1},
    OutputCase{4, 0, kFieldLimitRef, kActiveReference, 1, 1},
    OutputCase{5, kKeptPolarity, kFieldMinimum, 0, kKeptEnable, kKeptEnable},
    OutputCase{6, kKeptPolarity, kFieldMinimum, 0, kKeptEnable, kKeptEnable}));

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
  Out_kotva = 50000;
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

TEST_F(Fsm1, RunningStateReEnablesTheRegulatorsAfterABreakAndRunDownDoesNot) {
  stav = 3;
  rad_paka = R;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  FSM1();
  EXPECT_EQ(reg_kotva_en, 1);
  EXPECT_EQ(reg_buzeni_en, 1);

  stav = 5;
  rad_paka = N;
  Out_kotva = 5000;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  FSM1();
  EXPECT_EQ(stav, 5);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);
}

// One step of a sequence: the inputs of a call and what it must leave behind.
struct Step {
  int8_t lever;
  int32_t field_ma;
  int32_t armature_output;
  uint8_t state_after;
  uint8_t reverzace_after;
  int32_t reference_after;
  uint8_t armature_enable_after;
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
    Out_kotva = s.armature_output;
    FSM1();
    SCOPED_TRACE(::testing::Message() << "call " << n + 1);
    EXPECT_EQ(stav, s.state_after);
    EXPECT_EQ(reverzace, s.reverzace_after);
    EXPECT_EQ(In_ref_kotva, s.reference_after);
    EXPECT_EQ(reg_kotva_en, s.armature_enable_after);
    EXPECT_EQ(reg_buzeni_en, 1);
  }
}

TEST_F(Fsm1, DirectReversalFromForwardToReverse) {
  start_driving(4, 0, 20000);
  // The armature stays enabled throughout; the field reverses while its
  // reference is 0, and running reverse takes the active reference again.
  const Step steps[] = {
      {R, 1500, 60000, 6, 0, 20000, 1},   // leaving running forward still copies
      {R, 1500, 800, 6, 0, 0, 1},         // not yet below 800: keep running down
      {R, 1200, 799, 1, 0, 0, 1},         // below 800, not below 80: reverse the field
      {R, 200, 300, 1, 1, 0, 1},          // build-up reverse, armature held at 0
      {R, -999, 200, 1, 1, 0, 1},
      {R, -1000, 100, 3, 1, 0, 1},        // field reached: running reverse next
      {R, -1100, 100, 3, 1, 20000, 1},
  };
  run_sequence(steps);
}

TEST_F(Fsm1, DirectReversalFromReverseToForward) {
  start_driving(3, 1, -15000);
  const Step steps[] = {
      {D, -1500, 60000, 5, 1, -15000, 1},
      {D, -1500, 800, 5, 1, 0, 1},
      {D, -1200, 100, 2, 1, 0, 1},
      {D, -200, -500, 2, 0, 0, 1},
      {D, 999, 0, 2, 0, 0, 1},
      {D, 1000, 0, 4, 0, 0, 1},
      {D, 1100, 0, 4, 0, -15000, 1},
  };
  run_sequence(steps);
}

TEST_F(Fsm1, RunDownAlreadyBelowStopTakesTheNewDirectionUpFromStopped) {
  start_driving(6, 0, 20000);
  rad_paka = R;
  Out_kotva = 79;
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
