// The script's fault commands acting on the board's models, on the test image:
// an analogue input stuck or offset, the end of conversion lost, the core hung in
// thread mode and in a handler until the watchdog resets the chip.
#include <gtest/gtest.h>

#include "board.hpp"
#include "script.hpp"
#include "test_image_fixture.hpp"
#include "adc.hpp"
#include "cpu.hpp"
#include "nvic.hpp"

namespace {

// External interrupts are numbered after the 16 system exceptions, so IRQ9 is exception 25 to the
// NVIC model.
constexpr unsigned kSysTick = 15, kIrq9 = 16 + 9;
constexpr std::uint32_t kEoc = 1u << 1;

class FaultInjection : public TestImage {
 protected:
  // Bound to the fixture's board, which the base class has already constructed; a command changes
  // that board between two runs.
  vb::Script script{board};
};

// The rows run in order on one board without a reset, so each starts from the fault the row before
// left. An offset applies to the input's own 1000, not to the previous faulty value: 200 gives
// 1200, -1500 gives -500 and clamps to 0, 3500 gives 4500 and clamps to 4095. The PA4 row
// therefore depends on the 4095 of the row above it.
TEST_F(FaultInjection, SensorFaultChangesWhatTheConversionSamples) {
  board.set_adc_raw(3, 1000);
  board.set_adc_raw(4, 2000);
  start(47);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  ASSERT_EQ(board.read("adc_result"), 1000);
  struct Case {
    const char* line;
    std::int64_t reads;
  } const cases[] = {
      {"sensor-fault PA3 4095", 4095},        {"sensor-fault PA3 0", 0},
      {"sensor-fault 3 1.65V", 2048},         {"sensor-fault PA3 offset 200", 1200},
      {"sensor-fault PA3 offset -1500", 0},    // clamped at the bottom of the range
      {"sensor-fault PA3 offset 3500", 4095},  // and at its top
      {"sensor-fault PA4 4095", 4095},         // another channel: PA3's reading keeps the last fault
      {"sensor-fault PA3 release", 1000},
  };
  for (const Case& c : cases) {
    script.run_line(c.line);
    ASSERT_TRUE(board.run_for(0.0002).time_reached);  // three conversions
    EXPECT_EQ(board.read("adc_result"), c.reads) << c.line;
  }
  // A new level, because a stale 1000 would pass for a released input.
  board.set_adc_raw(3, 1234);
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  EXPECT_EQ(board.read("adc_result"), 1234) << "a released input follows its signal again";
}

TEST_F(FaultInjection, LostEndOfConversionStopsResultsUntilRestored) {
  board.set_adc_raw(3, 1000);
  start(47);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  script.run_line("adc-eoc lost ADC2");
  const std::int64_t before_other = board.read("adc_results");
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_GT(board.read("adc_results"), before_other + 10) << "ADC2's fault leaves ADC1 alone";

  script.run_line("adc-eoc lost");
  ASSERT_TRUE(board.run_for(0.0001).time_reached);  // the conversion under way reaches its end
  // Counted only after the settling run, so that a conversion already under way cannot break the
  // equality below.
  const std::int64_t results = board.read("adc_results");
  // The input moves while results are held back, so a conversion that still got through would show
  // as 2000.
  board.set_adc_raw(3, 2000);
  ASSERT_TRUE(board.run_for(0.002).time_reached);
  EXPECT_EQ(board.read("adc_results"), results) << "no end of conversion, no interrupt";
  EXPECT_EQ(board.read("adc_result"), 1000);
  // Status is read before DR because on this ADC a read of DR clears EOC, which would make the
  // check pass by itself.
  EXPECT_EQ(board.adc(1).read(0x00) & kEoc, 0u) << "EOC stays clear";
  EXPECT_EQ(board.adc(1).read(0x4C), 1000u) << "DR keeps the last result";

  script.run_line("adc-eoc restored");
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_GT(board.read("adc_results"), results + 10) << "the held conversion ends and continuous mode goes on";
  EXPECT_EQ(board.read("adc_result"), 2000);
}

// Cycle of the first watchdog reset, or 0.
struct ResetWatch {
  vb::Cycle reset_at = 0;
  void attach(vb::Board& board) {
    // The callback keeps this pointer, so the watch must outlive every later run of the board.
    // Polling makes the noted cycle slightly late, which the tolerance on it has to cover.
    board.every(16, [this, &board](vb::Cycle cycle) {
      if (reset_at == 0 && board.resets() != 0) reset_at = cycle;
    });
  }
};

// 4 x (99 + 1) / 40 kHz = 10 ms, hence a hundredth of a second in board cycles.
constexpr vb::Cycle kWatchdogTimeout = vb::kCoreHz / 100;  // the image's /4, reload 99 on the 40-kHz LSI

TEST_F(FaultInjection, HangInThreadModeLeavesHandlersRunningUntilTheWatchdogResets) {
  start(46);
  ResetWatch watch;
  watch.attach(board);
  // Longer than the 10 ms timeout, so an unfed watchdog would already have reset the chip.
  ASSERT_TRUE(board.run_for(0.015).time_reached);
  ASSERT_EQ(board.resets(), 0u) << "the main loop feeds the watchdog";
  ASSERT_GT(board.read("thread_passes"), 0);

  script.run_line("hang thread");
  const vb::Cycle hung_at = board.now();
  // Read with no run since the command, so the pass count can be compared exactly.
  const std::int64_t passes = board.read("thread_passes"), ticks = board.read("ticks");
  // Half the timeout: 50 SysTick periods pass and no reset can interfere.
  ASSERT_TRUE(board.run_for(0.005).time_reached);
  EXPECT_EQ(board.read("thread_passes"), passes) << "the main loop no longer runs";
  EXPECT_NEAR(static_cast<double>(board.read("ticks") - ticks), 50.0, 1.0) << "SysTick goes on every 100 us";
  EXPECT_TRUE(board.core().hung());

  // 11 ms after the hang in total, just past the timeout.
  ASSERT_TRUE(board.run_for(0.006).time_reached);
  ASSERT_EQ(board.resets(), 1u) << "the watchdog resets the hung chip";
  EXPECT_NEAR(static_cast<double>(watch.reset_at - hung_at), static_cast<double>(kWatchdogTimeout), 1000.0);
  EXPECT_FALSE(board.core().hung()) << "the reset ends the hang";
  start(46);  // the start-up code cleared test_mode: the image waits for it again
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_GT(board.read("thread_passes"), 100) << "the main loop runs again";
}

TEST_F(FaultInjection, HangInAHandlerLetsOnlyHigherPrioritiesRun) {
  start(46);
  ResetWatch watch;
  watch.attach(board);
  ASSERT_TRUE(board.run_for(0.002).time_reached);
  script.run_line("hang handler");
  ASSERT_TRUE(board.run_for(0.0002).time_reached);  // SysTick, the only interrupt, comes within 100 us
  ASSERT_TRUE(board.nvic().is_active(kSysTick));
  // Up to 200 us after the command, so the last feed lies before this point and the reset must
  // come in less than a full timeout.
  const vb::Cycle hung_from = board.now();
  const std::int64_t passes = board.read("thread_passes"), ticks = board.read("ticks");
  ASSERT_TRUE(board.run_for(0.002).time_reached);
  EXPECT_EQ(board.read("thread_passes"), passes) << "thread mode never runs again";
  EXPECT_EQ(board.read("ticks"), ticks) << "held at the handler's first instruction";
  EXPECT_EQ(board.nvic().active_depth(), 1u);

  // Pended from the test, as the image raises no other interrupt in this mode; its count of 1
  // shows that the hang holds SysTick's handler and not a later one.
  board.nvic().pend(kIrq9);
  ASSERT_TRUE(board.run_for(0.0001).time_reached);
  EXPECT_EQ(board.read("irq9_count"), 1) << "a higher priority pre-empts the hung handler";
  EXPECT_TRUE(board.nvic().is_active(kSysTick));
  EXPECT_FALSE(board.nvic().is_active(kIrq9)) << "and returns into it";

  // Brings the time since the hang to about 12 ms: enough for one timeout, too short for a second.
  ASSERT_TRUE(board.run_for(0.01).time_reached);
  ASSERT_EQ(board.resets(), 1u);
  EXPECT_LT(watch.reset_at - hung_from, kWatchdogTimeout) << "fed last before the hang";
  EXPECT_FALSE(board.core().hung());
}

}  // namespace
