// MCU debug component (0xE0042000): IDCODE and CR. IDCODE is a medium-density
// STM32F103, revision Y/1/2/X (DEV_ID 0x410, REV_ID 0x2003). CR keeps what the
// firmware writes (the low-power debug bits, TRACE_IOEN/TRACE_MODE and the
// freeze bits of the watchdogs, timers, CAN and I2C time-outs); it is reset by
// power-on only, so a system reset keeps it. The freeze bits act while the core
// is halted by a debugger: the IWDG and the frozen timers
// stop counting. The first silicon revisions read 0 here without a debugger
// attached (an erratum of the device); this model always reads the values.
#pragma once

#include <cstdint>

#include "board_signals.hpp"
#include "peripheral.hpp"

namespace vb {

class DbgMcu : public Peripheral {
 public:
  static constexpr std::uint32_t kIdCode = 0x20036410u;

  // `freezes_changed`: CR was written (the halted units follow while a debugger halts the core).
  DbgMcu(const ModelContext& context, const Placement& place, Signal freezes_changed);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  bool freezes(DebugFreeze unit) const;

 private:
  enum class Reg : std::uint32_t { IDCODE = 0x00, CR = 0x04 };
  Signal freezes_changed_;
  std::uint32_t cr_ = 0;
};

}  // namespace vb
