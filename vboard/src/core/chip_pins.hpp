// The chip's pins, between the GPIO ports and everything that follows them:
// what a port asks (the alternate function the pin routes give a pin, how an
// undriven pin reads) and what a change of any pin's mode, latch, drive or route
// is heard by (the gate lines, the board's listeners, TIM1's break input on
// PB12). A timer's output edge goes timer, pins, port, pin routes, timer.
#pragma once

#include <cstdint>
#include <vector>

#include "board_listener.hpp"
#include "floating_inputs.hpp"
#include "gate_monitor.hpp"
#include "gpio.hpp"

namespace vb {

class Timer;
class Usart;

class ChipPins : public PinWiring {
 public:
  ChipPins(const FloatingInputNoise& floating, GateMonitor& gates, const std::vector<BoardListener*>& listeners)
      : floating_(floating), gates_(gates), listeners_(listeners) {}

  // The models whose pins these are, as built at power-up and at each reset (a
  // reset also forgets the break input's level: the new TIM1 starts without it).
  struct Models {
    Gpio* port_a;
    Gpio* port_b;
    Afio* afio;
    Timer* tim1;
    Timer* tim3;
    Usart* usart1;
  };
  void attach(const Models& models) {
    models_ = models;
    break_level_ = false;
  }

  Drive alternate_function(char port, unsigned pin) const override;
  bool floating_level(char port, unsigned pin) const override { return floating_.level(port, pin); }
  void pins_changed(Cycle cycle) override;

 private:
  const FloatingInputNoise& floating_;
  GateMonitor& gates_;
  const std::vector<BoardListener*>& listeners_;
  Models models_{};
  std::uint32_t levels_ = 0;  // port A in bits 0..15, port B in 16..31
  bool break_level_ = false;
};

}  // namespace vb
