// The two state machines of the main loop.
#pragma once

// Operating-mode machine: chooses the command source (CAN, console, local inputs).
void FSM0();
// Direction and field machine: lever position to field polarity, build-up, run-down.
void FSM1();
