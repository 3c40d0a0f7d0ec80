#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "controller_state.hpp"
#include "base/time_base.hpp"

namespace {

class TimeBase : public ::testing::Test {
 protected:
  void SetUp() override { reset_controller_state(); }
};

TEST_F(TimeBase, SysTickHandlerCountsTicksAndWraps) {
  SysTick_Handler();
  EXPECT_EQ(SystemTicks, 1u);
  SystemTicks = 0xFFFFFFFFu;
  SysTick_Handler();
  EXPECT_EQ(SystemTicks, 0u);
}

TEST_F(TimeBase, DelayReturnsAtOnceForZeroAndForATargetPastTheWrap) {
  const uint32_t starts[] = {0u, 12345u, 0xFFFFFFF0u};
  for (uint32_t start : starts) {
    SystemTicks = start;
    Delay_ms(0);
    EXPECT_EQ(SystemTicks, start);
  }
  SystemTicks = 0xFFFFFFF0u;
  Delay_ms(0x20);  // target wraps to 0x10, below the start
  EXPECT_EQ(SystemTicks, 0xFFFFFFF0u);
}

// A tick source on another thread stands in for the SysTick interrupt.
TEST_F(TimeBase, DelayWaitsForExactlyTheRequestedTicks) {
  for (uint32_t ms : {1u, 5u}) {
    SystemTicks = 100;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> ticks_when_done{0};
    std::thread waiter([&] {
      Delay_ms(ms);
      ticks_when_done = SystemTicks;
      done = true;
    });
    // After each tick the waiter gets ample time to return before the next one, so
    // a loaded machine that is slow to schedule it cannot add a tick: an early
    // return shows as too few ticks, a late one as too many.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the waiter reads its start tick
    for (uint32_t tick = 0; tick < ms + 3 && !done; ++tick) {
      SysTick_Handler();
      for (int wait = 0; wait < 250 && !done; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    waiter.join();
    EXPECT_EQ(ticks_when_done.load(), 100u + ms) << "Delay_ms(" << ms << ")";
  }
}

}  // namespace
