// Start-up sequence and the endless main loop.
#pragma once

#include <cstdint>

// Brings the peripherals up, prints the banner, starts the timers and opens the
// interrupt lines; returns after the one-second settling wait with the break
// line open and the main output enable set (the timer's automatic output enable
// has set it at the first update event already).
void start_up();

// One pass of the main loop: the messages of events noted by the interrupt
// handlers, status line, console, CAN transmit, operating mode, the release of
// a latched trip.
// uart_data is the console's pending data byte, kept for the life of main.
void main_loop_pass(uint32_t& uart_data);

int main();
