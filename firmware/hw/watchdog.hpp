// The independent watchdog (IWDG): started at power-up, never stopped; a chip
// reset follows when nobody feeds it within its time-out.
#pragma once

// Prescaler 32 and reload 187: 188 x 32 LSI periods, 100 ms at the LSI's fastest
// (60 kHz), 150 ms at its nominal 40 kHz, 200 ms at its slowest (30 kHz). The
// longest legitimate main-loop pass is about 40 ms (the 32-ms help text and a
// status line), so the fastest LSI still leaves 2.5 times that; a hang is reset
// within 200 ms at most. The counter stands while a debugger halts the core.
void start_watchdog();

// Reloads the counter: the time-out starts again.
void feed_watchdog();

// Whether the last reset came from the watchdog (RCC_CSR IWDGRSTF); the reset
// flags are cleared, so the next reset tells its own cause.
bool last_reset_by_watchdog();
