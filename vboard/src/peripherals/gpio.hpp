// General-purpose I/O port (GPIOA, GPIOB): CRL/CRH pin modes, IDR, ODR,
// BSRR/BRR, LCKR. A pin's level is its output latch in general-purpose output
// mode, the alternate function's signal in alternate-function mode (asked from
// the board, which knows the timers, USART and CAN and the AFIO remaps), and the
// level driven from outside (or its pull resistor) in input mode.
#pragma once

#include <cstdint>

#include "peripheral.hpp"

namespace vb {

class Gpio : public Peripheral {
 public:
  Gpio(Board& board, char port, std::uint32_t base, unsigned enable_bit);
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
  // Level at the pin now.
  bool level(unsigned pin) const;
  void set_input(unsigned pin, bool level);
  bool input(unsigned pin) const { return ((inputs_ >> pin) & 1u) != 0; }
  // What drives the pins from outside the chip (kept through a system reset).
  struct OutsideDrive {
    std::uint16_t levels = 0;
    std::uint16_t driven = 0;
  };
  OutsideDrive outside_drive() const { return {inputs_, driven_}; }
  void set_outside_drive(const OutsideDrive& drive) {
    inputs_ = drive.levels;
    driven_ = drive.driven;
  }

 private:
  void changed();

  char port_;
  std::uint32_t crl_ = 0x44444444u;
  std::uint32_t crh_ = 0x44444444u;
  std::uint16_t odr_ = 0;
  std::uint16_t inputs_ = 0;
  std::uint16_t driven_ = 0;  // pins with an outside driver (else pull resistor or floating low)
  std::uint32_t lckr_ = 0;
};

// Alternate-function I/O: remaps (MAPR), EXTI line sources, event output.
class Afio : public Peripheral {
 public:
  explicit Afio(Board& board);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  bool usart1_remapped() const { return (mapr_ & (1u << 2)) != 0; }
  unsigned can_remap() const { return (mapr_ >> 13) & 3; }   // 0: PA11/PA12, 2: PB8/PB9, 3: PD0/PD1
  unsigned tim1_remap() const { return (mapr_ >> 6) & 3; }   // 0: CH1..3 on PA8..10, BKIN PB12
  unsigned tim3_remap() const { return (mapr_ >> 10) & 3; }  // 0 or 2: CH3/CH4 on PB0/PB1

 private:
  std::uint32_t mapr_ = 0;
  std::uint32_t evcr_ = 0;
  std::uint32_t exticr_[4] = {};
};

}  // namespace vb
