// The firmware image build/target/kelvara.elf on the board: start-up, the time
// base, the interrupt chain's indicator, the CAN rotation, the break input and
// the console, seen from outside the chip as a bench would see them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_listener.hpp"
#include "elf_image.hpp"
#include "bxcan.hpp"
#include "gpio.hpp"
#include "nvic.hpp"
#include "timer.hpp"

namespace {

constexpr const char* kBanner = "\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n";

struct Bench : vb::BoardListener {
  std::string console;
  std::vector<vb::Cycle> console_at;
  std::vector<vb::CanFrame> frames;
  std::vector<vb::Cycle> frame_at;
  std::vector<vb::Cycle> pa10_edges;
  vb::Cycle armature_on_at = 0;  // last cycle at which TIM1 CH1 or CH2 switched on

  void on_console_byte(std::uint8_t byte, vb::Cycle cycle) override {
    console.push_back(static_cast<char>(byte));
    console_at.push_back(cycle);
  }
  void on_can_frame(const vb::CanFrame& frame, vb::Cycle cycle) override {
    frames.push_back(frame);
    frame_at.push_back(cycle);
  }
  void on_pin(char port, unsigned pin, bool, vb::Cycle cycle) override {
    if (port == 'A' && pin == 10) pa10_edges.push_back(cycle);
  }
  void on_gates(const vb::GateState& gates, vb::Cycle cycle) override {
    if (gates.armature_motoring || gates.armature_regen) armature_on_at = cycle;
  }
  // Cycle at which the text starting at `position` of the console began to leave the line.
  vb::Cycle sent_at(std::size_t position) const { return console_at.at(position); }
};

class Firmware : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::ifstream(KELVARA_ELF).good()) << KELVARA_ELF << " is missing: build the target first";
    board = std::make_unique<vb::Board>(KELVARA_ELF);
    board->add_listener(&bench);
  }
  void run_to(double seconds) {
    const vb::RunResult result = board->run_until(vb::cycles_from_seconds(seconds));
    ASSERT_TRUE(result.time_reached) << result.reason;
  }
  std::unique_ptr<vb::Board> board;
  Bench bench;
};

TEST_F(Firmware, BootsToTheBannerWellWithinTheFirstSecond) {
  run_to(1.0);
  ASSERT_GE(bench.console.size(), std::string(kBanner).size());
  EXPECT_EQ(bench.console.substr(0, std::string(kBanner).size()), kBanner);
  const vb::Cycle banner_done = bench.sent_at(std::string(kBanner).size() - 1);
  EXPECT_LT(vb::seconds_from_cycles(banner_done), 0.1);
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

// The firmware's variables mean something once its start-up code has reached main,
// after power-up and again after a reset (RAM kept, so they hold old values then).
TEST_F(Firmware, StartedOnceTheStartUpCodeReachesMainAgainAfterAReset) {
  EXPECT_FALSE(board->firmware_started());
  const vb::Symbol* main = board->image().find("main");
  ASSERT_NE(main, nullptr);
  bool started_at_main = false;
  board->before_instruction(main->address, [&](vb::Cycle) { started_at_main = board->firmware_started(); });
  run_to(0.0005);
  EXPECT_FALSE(board->firmware_started()) << "the clock set-up runs first";
  run_to(0.01);
  EXPECT_TRUE(board->firmware_started());
  EXPECT_FALSE(started_at_main) << "main's first instruction is where it starts, not before";
  board->system_reset(vb::ResetCause::kSoftware);
  run_to(0.0101);
  EXPECT_FALSE(board->firmware_started());
  run_to(0.03);
  EXPECT_TRUE(board->firmware_started());
}

TEST_F(Firmware, DelayOfAThousandTicksBetweenOpeningTheLinesAndTheBreakLine) {
  // Delay_ms(1000) runs between opening TIM1's update line and the break line.
  std::int64_t ticks_at_update_line = -1, ticks_at_break_line = -1;
  vb::Cycle update_line_at = 0, break_line_at = 0;
  board->every(640, [&](vb::Cycle cycle) {
    if (ticks_at_update_line < 0 && board->nvic().is_enabled(16 + 25)) {
      ticks_at_update_line = board->read("SystemTicks");
      update_line_at = cycle;
    }
    if (ticks_at_break_line < 0 && board->nvic().is_enabled(16 + 24)) {
      ticks_at_break_line = board->read("SystemTicks");
      break_line_at = cycle;
    }
  });
  run_to(1.2);
  ASSERT_GE(ticks_at_update_line, 0);
  ASSERT_GE(ticks_at_break_line, 0);
  EXPECT_EQ(ticks_at_break_line - ticks_at_update_line, 1000);
  // Between 999 and 1000 full ticks of 63999 cycles, sampled every 640 cycles.
  const double elapsed = static_cast<double>(break_line_at - update_line_at);
  EXPECT_GT(elapsed, 999.0 * 63999 - 640);
  EXPECT_LT(elapsed, 1000.0 * 63999 + 640);
}

TEST_F(Firmware, Pa10IsATenKilohertzSquareWave) {
  run_to(1.5);
  std::vector<vb::Cycle> edges;
  for (vb::Cycle edge : bench.pa10_edges) {
    if (edge > vb::cycles_from_seconds(1.2)) edges.push_back(edge);
  }
  ASSERT_GT(edges.size(), 5000u);
  for (std::size_t i = 1; i < edges.size(); ++i) {
    // One edge per PWM period (3200 cycles), moved by the update handler's entry
    // latency: what the interrupted instruction and the handler's path take, plus
    // the board's wait for the end of the block (at most 52 cycles on this image).
    EXPECT_NEAR(static_cast<double>(edges[i] - edges[i - 1]), 3200.0, 64.0) << "edge " << i;
  }
  const double mean = static_cast<double>(edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
  EXPECT_NEAR(mean, 3200.0, 0.5);
}

TEST_F(Firmware, FirstCanFrameIsFrameFourThenTheRotation) {
  // The armature sensor at its nominal zero while the start-up measures it (until
  // 0.712 s), then 193 x (3110 - 3100) = 1930 mA before the first frame at 1 s.
  board->set_adc_raw(6, 3110);
  run_to(0.8);
  board->set_adc_raw(6, 3100);
  run_to(1.3);
  ASSERT_GE(bench.frames.size(), 5u);
  const vb::CanFrame& first = bench.frames[0];
  EXPECT_EQ(first.id, 4u);
  EXPECT_FALSE(first.ide);
  EXPECT_FALSE(first.rtr);
  ASSERT_EQ(first.dlc, 4);
  const std::int32_t current = static_cast<std::int32_t>(first.data[0] | first.data[1] << 8 | first.data[2] << 16 |
                                                         static_cast<std::uint32_t>(first.data[3]) << 24);
  EXPECT_EQ(current, 1930);
  const unsigned rotation[] = {4, 5, 6, 7, 4};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bench.frames[i].id, rotation[i]) << "frame " << i;
  EXPECT_NEAR(vb::seconds_from_cycles(bench.frame_at[1] - bench.frame_at[0]), 0.050, 0.0005);
}

TEST_F(Firmware, FirstStatusLineAfterNineteenTransmitSlots) {
  run_to(2.2);
  const std::size_t line = bench.console.find("If ");
  ASSERT_NE(line, std::string::npos) << bench.console;
  const std::size_t line_end = bench.console.find('\n', line);
  ASSERT_NE(line_end, std::string::npos);
  // A slot's frame ends on the bus ~0.1 ms after the slot, the line takes 8 ms and
  // the next slot is 50 ms later: the frames done by the line's end count the slots.
  const vb::Cycle line_done = bench.sent_at(line_end);
  std::size_t slots_before = 0;
  for (vb::Cycle at : bench.frame_at) slots_before += at < line_done ? 1 : 0;
  EXPECT_EQ(slots_before, 19u);
  EXPECT_GT(vb::seconds_from_cycles(bench.sent_at(line) - bench.frame_at.at(17)), 0.040);
  EXPECT_NE(bench.console.find("FSM0 0 FSM1 0", line), std::string::npos) << bench.console.substr(line);
}

TEST_F(Firmware, ConsolePairZeroNineSwitchesTheStatusLineOff) {
  run_to(2.5);
  ASSERT_NE(bench.console.find("If "), std::string::npos);
  const std::uint8_t pair[] = {0, 9};
  board->console_input(pair, sizeof pair);
  run_to(5.0);
  const std::size_t reply = bench.console.find("\r\nZmena nastaveni vysilani na    0\r\n");
  ASSERT_NE(reply, std::string::npos) << bench.console;
  EXPECT_EQ(bench.console.find("If ", reply), std::string::npos) << bench.console.substr(reply);
  EXPECT_EQ(board->read("vysilej"), 0);
}

struct BreakCase {
  bool held;
  bool outputs_enabled_after_start;
};

class BreakInput : public Firmware, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakInput, HeldBreakKeepsTim1OffAndTheLoopAlive) {
  if (GetParam().held) board->set_break_input(true);
  run_to(1.5);
  EXPECT_EQ(board->tim1().main_output_enabled(), GetParam().outputs_enabled_after_start);
  const std::size_t frames_at_start = bench.frames.size();
  const std::int64_t ticks_at_start = board->read("SystemTicks");
  const std::size_t edges_at_start = bench.pa10_edges.size();
  run_to(3.5);
  EXPECT_EQ(board->tim1().main_output_enabled(), GetParam().outputs_enabled_after_start);
  EXPECT_FALSE(board->gates().armature_motoring);
  EXPECT_FALSE(board->gates().armature_regen);
  EXPECT_EQ(bench.armature_on_at, 0u);
  // The main loop and the interrupt chain go on: slots, ticks, PA10, status lines.
  EXPECT_GE(bench.frames.size() - frames_at_start, 35u);
  EXPECT_NEAR(static_cast<double>(board->read("SystemTicks") - ticks_at_start), 2000.0, 2.0);
  EXPECT_GT(bench.pa10_edges.size() - edges_at_start, 15000u);
  EXPECT_NE(bench.console.find("If ", bench.console.find("If ") + 1), std::string::npos);
  const bool message = bench.console.find("Draku, shodili jsme menic break vstupem!") != std::string::npos;
  EXPECT_EQ(message, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(Firmware, BreakInput, ::testing::Values(BreakCase{true, false}, BreakCase{false, true}));

}  // namespace

namespace {

TEST_F(Firmware, Pa11TogglesOnlyWhileAPeerAcknowledges) {
  std::vector<vb::Cycle> pa11;
  // The indicator's edges once it is an output: before Init_GPIO the pin is a
  // floating input, whose level wanders with the board's floating inputs (and
  // may change as Init_GPIO makes it an output).
  struct Pa11 : vb::BoardListener {
    std::vector<vb::Cycle>* edges;
    vb::Board* board;
    bool output_before = false;
    void on_pin(char port, unsigned pin, bool, vb::Cycle cycle) override {
      if (port == 'A' && pin == 11 && output_before) edges->push_back(cycle);
      output_before = board->gpio('A').is_output(11);
    }
  } listener;
  listener.edges = &pa11;
  listener.board = board.get();
  board->add_listener(&listener);
  board->set_can_peer(false);
  run_to(2.0);
  EXPECT_TRUE(bench.frames.empty());
  EXPECT_TRUE(pa11.empty());
  EXPECT_GE(board->can().transmit_errors(), 128u) << "unacknowledged attempts make the controller error passive";
  board->set_can_peer(true);
  run_to(3.0);
  // The three waiting mailboxes go out at once, then one frame per slot.
  EXPECT_GE(bench.frames.size(), 20u);
  EXPECT_GE(pa11.size(), 15u);
}

TEST_F(Firmware, FramesFromAPeerReachTheReceiveInterrupt) {
  run_to(1.1);
  vb::CanFrame mode;
  mode.id = 2;
  mode.dlc = 1;
  mode.data[0] = 3;
  board->can_inject(mode);
  vb::CanFrame reference;
  reference.id = 0;
  reference.dlc = 4;
  const std::int32_t milliamps = -98765;  // inside the range the link stores exactly
  for (int i = 0; i < 4; ++i)
    reference.data[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(milliamps) >> (8 * i));
  board->can_inject(reference);
  run_to(1.2);
  EXPECT_EQ(board->read("pal_FSM"), 3);
  EXPECT_EQ(board->read("stav_FSM0"), 1) << "mode request 3 puts the idle state machine into CAN mode";
  EXPECT_EQ(board->read("CAN_ref_kotva"), milliamps);
}

}  // namespace

namespace {

// Automatic recovery counts 128 runs of 11 recessive bits: on an idle bus 1408 bit
// times (2.1 ms); while other nodes send back to back, one run per frame.
TEST_F(Firmware, BusOffRecoveryCountsRunsOfRecessiveBitsOnTheBus) {
  struct PeerFrames : vb::BoardListener {
    unsigned count = 0;
    void on_can_frame_from_peer(const vb::CanFrame&, const vb::CanSender&, vb::Cycle) override { ++count; }
  } peer;
  board->add_listener(&peer);
  run_to(1.1);
  board->force_can_bus_off();
  run_to(1.1021);
  EXPECT_TRUE(board->can().bus_off());
  run_to(1.1022);
  EXPECT_FALSE(board->can().bus_off()) << "an idle bus: 1408 bit times of 1.5 us";

  board->force_can_bus_off();
  vb::CanFrame other;  // an identifier the controller does not decode
  other.id = 3;
  other.dlc = 8;
  for (int n = 0; n < 200; ++n) board->can_inject(other);
  unsigned frames_at_recovery = 0;
  board->every(64, [&](vb::Cycle) {
    if (frames_at_recovery == 0 && !board->can().bus_off()) frames_at_recovery = peer.count;
  });
  run_to(1.15);
  EXPECT_GE(frames_at_recovery, 127u);
  EXPECT_LE(frames_at_recovery, 129u);
}

}  // namespace
