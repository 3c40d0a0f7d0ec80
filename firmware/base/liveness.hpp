// What the watchdog is fed by: the main loop shows each pass that it makes
// progress, the interrupt chain feeds the watchdog once a millisecond only when
// the main loop has shown it since. A hang of either leaves it unfed.
#pragma once

#include <cstdint>

// Set to 1 by every main-loop pass (an idempotent store: an idle pass changes
// nothing), and by every wait that stands for one (the start-up's settling);
// cleared by the interrupt chain when it feeds the watchdog.
extern volatile uint8_t main_loop_alive;
