// The core and exception model on the board's own test image (tests/image).
#include <gtest/gtest.h>

#include <string>

#include "board.hpp"
#include "board_listener.hpp"
#include "mmio_dispatch.hpp"
#include "test_image_fixture.hpp"
#include "cpu.hpp"
#include "exceptions.hpp"
#include "timer.hpp"

namespace {

TEST_F(TestImage, SysTickTicksOnePeriodAfterStartAndThenEveryPeriod) {
  start(1);
  vb::Cycle started = 0, first_tick = 0;
  board.every(8, [&](vb::Cycle cycle) {
    if (started == 0 && board.read("systick_started") != 0) started = cycle;
    if (first_tick == 0 && board.read("ticks") != 0) first_tick = cycle;
  });
  ASSERT_TRUE(board.run_for(0.0101).time_reached);
  ASSERT_NE(started, 0u);
  // 800 core cycles at 8 MHz = 6400 board cycles; sampled every 8, a block late at most.
  EXPECT_NEAR(static_cast<double>(first_tick - started), 6400.0, 120.0);
  EXPECT_NEAR(static_cast<double>(board.read("ticks")), 100.0, 1.0);
}

TEST_F(TestImage, EqualPrioritiesWaitHigherPreemptsLowestNumberFirst) {
  start(2);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  ASSERT_EQ(board.read("order_count"), 3);
  EXPECT_EQ(board.read("order[0]"), 0);
  EXPECT_EQ(board.read("order[1]"), 2);
  EXPECT_EQ(board.read("order[2]"), 1);
  EXPECT_EQ(board.read("nested_in_irq2"), 1);
  EXPECT_EQ(board.exceptions().tail_chains(), 1u);
}

// An interrupt pended under PRIMASK or BASEPRI waits for their release, also after
// entries that found them clear (the exception model keeps the masks it read
// until MSR or CPS may change them).
TEST_F(TestImage, InterruptsPendedUnderCpsidOrBasepriWaitForTheirRelease) {
  start(43);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  ASSERT_EQ(board.read("done"), 1);
  const std::int64_t expected[5] = {1, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(board.read("mask_counts[" + std::to_string(i) + "]"), expected[i]) << i;
}

TEST_F(TestImage, VariablesByNameWithTheirTypes) {
  start(0);
  EXPECT_EQ(board.read("signed_value"), -1234);
  board.write("signed_value", -2);
  EXPECT_EQ(board.read("signed_value"), -2);
  EXPECT_EQ(board.find_variable("order[7]")->size, 4u);
  EXPECT_FALSE(board.find_variable("order[8]"));
  EXPECT_FALSE(board.find_variable("no_such_variable"));
}

}  // namespace

namespace {

TEST_F(TestImage, RegistersAndFlagsSurviveInterruptsLandingAnywhere) {
  start(4);
  ASSERT_TRUE(run_until_done(2.0).time_reached);
  ASSERT_EQ(board.read("done"), 1);
  EXPECT_GT(board.read("ticks"), 10000) << "SysTick must have hit the loop often";
  EXPECT_GT(board.core().split_points().splits_taken(), 1000u) << "and entered inside its long blocks";
  EXPECT_EQ(board.read("register_errors"), 0);
  // The core reads r0..r15 from Unicorn's own array (on 2.0.x): the same values as
  // Unicorn's register reads, here after the run of interrupts.
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  EXPECT_EQ(board.core().reads_registers_directly(), major == 2 && minor == 0);
  for (int i = 0; i < 16; ++i) {
    const int reg = i < 13 ? UC_ARM_REG_R0 + i : i == 13 ? UC_ARM_REG_SP : i == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
    std::uint32_t value = 0;
    uc_reg_read(board.core().engine().handle(), reg, &value);
    EXPECT_EQ(board.core().read_register(vb::core_register(static_cast<unsigned>(i))), value) << "r" << i;
  }
}

// On 2.0.x the board's four regions mapped with uc_mmio_map (peripherals, system
// control space, DWT, DBGMCU) are dispatched straight to its callbacks
// (mmio_dispatch.hpp), and forgotten when the board closes its engine.
TEST(DirectMmio, TheBoardsRegionsAreNotedAndForgottenWithTheEngine) {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  if (major != 2 || minor != 0) GTEST_SKIP() << "Unicorn 2.0.x only";
  uc_engine* uc = nullptr;
  {
    vb::Board board{VBOARD_TEST_IMAGE};
    uc = board.core().engine().handle();
    EXPECT_EQ(vb::direct_mmio_regions(uc), 4u);
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("test_mode", 2);  // interrupts pended and prioritised through the NVIC
    ASSERT_TRUE(board.run_for(0.001).time_reached);
    EXPECT_EQ(board.read("done"), 1);
    EXPECT_EQ(board.read("order_count"), 3);
  }
  EXPECT_EQ(vb::direct_mmio_regions(uc), 0u);
}

TEST_F(TestImage, ConsoleBytesLeaveOneCharacterTimeApart) {
  struct Capture : vb::BoardListener {
    std::string text;
    std::vector<vb::Cycle> at;
    void on_console_byte(std::uint8_t byte, vb::Cycle cycle) override {
      text.push_back(static_cast<char>(byte));
      at.push_back(cycle);
    }
  } capture;
  board.add_listener(&capture);
  start(3);
  ASSERT_TRUE(run_until_done(0.01).time_reached);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_EQ(capture.text, "hello\r\n");
  ASSERT_EQ(capture.at.size(), 7u);
  // 10 bits of 69 core cycles at 8 MHz: 690 x 8 board cycles per character, back to back.
  for (std::size_t i = 1; i < capture.at.size(); ++i) EXPECT_EQ(capture.at[i] - capture.at[i - 1], 5520u);
}

struct GuardCase {
  int mode;
  const char* message;
};

class Guards : public TestImage, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guards, StopTheRunWithAReport) {
  start(GetParam().mode);
  const vb::RunResult result = board.run_for(0.05);
  EXPECT_TRUE(result.fault);
  EXPECT_FALSE(result.time_reached);
  EXPECT_NE(result.reason.find(GetParam().message), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("PC 0x08"), std::string::npos) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(TestImage, Guards,
                         ::testing::Values(GuardCase{5, "write to flash"}, GuardCase{6, "undefined instruction"},
                                           GuardCase{7, "stack overflow"}, GuardCase{8, "unmodelled peripheral"},
                                           GuardCase{9, "lock-up"}));

}  // namespace

namespace {

// TIM1 on the test image: 8 MHz timer clock (8 board cycles per count), ARR 100.
TEST_F(TestImage, Tim1CentreAlignedPwmPreloadAndBreak) {
  struct Outputs : vb::BoardListener {
    std::vector<vb::PwmPeriod> periods;
    std::vector<std::pair<vb::Cycle, vb::GateState>> changes;
    void on_pwm_period(const vb::PwmPeriod& period) override {
      if (period.output <= vb::kArmatureRegen) periods.push_back(period);
    }
    void on_gates(const vb::GateState& gates, vb::Cycle cycle) override { changes.emplace_back(cycle, gates); }
  } outputs;
  board.add_listener(&outputs);
  start(10);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  ASSERT_GE(outputs.periods.size(), 6u);
  for (std::size_t i = outputs.periods.size() - 4; i < outputs.periods.size(); ++i) {
    const vb::PwmPeriod& p = outputs.periods[i];
    EXPECT_EQ(p.period, 1600u) << "2 x ARR counts of 8 cycles";
    EXPECT_EQ(p.high, 400u) << "output " << p.output << ": CH1 CNT < 25 up, <= 25 down; CH2 (PWM2) CNT > 75";
  }
  auto last_high = [&](vb::PwmOutput output) {
    for (auto it = outputs.periods.rbegin(); it != outputs.periods.rend(); ++it) {
      if (it->output == output) return it->high;
    }
    return vb::Cycle{0};
  };
  // CH1's rising edge 25 counts before the bottom, falling 25 counts after it.
  const vb::Cycle bottom = outputs.periods.back().end;
  bool found_rise = false;
  for (const auto& [cycle, gates] : outputs.changes) {
    if (cycle + 200 == bottom && gates.armature_motoring) found_rise = true;
  }
  EXPECT_TRUE(found_rise);

  // A new CCR1 written mid-period takes effect at the next update event only.
  board.write("new_ccr1", 50);
  ASSERT_TRUE(board.run_for(0.0005).time_reached);
  EXPECT_EQ(last_high(vb::kArmatureMotoring), 800u);
  EXPECT_EQ(last_high(vb::kArmatureRegen), 400u);

  // Break: outputs off at once; back at the first update event after release (AOE).
  outputs.changes.clear();
  board.set_break_input(true);
  EXPECT_FALSE(board.tim1().main_output_enabled());
  EXPECT_FALSE(board.gates().armature_motoring);
  EXPECT_FALSE(board.gates().armature_regen);
  ASSERT_TRUE(board.run_for(0.0005).time_reached);
  EXPECT_FALSE(board.tim1().main_output_enabled()) << "held break keeps MOE clear";
  for (const auto& change : outputs.changes) {
    EXPECT_FALSE(change.second.armature_motoring || change.second.armature_regen);
  }
  board.set_break_input(false);
  const vb::Cycle released = board.now();
  EXPECT_FALSE(board.tim1().main_output_enabled());
  vb::Cycle back_on = 0;
  board.every(8, [&](vb::Cycle cycle) {
    if (back_on == 0 && board.tim1().main_output_enabled()) back_on = cycle;
  });
  ASSERT_TRUE(board.run_for(0.0005).time_reached);
  ASSERT_NE(back_on, 0u);
  EXPECT_LE(back_on - released, 800u + 16) << "within half a period (one update event)";
}

}  // namespace
