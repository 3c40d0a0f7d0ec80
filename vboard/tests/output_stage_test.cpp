// TIM1's output stage after the reference manual's table of the output control
// bits, with the pins it leaves undriven; the dead-time generator on a
// complementary pair; and the break input PB12 read as a floating, pulled-up or
// pulled-down input.
#include <gtest/gtest.h>

#include <vector>

#include "board_listener.hpp"
#include "test_image_fixture.hpp"
#include "timer.hpp"

namespace {

using vb::Drive;
constexpr Drive U = Drive::undriven, L = Drive::low, H = Drive::high;

enum class TimReg : std::uint32_t { CR2 = 0x04, CCMR1 = 0x18, CCER = 0x20, BDTR = 0x44 };
constexpr std::uint32_t kCc1e = 1u << 0, kCc1p = 1u << 1, kCc1ne = 1u << 2, kCc1np = 1u << 3;
constexpr std::uint32_t kOssi = 1u << 10, kOssr = 1u << 11, kMoe = 1u << 15;
constexpr std::uint32_t kOis1 = 1u << 8, kOis1n = 1u << 9;
constexpr std::uint32_t kForcedInactive = 4u << 4, kForcedActive = 5u << 4;  // CCMR1.OC1M

void set(vb::Timer& timer, TimReg reg, std::uint32_t value) {
  timer.write(static_cast<std::uint32_t>(reg), value, 0xFFFFFFFFu);
}

struct StageRow {
  const char* what;
  std::uint32_t bdtr, ccer, cr2;
  bool reference;
  Drive oc1, oc1n;
};

TEST_F(TestImage, Tim1OutputControlBitsGiveTheManualsStates) {
  const StageRow rows[] = {
      {"MOE 1, neither enabled", kMoe, 0, 0, true, U, U},
      {"MOE 1, neither enabled, OSSR", kMoe | kOssr, 0, 0, true, U, U},
      {"MOE 1, CC1E: OC1 = OC1REF, OC1N not driven", kMoe, kCc1e, 0, true, H, U},
      {"MOE 1, CC1E with CC1P", kMoe, kCc1e | kCc1p, 0, true, L, U},
      {"MOE 1, CC1E, OSSR: OC1N off at CC1NP", kMoe | kOssr, kCc1e | kCc1np, 0, false, L, H},
      {"MOE 1, CC1NE: OC1N = OC1REF, OC1 not driven", kMoe, kCc1ne, 0, true, U, H},
      {"MOE 1, CC1NE, OSSR: OC1 off at CC1P", kMoe | kOssr, kCc1ne | kCc1p, 0, true, H, H},
      {"MOE 1, both: complementary", kMoe, kCc1e | kCc1ne, 0, true, H, L},
      {"MOE 1, both, reference low", kMoe, kCc1e | kCc1ne, 0, false, L, H},
      {"MOE 1, both with CC1NP", kMoe, kCc1e | kCc1ne | kCc1np, 0, true, H, H},
      {"MOE 0, OSSI 0: nothing driven", 0, kCc1e | kCc1ne, kOis1 | kOis1n, true, U, U},
      {"MOE 0, OSSI 1: idle levels", kOssi, kCc1e | kCc1ne, kOis1, true, H, L},
      {"MOE 0, OSSI 1, one output enabled: both idle", kOssi, kCc1e, kOis1n, true, L, H},
      {"MOE 0, OSSI 1, neither enabled", kOssi, 0, kOis1 | kOis1n, true, U, U},
  };
  start(21);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  vb::Timer& tim1 = board.tim1();
  for (const StageRow& row : rows) {
    set(tim1, TimReg::CR2, row.cr2);
    set(tim1, TimReg::CCMR1, row.reference ? kForcedActive : kForcedInactive);
    set(tim1, TimReg::CCER, row.ccer);
    set(tim1, TimReg::BDTR, row.bdtr);
    EXPECT_EQ(tim1.output(0), row.oc1) << row.what;
    EXPECT_EQ(tim1.complementary_output(0), row.oc1n) << row.what;
    EXPECT_EQ(board.pin_drive('A', 8), row.oc1) << row.what << ": PA8";
    EXPECT_EQ(board.pin_drive('B', 13), row.oc1n) << row.what << ": PB13";
  }
  // An undriven gate line counts as such for the power stage.
  set(tim1, TimReg::BDTR, 0);
  EXPECT_EQ(board.gates().undriven & (1u << vb::kArmatureMotoring), 1u << vb::kArmatureMotoring);
}

TEST_F(TestImage, Tim1DeadTimeDelaysEachRisingEdgeOfAComplementaryPair) {
  struct Edges : vb::BoardListener {
    std::vector<std::pair<vb::Cycle, bool>> oc1, oc1n;
    void on_pin(char port, unsigned pin, bool level, vb::Cycle cycle) override {
      if (port == 'A' && pin == 8) oc1.emplace_back(cycle, level);
      if (port == 'B' && pin == 13) oc1n.emplace_back(cycle, level);
    }
  } edges;
  start(21);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  board.set_floating_inputs(vb::FloatingInputs::low, 1);
  board.add_listener(&edges);
  vb::Timer& tim1 = board.tim1();
  // PWM1 at CCR1 50 of ARR 100, centre-aligned, 8-MHz timer clock; DTG 16: 16 x 125 ns = 2 us.
  constexpr vb::Cycle kDeadTime = 16 * 8;
  tim1.write(0x2C, 100, 0xFFFF);
  tim1.write(0x34, 50, 0xFFFF);
  set(tim1, TimReg::CCMR1, 6u << 4);
  set(tim1, TimReg::CCER, kCc1e | kCc1ne);
  set(tim1, TimReg::BDTR, kMoe | 16);
  tim1.write(0x00, (1u << 5) | 1u, 0xFFFF);
  // From the first top of the count on, every pulse is a whole one.
  const vb::Cycle settled = board.now() + 100 * 8;
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  ASSERT_GE(edges.oc1.size(), 8u);
  ASSERT_GE(edges.oc1n.size(), 8u);
  // Each output rises the dead time after the other fell; never both high.
  auto check = [&](const std::vector<std::pair<vb::Cycle, bool>>& rising_side,
                   const std::vector<std::pair<vb::Cycle, bool>>& falling_side, const char* what) {
    for (const auto& [cycle, level] : rising_side) {
      if (!level || cycle < settled) continue;
      bool found = false;
      for (const auto& [fall, fall_level] : falling_side) found = found || (!fall_level && fall + kDeadTime == cycle);
      EXPECT_TRUE(found) << what << " rose at " << cycle << " without a fall of its partner " << kDeadTime
                         << " cycles before";
    }
  };
  check(edges.oc1, edges.oc1n, "OC1");
  check(edges.oc1n, edges.oc1, "OC1N");
  // The pulse is the reference's 50 counts less the dead time.
  vb::Cycle rise = 0;
  for (const auto& [cycle, level] : edges.oc1) {
    if (cycle < settled) continue;
    if (level) rise = cycle;
    if (!level && rise != 0) {
      EXPECT_EQ(cycle - rise, 2 * 50 * 8 - kDeadTime);
    }
  }
}

struct BreakRow {
  const char* what;
  vb::FloatingInputs floating;
  std::uint32_t config, odr;
  bool breaks;
};

TEST_F(TestImage, BreakInputFloatingPulledUpOrPulledDown) {
  const BreakRow rows[] = {
      {"floating, reads high", vb::FloatingInputs::high, 0x4, 0, true},
      {"floating, reads low", vb::FloatingInputs::low, 0x4, 0, false},
      {"pull-down holds it low", vb::FloatingInputs::high, 0x8, 0, false},
      {"pull-up holds it high", vb::FloatingInputs::low, 0x8, 1, true},
  };
  for (const BreakRow& row : rows) {
    vb::Board fresh(VBOARD_TEST_IMAGE);
    fresh.set_floating_inputs(row.floating, 1);
    ASSERT_TRUE(fresh.run_for(0.0002).time_reached);
    fresh.write("pb12_config", row.config);
    fresh.write("pb12_odr", row.odr);
    fresh.write("test_mode", 22);
    ASSERT_TRUE(fresh.run_for(0.0005).time_reached);
    ASSERT_EQ(fresh.read("done"), 1) << row.what;
    EXPECT_EQ(!fresh.tim1().main_output_enabled(), row.breaks) << row.what;
    EXPECT_EQ((fresh.tim1().read(0x10) & (1u << 7)) != 0, row.breaks) << row.what << ": BIF";
  }
}

}  // namespace

namespace {

// PB12's level (a floating input on the test image) each millisecond for 0.2 s.
std::vector<bool> floating_levels(std::uint64_t seed) {
  vb::Board board(VBOARD_TEST_IMAGE);
  board.set_floating_inputs(vb::FloatingInputs::random, seed);
  std::vector<bool> levels;
  for (int ms = 0; ms < 200; ++ms) {
    EXPECT_TRUE(board.run_for(0.001).time_reached);
    levels.push_back(board.pin_level('B', 12));
  }
  return levels;
}

TEST(FloatingInputs, RandomLevelsWanderAndRepeatWithTheirSeed) {
  const std::vector<bool> first = floating_levels(5);
  EXPECT_EQ(floating_levels(5), first) << "the same seed, the same run";
  EXPECT_NE(floating_levels(6), first);
  int changes = 0;
  for (std::size_t i = 1; i < first.size(); ++i) changes += first[i] != first[i - 1];
  // Each millisecond a change with probability 1/8: about 25 in 200 ms.
  EXPECT_GT(changes, 10);
  EXPECT_LT(changes, 45);
}

}  // namespace
