// Events that an interrupt handler notes and the main loop reports on the
// console. A handler never prints: a message of some 50 characters holds the
// processor for about 4 ms at 115200 bit/s, in which no other handler of the
// same priority runs and the SysTick time base loses its ticks.
#pragma once

#include <cstdint>

// Non-zero from a break that is to be reported until the main loop has printed
// its message; the break handler sets it, the main loop clears it.
extern volatile uint8_t break_report_pending;

// Non-zero from the release of a latched trip until its message is printed.
extern volatile uint8_t trip_release_report_pending;
