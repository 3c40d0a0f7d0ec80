/*
 * Starts at 0, so the watchdog is not fed on the main loop's account before its first sign of
 * progress.
 */
#include "base/liveness.hpp"

volatile uint8_t main_loop_alive = 0;
