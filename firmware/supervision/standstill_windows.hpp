// The run-down's standstill check: short-circuit windows of the interrupt chain,
// asked for while the armature current is near zero and the field is at its
// run-down level. A run-down ends, or reverses the field, only once a window has
// found the motor standing: a field reversed while the vehicle rolls builds an
// EMF against the rotation, which drives hundreds of amperes through the
// freewheel diodes.
#pragma once

#include <cstdint>

// The field in the run-down: buzeni_min, and at least 1 A so that a turning
// motor always has an EMF for the windows to find.
constexpr int32_t kRunDownFieldFloor = 1000;  // mA
int32_t run_down_field();
// The run-down's field limit: from the field at the run-down's start down to
// run_down_field(), at a rate the armature regulator follows.
int32_t run_down_field_limit();

// One run-down pass: takes a window's finding and asks for the next window when
// one is due. True when a window of this run-down has just found the motor
// standing, with the field at its run-down level.
bool standstill_found();

// Outside the run-down, and while the direction machine does not run (the idle
// mode, the CAN link's hold): no window is asked for or left open, no finding
// kept, so a finding is always one of the run-down in progress.
void standstill_windows_stop();
