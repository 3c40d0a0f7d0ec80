// The chip's pin routes: which peripheral signal the alternate-function mode of
// a pin carries under the AFIO remaps in force, as one table (pin_routes.cpp).
#pragma once

#include "board_signals.hpp"

namespace vb {

class Afio;
class Timer;
class Usart;

// The models whose signals reach the pins.
struct PinSignals {
  const Afio& afio;
  const Timer& tim1;
  const Timer& tim3;
  const Usart& usart1;
};

// The drive the alternate function routed to a pin puts on it (undriven when no
// signal is routed there or its peripheral does not drive it).
Drive alternate_function_drive(const PinSignals& signals, char port, unsigned pin);

// Input routes. The pin TIM1's break input is taken from (PB12 without a remap;
// none otherwise, as the board has no PE15).
bool tim1_break_on_pb12(const Afio& afio);
// The pin USART1 transmits on: PA9, or PB6 with the remap.
char usart1_tx_port(const Afio& afio);
unsigned usart1_tx_pin(const Afio& afio);

}  // namespace vb
