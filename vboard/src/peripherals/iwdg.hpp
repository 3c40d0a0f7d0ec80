// Independent watchdog. A 12-bit down counter on the LSI (40 kHz here: the
// chip's RC oscillator lies between 30 and 60 kHz) through a prescaler of 4 x 2^PR
// (at most 256). KR: 0xCCCC starts it (and forces the LSI on), 0xAAAA reloads
// the counter from RLR, 0x5555 unlocks PR and RLR until any other key is
// written. A write to PR or RLR reaches the LSI domain after 5 LSI periods; SR's
// PVU/RVU are set meanwhile. The counter reaching 0 resets the chip
// (its reset signal, wired to a system reset; RCC_CSR.IWDGRSTF). Once started it runs until reset;
// with DBGMCU_CR.DBG_IWDG_STOP it stands still while the core is halted by a
// debugger.
#pragma once

#include <cstdint>

#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class Iwdg : public Peripheral, public Timed {
 public:
  static constexpr Cycle kLsiPeriod = kCoreHz / 40'000;

  struct Wiring {
    Signal reset_chip;    // the counter reached 0: a system reset
    Signal force_lsi_on;  // started: the LSI runs until reset, whatever RCC_CSR.LSION says
  };
  Iwdg(const ModelContext& context, const Placement& place, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  void fire(Cycle due) override;

  bool running() const { return running_; }
  // Cycles from a reload to the reset at the present PR and RLR.
  Cycle timeout_cycles() const;
  // Counter stops while frozen (debug halt with DBG_IWDG_STOP).
  void set_frozen(bool frozen);

 private:
  enum class Reg : std::uint32_t { KR = 0x00, PR = 0x04, RLR = 0x08, SR = 0x0C };
  static constexpr std::uint32_t kKeyUnlock = 0x5555, kKeyReload = 0xAAAA, kKeyStart = 0xCCCC;
  static constexpr std::uint32_t kSrPvu = 1u << 0, kSrRvu = 1u << 1;

  void reload(Cycle now);
  void reschedule();

  Wiring wiring_;
  bool running_ = false;
  bool unlocked_ = false;
  bool frozen_ = false;
  std::uint32_t pr_ = 0, rlr_ = 0xFFF;                // as written
  std::uint32_t pr_active_ = 0, rlr_active_ = 0xFFF;  // as the LSI domain holds them
  std::uint32_t sr_ = 0;
  Cycle update_done_at_ = kNever;
  Cycle expires_at_ = kNever;
  Cycle remaining_when_frozen_ = 0;
};

}  // namespace vb
