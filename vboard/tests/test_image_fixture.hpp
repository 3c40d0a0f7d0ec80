// The board running its own test image (tests/image); a case is selected by
// writing `test_mode` once the image waits for it.
#pragma once

#include <gtest/gtest.h>

#include "board.hpp"

class TestImage : public ::testing::Test {
 protected:
  vb::Board board{VBOARD_TEST_IMAGE};
  // Lets the image reach its wait for `test_mode`, then selects the case.
  void start(int mode) {
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("test_mode", mode);
  }
  vb::RunResult run_until_done(double seconds) { return run_until_set("done", seconds); }
  // Runs in steps of seconds / 1000 until the image sets `flag`.
  vb::RunResult run_until_set(const char* flag, double seconds) {
    vb::RunResult result;
    for (int i = 0; i < 1000 && board.read(flag) == 0; ++i) {
      result = board.run_for(seconds / 1000);
      if (!result.time_reached) return result;
    }
    return result;
  }
};
