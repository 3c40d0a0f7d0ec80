// The interrupt chain's side of a standstill window: while the run-down asks
// for one, the armature phase shorts the armature through its regenerating leg
// instead of running the armature regulator, whose state stays as it was.
#pragma once

#include <cstdint>

// One armature phase of a requested or open window (standstill_window at
// kWindowRequested or above). A turning motor's EMF drives a regenerating (or,
// turning backwards, a motoring) current through the short at once; the window
// ends in the first phase that sees it. A window in which none builds up finds
// the motor standing.
void standstill_window_phase();

// Window length, and what ends it early (mA in one phase; mA x phases summed over
// the window, which averages out the sensors' noise).
constexpr uint16_t kWindowPhases = 100;  // 5 ms
constexpr int32_t kTurningCurrent = 5000;
constexpr int32_t kTurningCharge = 100000;
