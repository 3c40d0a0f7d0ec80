/*
 * Turns the state of the two ports into events: gate lines first, then one listener call for each
 * changed pin, then TIM1's break input. The models must be attached before either method runs.
 */
#include "chip_pins.hpp"

#include "pin_routes.hpp"
#include "timer.hpp"
#include "usart.hpp"

namespace vb {

Drive ChipPins::alternate_function(char port, unsigned pin) const {
  return alternate_function_drive(PinSignals{*models_.afio, *models_.tim1, *models_.tim3, *models_.usart1}, port, pin);
}

void ChipPins::pins_changed(Cycle cycle) {
  const Gpio& a = *models_.port_a;
  const Gpio& b = *models_.port_b;
  // Drives, not read-back levels, so a floating gate line stays undriven.
  const Drive lines[kPwmOutputs] = {a.drive(8), a.drive(9), b.drive(0), b.drive(1)};
  gates_.lines_changed(lines, cycle);
  std::uint32_t levels = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (a.level(pin)) levels |= 1u << pin;
    if (b.level(pin)) levels |= 1u << (16 + pin);
  }
  std::uint32_t changed = levels ^ levels_;
  levels_ = levels;
  while (changed != 0) {
    const unsigned index = static_cast<unsigned>(__builtin_ctz(changed));
    changed &= changed - 1;
    for (BoardListener* listener : listeners_) {
      listener->on_pin(index < 16 ? 'A' : 'B', index % 16, ((levels >> index) & 1u) != 0, cycle);
    }
  }
  const bool break_level = tim1_break_on_pb12(*models_.afio) && b.level(12);
  if (break_level != break_level_) {
    // Remembered before TIM1 is told, since its outputs may change in response and lead back here.
    break_level_ = break_level;
    models_.tim1->set_break_input(break_level);
  }
}

}  // namespace vb
