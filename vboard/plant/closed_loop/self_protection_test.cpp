// The drive protecting itself against what fails around it, on the board with
// the drive model and the judge (nothing allowed): its own time base, the
// vehicle unit, the operator's settings, its sensors and its interrupt chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

constexpr const char* kBreakMessage = "Draku, shodili jsme menic break vstupem!";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Ten breaks, each held 1 ms, 50 ms apart, with the drive running: each one is
// reported once, and the SysTick time base keeps pace with the board's clock
// (the message printed in the handler used to cost some 4 ms of ticks each).
TEST_F(DriveBench, TenBreaksAreEachReportedOnceAndTheTimeBaseLosesNoTick) {
    drive_forward(20.0);
    const double start = seconds();
    const std::int64_t ticks_at_start = read("SystemTicks");
    for (int n = 0; n < 10; ++n) {
        board().set_break_input(true);
        run_for(0.001);
        board().set_break_input(false);
        run_for(0.049);
    }
    const double ticks = static_cast<double>(read("SystemTicks") - ticks_at_start);
    const double milliseconds = (seconds() - start) * 1000.0 / 0.999984375;
    EXPECT_NEAR(ticks, milliseconds, 1.0);
    EXPECT_EQ(occurrences(console(), kBreakMessage), 10u) << console();
}

}  // namespace
}  // namespace plant::closed_loop
