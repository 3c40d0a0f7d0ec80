// General-purpose I/O port (GPIOA, GPIOB): CRL/CRH pin modes, IDR, ODR,
// BSRR/BRR, LCKR. What drives a pin: its output latch in general-purpose output
// mode (open-drain: only low), the alternate function's signal in
// alternate-function mode (asked from the chip's pin routes, which know the
// timers, USART and CAN and the AFIO remaps; a peripheral that does not drive its
// output leaves the pin undriven), and in input mode the level driven from
// outside, or the pull-up or pull-down of CNF 10 as ODR selects it. A pin nobody
// drives floats: it reads as the board's floating inputs say.
#pragma once

#include <cstdint>

#include "board_signals.hpp"
#include "peripheral.hpp"

namespace vb {

// What a port's pins are connected to, inside the chip and outside it.
class PinWiring {
 public:
  virtual ~PinWiring() = default;
  // The drive of the alternate function routed to the pin now.
  virtual Drive alternate_function(char port, unsigned pin) const = 0;
  // How the pin reads while nothing drives it.
  virtual bool floating_level(char port, unsigned pin) const = 0;
  // A pin's mode, latch or outside drive changed at `cycle`: its level may have.
  virtual void pins_changed(Cycle cycle) = 0;
};

class Gpio : public Peripheral {
 public:
  Gpio(const ModelContext& context, const Placement& place, char port, PinWiring& wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  char port() const { return port_; }
  // Mode nibble (CNF:MODE) of a pin.
  unsigned config(unsigned pin) const { return (pin < 8 ? crl_ >> (4 * pin) : crh_ >> (4 * (pin - 8))) & 0xF; }
  bool is_output(unsigned pin) const { return (config(pin) & 3) != 0; }
  bool is_alternate_output(unsigned pin) const { return is_output(pin) && (config(pin) & 8) != 0; }
  bool is_analog(unsigned pin) const { return config(pin) == 0; }
  bool is_input(unsigned pin) const { return !is_output(pin) && !is_analog(pin); }
  std::uint16_t odr() const { return odr_; }
  Drive drive(unsigned pin) const;
  // Level at the pin now.
  bool level(unsigned pin) const;
  void set_input(unsigned pin, bool level);
  bool input(unsigned pin) const { return ((inputs_ >> pin) & 1u) != 0; }
  // What drives the pins from outside the chip (kept through a system reset).
  struct OutsideDrive {
    std::uint16_t levels = 0;
    std::uint16_t driven = 0;
    std::uint16_t pull_levels = 0;  // resistors outside the chip
    std::uint16_t pulled = 0;
  };
  OutsideDrive outside_drive() const { return {inputs_, driven_, pull_levels_, pulled_}; }
  void set_outside_drive(const OutsideDrive& drive) {
    inputs_ = drive.levels;
    driven_ = drive.driven;
    pull_levels_ = drive.pull_levels;
    pulled_ = drive.pulled;
  }
  // A resistor outside the chip that sets the level of the pin while nothing
  // drives it (Drive::undriven: none).
  void set_outside_pull(unsigned pin, Drive pull);

 private:
  void changed();

  char port_;
  PinWiring& wiring_;
  std::uint32_t crl_ = 0x44444444u;
  std::uint32_t crh_ = 0x44444444u;
  std::uint16_t odr_ = 0;
  std::uint16_t inputs_ = 0;
  std::uint16_t driven_ = 0;  // pins with an outside driver (else a pull resistor, or floating)
  std::uint16_t pull_levels_ = 0;
  std::uint16_t pulled_ = 0;
  std::uint32_t lckr_ = 0;
};

// Alternate-function I/O: remaps (MAPR), EXTI line sources, event output.
class Afio : public Peripheral {
 public:
  // `routes_changed`: MAPR was written (the pins' alternate functions follow).
  Afio(const ModelContext& context, const Placement& place, Signal routes_changed);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  bool usart1_remapped() const { return (mapr_ & (1u << 2)) != 0; }
  unsigned can_remap() const { return (mapr_ >> 13) & 3; }   // 0: PA11/PA12, 2: PB8/PB9, 3: PD0/PD1
  unsigned tim1_remap() const { return (mapr_ >> 6) & 3; }   // 0: CH1..3 on PA8..10, BKIN PB12
  unsigned tim3_remap() const { return (mapr_ >> 10) & 3; }  // 0 or 2: CH3/CH4 on PB0/PB1

 private:
  Signal routes_changed_;
  std::uint32_t mapr_ = 0;
  std::uint32_t evcr_ = 0;
  std::uint32_t exticr_[4] = {};
};

}  // namespace vb
