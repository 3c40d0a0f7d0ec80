// Toggles one output pin of a port through its set/reset registers, so that a
// toggle of another pin of the same port in another context is never undone.
#pragma once

#include <cstdint>

#include "stm32f10x.h"

inline void toggle_output_pin(GPIO_TypeDef* port, uint16_t pin) {
  if ((port->ODR & pin) != 0) {
    port->BRR = pin;
  } else {
    port->BSRR = pin;
  }
}
