// Watchdog, reset, debug component and supply supervisor on the board's test image.
#include <gtest/gtest.h>

#include "board.hpp"
#include "test_image_fixture.hpp"

namespace {

constexpr std::uint32_t kPinResetFlag = 1u << 26, kPowerOnResetFlag = 1u << 27, kIwdgResetFlag = 1u << 29;
// /4 prescaler, reload 99: 100 x 4 periods of the 40-kHz LSI.
constexpr vb::Cycle kWatchdogTimeout = vb::kCoreHz / 100;

TEST_F(TestImage, IndependentWatchdogRestartsTheImageWithRamKeptAndItsResetFlag) {
  start(11);
  const std::int64_t boots = board.read("boots");
  EXPECT_EQ(board.read("csr_at_boot") & kIwdgResetFlag, 0);
  vb::Cycle started = 0, reset_at = 0;
  board.every(16, [&](vb::Cycle cycle) {
    if (started == 0 && board.read("iwdg_started") != 0) started = cycle;
    if (reset_at == 0 && board.resets() != 0) reset_at = cycle;
  });
  ASSERT_TRUE(board.run_for(0.012).time_reached);
  ASSERT_NE(started, 0u);
  ASSERT_NE(reset_at, 0u) << "the counter ran out without reloads";
  EXPECT_NEAR(static_cast<double>(reset_at - started), static_cast<double>(kWatchdogTimeout), 64.0);
  EXPECT_EQ(board.read("boots"), boots + 1) << "RAM outside what the start-up code clears is kept";
  EXPECT_EQ(board.read("test_mode"), 0) << "the image ran its start-up code again";
  const std::int64_t csr = board.read("csr_at_boot");
  EXPECT_NE(csr & kIwdgResetFlag, 0);
  EXPECT_EQ(csr & (kPinResetFlag | kPowerOnResetFlag), kPinResetFlag | kPowerOnResetFlag)
      << "earlier flags stay until RMVF";
  EXPECT_FALSE(board.iwdg().running()) << "a reset stops the software-started watchdog";
  EXPECT_EQ(board.debug_freezes(vb::DebugFreeze::kIwdg), true) << "DBGMCU_CR survives a system reset";
  ASSERT_TRUE(board.run_for(0.03).time_reached);
  EXPECT_EQ(board.resets(), 1u);
}

TEST_F(TestImage, WatchdogFrozenByDebugHaltResumesWithWhatWasLeft) {
  start(11);
  ASSERT_TRUE(run_until_set("iwdg_started", 0.001).time_reached);
  ASSERT_TRUE(board.run_for(0.004).time_reached);
  board.set_debug_halt(true);  // DBG_IWDG_STOP is set by the image
  ASSERT_TRUE(board.run_for(0.05).time_reached);
  EXPECT_EQ(board.resets(), 0u);
  board.set_debug_halt(false);
  ASSERT_TRUE(board.run_for(0.0058).time_reached);
  EXPECT_EQ(board.resets(), 0u);
  ASSERT_TRUE(board.run_for(0.0004).time_reached);
  EXPECT_EQ(board.resets(), 1u);
}

TEST_F(TestImage, VoltageDetectorFollowsTheBusWithHysteresis) {
  start(12);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  EXPECT_EQ(board.read("idcode"), 0x20036410);
  // PLS 7: VDD falling below 2.78 V sets PVDO, rising above 2.88 V clears it;
  // VDD = bus / 14.5.
  struct Step {
    double bus_volts;
    bool below;
  };
  for (const Step& step : {Step{48, false}, Step{40, true}, Step{41, true}, Step{42, false}, Step{41, false},
                           Step{40, true}}) {
    board.set_bus_voltage(step.bus_volts);
    ASSERT_TRUE(board.run_for(0.0001).time_reached);
    EXPECT_EQ((board.read("pwr_csr") & 4) != 0, step.below) << step.bus_volts << " V on the bus";
  }
}

}  // namespace
