/*
 * Starts idle, with no request and no open window, so the first write belongs to the main loop.
 */
#include "base/standstill_window.hpp"

volatile uint8_t standstill_window = kWindowIdle;
