// The board's clock: seconds to core cycles for every time a script, a log or
// the command line may give, saturating instead of converting out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "board_signals.hpp"

namespace {

// Found by fuzzing: a script time of 1e300, inf or nan converted out of range.
TEST(BoardClock, EverySecondsValueHasACycle) {
  constexpr vb::Cycle kEnd = std::numeric_limits<vb::Cycle>::max();
  const struct {
    double seconds;
    vb::Cycle cycles;
  } cases[] = {
      {0.0, 0},
      {1.5, 96'000'000},
      {1e-9, 0},  // a fraction of a cycle rounds
      {2.0 / 64e6, 2},
      {-1.0, 0},
      {std::nan(""), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {137438953472.0, vb::Cycle{15625} << 49},  // 2^37 s, exact in a double
      {3e11, kEnd},                              // beyond 2^64 cycles (9,000 years)
      {1e300, kEnd},
      {std::numeric_limits<double>::infinity(), kEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::cycles_from_seconds(c.seconds), c.cycles) << c.seconds;
}

}  // namespace
