// The hand-over of one standstill window between the run-down of the direction
// machine (main loop) and the interrupt chain. The main loop asks for a window
// and takes its finding; the chain opens it, shorts the armature and writes the
// finding. The main loop writes the variable only while it holds no request and
// no open window, or to cancel one (the chain then drops it at its next phase);
// the chain writes it only from a request or an open window.
#pragma once

#include <cstdint>

#include "base/state.hpp"

enum : uint8_t {
  kWindowIdle = 0,
  kWindowFoundTurning = 1,     // an EMF drove a current through the short: the motor turns
  kWindowFoundStandstill = 2,  // no current built up within the window: the motor stands
  kWindowRequested = 3,        // the main loop asks for a window
  kWindowOpen = 4,             // the chain shorts the armature
};

extern volatile uint8_t standstill_window;

// The field a window needs: buzeni_min, and at least 1 A so that a turning
// motor always has an EMF for the window to find.
constexpr int32_t kRunDownFieldFloor = 1000;  // mA
inline int32_t run_down_field() {
  const int32_t minimum = buzeni_min;
  return minimum > kRunDownFieldFloor ? minimum : kRunDownFieldFloor;
}
