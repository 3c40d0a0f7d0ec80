// Operating-mode machine: the idle state's entry precedence and clearing, the
// three driving modes and what each hands to the direction and field machine,
// the CAN-loss recovery with its millisecond counting, and the CAN link's values
// taking effect only in CAN mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "comm/can_link_rx.hpp"
#include "controller_state.hpp"
#include "base/state.hpp"
#include "supervision/state_machines.hpp"

namespace {

constexpr int8_t P = 0, R = 1, D = 3;
constexpr uint8_t kCanModeRequest = 3;

// A pass of the direction and field machine in its stopped state writes
// buzeni_max = 0; a sentinel there shows whether the pass ran it.
constexpr uint32_t kUntouchedFieldLimit = 4242;

class Fsm0 : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    reset_controller_state();
    CAN_rx_ref_kotva = 0;
    CAN_rx_paka = 0;
  }

  // Pedal centred, lever above the entry window: idle stays idle on its own.
  static void inputs_outside_local_window() {
    rad_paka_adc = 101;
    plyn_pedal = 2000;
  }

  // One millisecond of the time base followed by one pass.
  static void millisecond_pass() {
    flag_1ms = 1;
    FSM0();
  }
};

struct IdleCase {
  uint8_t code;
  uint8_t request;
  uint16_t lever_reading;
  uint32_t pedal_reading;
  uint8_t to;
};

std::ostream& operator<<(std::ostream& os, const IdleCase& c) {
  return os << "code " << int{c.code} << " pal_FSM " << int{c.request} << " lever " << c.lever_reading << " pedal "
            << c.pedal_reading << " -> " << int{c.to};
}

class Fsm0Idle : public Fsm0, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(Fsm0Idle, LocalWinsOverCanWhichWinsOverManual) {
  const IdleCase& c = GetParam();
  UART_code_en = c.code;
  pal_FSM = c.request;
  rad_paka_adc = c.lever_reading;
  plyn_pedal = c.pedal_reading;
  FSM0();
  EXPECT_EQ(stav_FSM0, c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Fsm0Table, Fsm0Idle,
    ::testing::Values(IdleCase{0, 0, 101, 2000, 0}, IdleCase{1, 0, 101, 2000, 5}, IdleCase{0, 3, 101, 2000, 1},
                      IdleCase{0, 2, 101, 2000, 0}, IdleCase{0, 255, 101, 2000, 0}, IdleCase{1, 3, 101, 2000, 1},
                      // the local window: lever 0..100, pedal 1801..2199
                      IdleCase{0, 0, 100, 1801, 6}, IdleCase{0, 0, 0, 2199, 6}, IdleCase{0, 0, 101, 1801, 0},
                      IdleCase{0, 0, 100, 1800, 0}, IdleCase{0, 0, 100, 2200, 0}, IdleCase{0, 0, 50, 4095, 0},
                      IdleCase{1, 3, 0, 2000, 6}, IdleCase{1, 0, 100, 2199, 6}, IdleCase{0, 3, 100, 1801, 6},
                      IdleCase{1, 0, 100, 2200, 5}, IdleCase{1, 3, 100, 1800, 1}));

TEST_F(Fsm0, IdlePassClearsEverythingAndDoesNotRunTheDirectionMachine) {
  pal_FSM = kCanModeRequest;  // the pass that leaves the idle state clears as well
  inputs_outside_local_window();
  reg_kotva_en = 1;
  reg_buzeni_en = 1;
  Sum_kotva = 5555;
  Sum_buzeni = -6666;
  CAN_ref_kotva = 7777;
  In_ref_kotva = 8888;
  rad_paka = D;
  CAN_rx_ref_kotva = 9999;
  CAN_rx_paka = R;
  stav = 4;
  buzeni_max = kUntouchedFieldLimit;
  FSM0();
  EXPECT_EQ(stav_FSM0, 1);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);
  EXPECT_EQ(Sum_kotva, 0);
  EXPECT_EQ(Sum_buzeni, 0);
  EXPECT_EQ(CAN_ref_kotva, 0);
  EXPECT_EQ(In_ref_kotva, 0);
  EXPECT_EQ(rad_paka, P);
  EXPECT_EQ(CAN_rx_ref_kotva, 0);
  EXPECT_EQ(CAN_rx_paka, 0);
  EXPECT_EQ(stav, 4) << "the direction machine keeps its state while idle";
  EXPECT_EQ(buzeni_max, kUntouchedFieldLimit);
}

TEST_F(Fsm0, FramesReceivedBeforeCanModeAreLost) {
  pal_FSM = kCanModeRequest;
  inputs_outside_local_window();
  CAN_rx_ref_kotva = 40000;
  CAN_rx_paka = D;
  stav = 0;
  FSM0();  // idle pass, leaves for CAN mode
  FSM0();  // first CAN pass: reference 0, lever P
  EXPECT_EQ(stav_FSM0, 1);
  EXPECT_EQ(CAN_ref_kotva, 0);
  EXPECT_EQ(rad_paka, P);
  EXPECT_EQ(stav, 0);

  CAN_rx_ref_kotva = 40000;  // the vehicle unit's next frames
  CAN_rx_paka = D;
  FSM0();
  EXPECT_EQ(CAN_ref_kotva, 40000);
  EXPECT_EQ(stav, 2);
}

// Each state's command sources: with the direction machine running forward, the
// reference it copies tells which source the pass handed over.
struct SourceCase {
  uint8_t state;
  int32_t reference_seen;
  int8_t lever_seen;
};

std::ostream& operator<<(std::ostream& os, const SourceCase& c) { return os << "FSM0 state " << int{c.state}; }

class Fsm0Sources : public Fsm0, public ::testing::WithParamInterface<SourceCase> {};

constexpr int32_t kCanReference = 33333;
constexpr int32_t kConsoleReference = 500;
constexpr int32_t kPedalReferenceAt2000 = -2320;  // 2000 * 200000 / 4095 - 100000

TEST_P(Fsm0Sources, TheCanLinksValuesReachTheDirectionMachineOnlyInCanMode) {
  const SourceCase& c = GetParam();
  stav_FSM0 = c.state;
  CAN_rx_ref_kotva = kCanReference;
  CAN_rx_paka = D;
  UART_ref_kotva = kConsoleReference;
  UART_paka = D;
  rad_paka_adc = 1960;  // local lever: N
  plyn_pedal = 2000;
  stav = 4;
  reg_kotva_en = 1;
  reg_buzeni_en = 1;
  FSM0();
  EXPECT_EQ(CAN_ref_kotva, c.reference_seen);
  EXPECT_EQ(rad_paka, c.lever_seen);
  EXPECT_EQ(In_ref_kotva, c.reference_seen) << "copied by the running-forward state";
  EXPECT_EQ(stav, c.lever_seen == D ? 4 : 6);
}

INSTANTIATE_TEST_SUITE_P(Fsm0Table, Fsm0Sources,
                         ::testing::Values(SourceCase{1, kCanReference, D},            // CAN mode
                                           SourceCase{3, kCanReference, D},            // CAN mode on probation
                                           SourceCase{5, kConsoleReference, D},        // manual mode
                                           SourceCase{6, kPedalReferenceAt2000, 2}));  // local mode

TEST_F(Fsm0, IdleAndManualPassesIgnoreAFrameInTheCanLinksVariables) {
  // Idle: cleared, nothing handed over.
  inputs_outside_local_window();
  CAN_rx_ref_kotva = kCanReference;
  CAN_rx_paka = R;
  FSM0();
  EXPECT_EQ(CAN_ref_kotva, 0);
  EXPECT_EQ(rad_paka, P);

  // Manual: a frame arriving on every pass never replaces the console's values.
  stav_FSM0 = 5;
  UART_ref_kotva = -1200;
  UART_paka = R;
  for (int pass = 0; pass < 3; ++pass) {
    CAN_rx_ref_kotva = kCanReference;
    CAN_rx_paka = D;
    FSM0();
    EXPECT_EQ(CAN_ref_kotva, -1200);
    EXPECT_EQ(rad_paka, R);
  }
  EXPECT_EQ(stav, 1) << "the direction machine followed the console's R";
}

TEST_F(Fsm0, CanModeLeavesOnlyForManualModeAndTheLinkErrorWins) {
  struct Case {
    uint8_t code, error, request;
    uint8_t to;
  };
  const Case cases[] = {{0, 0, 0, 1}, {0, 0, 3, 1}, {0, 0, 77, 1}, {1, 0, 0, 5}, {0, 1, 0, 2}, {1, 1, 3, 2}};
  for (const Case& c : cases) {
    reset();
    stav_FSM0 = 1;
    UART_code_en = c.code;
    CAN_err_tx = c.error;
    pal_FSM = c.request;
    rad_paka_adc = 4095;  // no local input is looked at
    FSM0();
    EXPECT_EQ(stav_FSM0, c.to) << "code " << int{c.code} << " error " << int{c.error};
  }
}

TEST_F(Fsm0, ManualCodeInCanModeStillRunsOnePassOnTheCanValues) {
  stav_FSM0 = 1;
  stav = 4;
  CAN_rx_ref_kotva = 25000;
  CAN_rx_paka = D;
  UART_code_en = 1;
  UART_ref_kotva = 100;
  UART_paka = D;
  FSM0();
  EXPECT_EQ(stav_FSM0, 5);
  EXPECT_EQ(In_ref_kotva, 25000);
  EXPECT_EQ(UART_control_en, 0);
  FSM0();  // first manual pass
  EXPECT_EQ(In_ref_kotva, 100);
  EXPECT_EQ(UART_control_en, 1);
}

TEST_F(Fsm0, ManualModeHasNoWayOutAndPassesAnyLeverByteUnchanged) {
  stav_FSM0 = 5;
  pal_FSM = kCanModeRequest;
  rad_paka_adc = 4095;
  plyn_pedal = 2000;
  UART_paka = 200;  // reaches the direction machine as -56: no position
  buzeni_max = kUntouchedFieldLimit;
  for (int pass = 0; pass < 3; ++pass) FSM0();
  EXPECT_EQ(stav_FSM0, 5);
  EXPECT_EQ(rad_paka, -56);
  EXPECT_EQ(UART_control_en, 1);
  EXPECT_EQ(stav, 0);
  EXPECT_EQ(buzeni_max, 0u) << "the direction machine ran in its stopped state";
}

struct PedalCase {
  uint32_t reading;
  int32_t reference_ma;
};

TEST_F(Fsm0, LocalModePedalReference) {
  const PedalCase cases[] = {{0, -100000}, {1801, -12040}, {2047, -25}, {2048, 24}, {2199, 7399}, {4095, 100000}};
  for (const PedalCase& c : cases) {
    stav_FSM0 = 6;
    rad_paka_adc = 0;
    plyn_pedal = c.reading;
    FSM0();
    EXPECT_EQ(CAN_ref_kotva, c.reference_ma) << "pedal " << c.reading;
  }
}

struct LeverCase {
  uint16_t reading;
  int8_t position;
  uint8_t mode_after;
};

TEST_F(Fsm0, LocalModeLeverBandsAndExit) {
  // The direction machine starts stopped each time: R and D move it out of 0,
  // which shows it ran with the computed position.
  const LeverCase cases[] = {{0, 0, 6},    {1479, 0, 6}, {1480, 1, 6}, {1959, 1, 6}, {1960, 2, 6},
                             {2200, 2, 6}, {2201, 2, 0}, {2439, 2, 0}, {2440, 3, 0}, {4095, 3, 0}};
  for (const LeverCase& c : cases) {
    reset();
    stav_FSM0 = 6;
    rad_paka_adc = c.reading;
    plyn_pedal = 2000;
    buzeni_max = kUntouchedFieldLimit;
    FSM0();
    SCOPED_TRACE(::testing::Message() << "lever reading " << c.reading);
    EXPECT_EQ(rad_paka, c.position);
    EXPECT_EQ(stav_FSM0, c.mode_after);
    EXPECT_EQ(buzeni_max, 0u) << "the direction machine ran, also on the leaving pass";
    const uint8_t expected_stav = c.position == R ? 1 : c.position == D ? 2 : 0;
    EXPECT_EQ(stav, expected_stav);
  }
}

TEST_F(Fsm0, LocalModeIgnoresTheOtherSourcesUntilItReturnsToIdle) {
  stav_FSM0 = 6;
  rad_paka_adc = 1000;
  plyn_pedal = 2000;
  UART_code_en = 1;
  pal_FSM = kCanModeRequest;
  FSM0();
  EXPECT_EQ(stav_FSM0, 6);
  rad_paka_adc = 2201;
  FSM0();
  EXPECT_EQ(stav_FSM0, 0);
  FSM0();  // idle pass: the CAN request wins over the code
  EXPECT_EQ(stav_FSM0, 1);
}

TEST_F(Fsm0, ResetWithLeverAtPAndPedalCentredEntersLocalModeOnTheFirstPass) {
  UART_code_en = 1;
  pal_FSM = kCanModeRequest;
  rad_paka_adc = 40;
  plyn_pedal = 2100;
  FSM0();
  EXPECT_EQ(stav_FSM0, 6);
  EXPECT_EQ(stav, 0);
  FSM0();  // first local pass runs the direction machine
  EXPECT_EQ(CAN_ref_kotva, 2100 * 200000 / 4095 - 100000);
  EXPECT_EQ(rad_paka, P);
}

TEST_F(Fsm0, StatesAboveSixDoNothing) {
  for (const uint8_t state : {uint8_t{7}, uint8_t{128}, uint8_t{255}}) {
    stav_FSM0 = state;
    UART_code_en = 1;
    pal_FSM = kCanModeRequest;
    CAN_err_tx = 1;
    flag_1ms = 1;
    rad_paka_adc = 0;
    plyn_pedal = 2000;
    rad_paka = R;
    CAN_ref_kotva = 1234;
    In_ref_kotva = 5678;
    reg_kotva_en = 1;
    Sum_kotva = 99;
    buzeni_max = kUntouchedFieldLimit;
    FSM0();
    EXPECT_EQ(stav_FSM0, state);
    EXPECT_EQ(rad_paka, R);
    EXPECT_EQ(CAN_ref_kotva, 1234);
    EXPECT_EQ(In_ref_kotva, 5678);
    EXPECT_EQ(reg_kotva_en, 1);
    EXPECT_EQ(Sum_kotva, 99);
    EXPECT_EQ(flag_1ms, 1u);
    EXPECT_EQ(UART_control_en, 0);
    EXPECT_EQ(stav, 0);
    EXPECT_EQ(buzeni_max, kUntouchedFieldLimit) << "state " << int{state};
  }
}

// CAN-loss recovery: hold 500 ms at zero reference, 10 s probation on CAN, and a
// stop for good when the link fails again during the probation.

TEST_F(Fsm0, RecoveryHoldsFiveHundredMillisecondsThenProbationThenCanMode) {
  stav_FSM0 = 1;
  stav = 4;
  CAN_rx_ref_kotva = 20000;
  CAN_rx_paka = D;
  CAN_err_tx = 1;  // set by the CAN transmit step when no frame is acknowledged
  FSM0();
  EXPECT_EQ(stav_FSM0, 2);
  EXPECT_EQ(In_ref_kotva, 20000) << "the pass that detects the loss still runs on CAN";

  // Hold: reference and sums at zero, the direction machine frozen.
  Sum_kotva = 300;
  Sum_buzeni = 400;
  buzeni_max = kUntouchedFieldLimit;
  CAN_rx_paka = P;
  FSM0();  // flag_1ms still 0: nothing counted
  EXPECT_EQ(cas_obnovy, 0u);
  EXPECT_EQ(In_ref_kotva, 0);
  EXPECT_EQ(Sum_kotva, 0);
  EXPECT_EQ(Sum_buzeni, 0);
  EXPECT_EQ(stav, 4);
  EXPECT_EQ(buzeni_max, kUntouchedFieldLimit);

  for (uint32_t ms = 1; ms < 500; ++ms) {
    millisecond_pass();
    FSM0();  // passes between two flags count nothing
  }
  EXPECT_EQ(cas_obnovy, 499u);
  EXPECT_EQ(stav_FSM0, 2);
  EXPECT_EQ(CAN_err_tx, 1);
  EXPECT_EQ(flag_1ms, 0u) << "each flag is consumed";

  Sum_kotva = 300;
  millisecond_pass();
  EXPECT_EQ(stav_FSM0, 3);
  EXPECT_EQ(cas_obnovy, 0u);
  EXPECT_EQ(CAN_err_tx, 0);
  EXPECT_EQ(Sum_kotva, 0) << "the leaving pass still holds";
  EXPECT_EQ(stav, 4);

  // Probation: drives on the CAN values while counting 10 s.
  CAN_rx_paka = D;
  CAN_rx_ref_kotva = 18000;
  FSM0();
  EXPECT_EQ(In_ref_kotva, 18000);
  for (uint32_t ms = 1; ms < 10000; ++ms) millisecond_pass();
  EXPECT_EQ(stav_FSM0, 3);
  EXPECT_EQ(cas_obnovy, 9999u);
  millisecond_pass();
  EXPECT_EQ(stav_FSM0, 1);
  EXPECT_EQ(stav, 4);

  // Back in CAN mode, a new loss of the link gets its full hold again.
  CAN_err_tx = 1;
  FSM0();
  EXPECT_EQ(stav_FSM0, 2);
  for (uint32_t ms = 1; ms < 500; ++ms) millisecond_pass();
  EXPECT_EQ(stav_FSM0, 2);
  millisecond_pass();
  EXPECT_EQ(stav_FSM0, 3);
}

TEST_F(Fsm0, ALossDuringProbationStopsForGoodUntilTheManualCode) {
  stav_FSM0 = 3;
  stav = 4;
  CAN_rx_paka = D;
  CAN_rx_ref_kotva = 18000;
  for (int ms = 0; ms < 1200; ++ms) millisecond_pass();
  EXPECT_EQ(stav_FSM0, 3);
  CAN_err_tx = 1;
  reg_kotva_en = 1;
  FSM0();
  EXPECT_EQ(stav_FSM0, 4);
  EXPECT_EQ(In_ref_kotva, 18000) << "the leaving pass still runs on CAN";

  buzeni_max = kUntouchedFieldLimit;
  reg_buzeni_en = 1;
  for (int ms = 0; ms < 20000; ++ms) millisecond_pass();
  EXPECT_EQ(stav_FSM0, 4);
  EXPECT_EQ(stav, 0) << "the direction machine does not run: lever D would start a build-up";
  // The stopped state's outputs: no armature reference, no field, both regulators off.
  EXPECT_EQ(In_ref_kotva, 0);
  EXPECT_EQ(buzeni_max, 0u);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);

  UART_code_en = 1;
  FSM0();
  EXPECT_EQ(stav_FSM0, 5);
  EXPECT_EQ(CAN_err_tx, 1);
  FSM0();  // manual mode: the link's error no longer silences the break message
  EXPECT_EQ(CAN_err_tx, 0);
  EXPECT_EQ(UART_control_en, 1);
}

// The vehicle unit's frames 0 and 1 overdue by the receive time-out are a loss
// of the link like a failed transmission: the hold, then probation only on
// frames received after the loss, the stop when the unit stays silent.
class Fsm0ReceiveTimeout : public Fsm0 {
 protected:
  // The unit sends frames 0 and 1 every 10 ms (the receive interrupt stores the
  // values and the time of each).
  static void frames(int32_t reference, int8_t lever) {
    CAN_rx_ref_kotva = reference;
    CAN_rx_paka = lever;
    CAN_rx_ref_tick = SystemTicks;
    CAN_rx_paka_tick = SystemTicks;
  }
  // `ms` ticks with a pass in each, the unit sending or silent.
  static void passes(uint32_t ms, bool sending, int32_t reference = 30000) {
    for (uint32_t n = 0; n < ms; ++n) {
      SystemTicks = SystemTicks + 1;
      if (sending && SystemTicks % 10 == 0) frames(reference, D);
      millisecond_pass();
    }
  }
  static void enter_can_mode_running() {
    SystemTicks = 5000;
    pal_FSM = kCanModeRequest;
    inputs_outside_local_window();
    FSM0();
    ASSERT_EQ(stav_FSM0, 1);
    frames(30000, D);
    stav = 4;  // running forward
    passes(100, true);
    ASSERT_EQ(In_ref_kotva, 30000);
  }
};

TEST_F(Fsm0ReceiveTimeout, EntryRestartsTheTimeOutSoTheUnitsFirstFramesAreInTime) {
  SystemTicks = 1000000;  // long after the last frame before CAN mode
  pal_FSM = kCanModeRequest;
  inputs_outside_local_window();
  FSM0();
  passes(150, false);
  EXPECT_EQ(stav_FSM0, 1) << "no frame for 150 ms after the entry: still in time";
  passes(51, false);
  EXPECT_EQ(stav_FSM0, 2);
}

TEST_F(Fsm0ReceiveTimeout, EitherFrameOverdueIsALossAndTheCommandIsForgotten) {
  for (const bool reference_goes_silent : {true, false}) {
    reset();
    enter_can_mode_running();
    // One frame keeps coming, the other stops; at 200 ticks it is not yet overdue.
    for (uint32_t n = 0; n < 201; ++n) {
      SystemTicks = SystemTicks + 1;
      if (reference_goes_silent) CAN_rx_paka_tick = SystemTicks;
      else CAN_rx_ref_tick = SystemTicks;
      const uint32_t silent_for = SystemTicks - (reference_goes_silent ? CAN_rx_ref_tick : CAN_rx_paka_tick);
      FSM0();
      ASSERT_EQ(stav_FSM0, silent_for > 200 ? 2 : 1) << "silent for " << silent_for;
    }
    EXPECT_EQ(CAN_err_tx, 0) << "the transmit fault stays the transmit step's";
    EXPECT_EQ(In_ref_kotva, 30000) << "the pass that detects the loss still runs on CAN";
    EXPECT_EQ(CAN_rx_ref_kotva, 0) << "then the received command is forgotten";
    EXPECT_EQ(CAN_rx_paka, 0);
    FSM0();
    EXPECT_EQ(In_ref_kotva, 0);
  }
}

TEST_F(Fsm0ReceiveTimeout, ProbationRunsOnlyOnFramesReceivedAfterTheLoss) {
  enter_can_mode_running();
  passes(201, false);
  ASSERT_EQ(stav_FSM0, 2);
  // The unit is back during the hold, now asking for 10 A.
  passes(500, true, 10000);
  ASSERT_EQ(stav_FSM0, 3);
  passes(1, true, 10000);
  EXPECT_EQ(In_ref_kotva, 10000);
  passes(10000, true, 10000);
  EXPECT_EQ(stav_FSM0, 1) << "probation passed";
}

TEST_F(Fsm0ReceiveTimeout, AUnitSilentThroughTheHoldStopsTheDriveInProbation) {
  enter_can_mode_running();
  passes(201, false);
  ASSERT_EQ(stav_FSM0, 2);
  passes(500, false);
  ASSERT_EQ(stav_FSM0, 3);
  passes(1, false);
  EXPECT_EQ(stav_FSM0, 4) << "the probation's first pass finds the frames still overdue";
  EXPECT_EQ(In_ref_kotva, 0) << "nothing stale taken up on the way";
  passes(10, false);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(buzeni_max, 0u);
}

TEST_F(Fsm0, RecoveryChecksKeepTheirOrder) {
  struct Case {
    uint8_t from, code, error;
    uint32_t counted_before;  // cas_obnovy before a pass with the flag set
    uint8_t to;
  };
  const Case cases[] = {
      {2, 1, 1, 10, 5},                      // hold: the code leaves for manual mode
      {2, 1, 1, 499, 3},                     // ... unless the hold ends in the same pass
      {2, 0, 1, 498, 2},  {3, 1, 0, 10, 5},  // probation: code to manual
      {3, 0, 1, 10, 4},                      // link lost again
      {3, 1, 1, 10, 4},                      // the loss wins over the code
      {3, 0, 1, 9999, 1},                    // the end of probation wins over both
      {4, 0, 1, 9999, 4},                    // the stop neither counts nor ends by itself
      {4, 1, 1, 0, 5},
  };
  for (const Case& c : cases) {
    reset();
    stav_FSM0 = c.from;
    UART_code_en = c.code;
    CAN_err_tx = c.error;
    cas_obnovy = c.counted_before;
    millisecond_pass();
    EXPECT_EQ(stav_FSM0, c.to) << "from " << int{c.from} << " code " << int{c.code} << " error " << int{c.error}
                               << " count " << c.counted_before;
  }
}

}  // namespace
