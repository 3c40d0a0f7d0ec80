/*
 * Converts stored samples to mA and prints them slowly, feeding the watchdog between rows.
 */
#include "diag/recorder_table.hpp"

#include "base/console_output.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "diag/open_loop.hpp"

void print_recorder_rows(volatile uint16_t& index, const int16_t* samples, SampleScale scale) {
  for (index = 0; index < kRecorderSamples; index = index + 1) {
    // With gain -193 and zero 3110, a raw 3100 gives -193 * -10 = 1930 mA.
    const int32_t current_mA = scale.gain * (static_cast<int32_t>(samples[index]) - scale.zero);
    printf("%5u %5d\r\n", static_cast<unsigned>(index), static_cast<int>(current_mA));
    wait_feeding(10);
  }
  printf("\r\n\r\n");
  vysilej = 0;
}
