// Serial service console: status line and the byte-pair command protocol.
#pragma once

#include <cstdint>

// Prints the status line when its period has elapsed.
void UART_stav();
// Takes at most one received byte; uart_data is main's pending data byte.
void UART_prikaz(uint32_t& uart_data);
