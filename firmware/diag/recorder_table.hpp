// The printout that all three recorders end with: one line per sample, the line
// index and the sample converted to mA.
#pragma once

#include <cstdint>

constexpr uint16_t kRecorderSamples = 1000;

// A stored sample in mA is gain * (sample - zero), in signed 32-bit arithmetic.
struct SampleScale {
  int32_t gain;
  int32_t zero;
};

// Prints lines 0 to 999 as "%5u %5d\r\n" with a 10-tick pause after each, then
// two empty lines, and switches the periodic status line off. index is the
// recorder's own line counter; it is left at 1000.
void print_recorder_rows(volatile uint16_t& index, const int16_t* samples, SampleScale scale);
