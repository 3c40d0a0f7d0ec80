// Reset and clock control. The oscillators become ready a while after they are
// switched on (HSE 1 ms, PLL 100 us, LSI 85 us); SW selects the system clock and SWS follows
// once the source is ready. Every clock is kept as its period in 64-MHz board
// cycles, so the clock tree must divide 64 MHz evenly (true of every setting the
// firmware can reach from an 8 MHz crystal and PLL x16 or slower).
#pragma once

#include <cstdint>

#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class Rcc : public Peripheral, public Timed, public ClockTree {
 public:
  // `clocks_changed`: the system clock or a bus divider changed (the consumers follow).
  Rcc(const ModelContext& context, const Placement& place, Signal clocks_changed);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  void fire(Cycle due) override;

  // Inline: asked at every peripheral access.
  bool clock_enabled(const ClockGate& gate) const {
    switch (gate.bus) {
      case ClockGate::kAlways:
        return true;
      case ClockGate::kAhb:
        return bit(ahbenr_, gate.bit);
      case ClockGate::kApb2:
        return bit(apb2enr_, gate.bit);
      case ClockGate::kApb1:
        return bit(apb1enr_, gate.bit);
    }
    return true;
  }
  // Periods in 64-MHz cycles.
  Cycle sysclk_period() const { return sysclk_period_; }
  Cycle hclk_period() const { return sysclk_period_ * ahb_divider(); }
  Cycle pclk1_period() const { return hclk_period() * apb1_divider(); }
  Cycle pclk2_period() const { return hclk_period() * apb2_divider(); }
  Cycle adc_period() const { return pclk2_period() * adc_divider(); }
  Cycle tim1_period() const { return apb2_divider() == 1 ? pclk2_period() : pclk2_period() / 2; }
  Cycle tim3_period() const { return apb1_divider() == 1 ? pclk1_period() : pclk1_period() / 2; }
  double sysclk_hz() const { return static_cast<double>(kCoreHz) / static_cast<double>(sysclk_period_); }
  double pclk2_hz() const { return static_cast<double>(kCoreHz) / static_cast<double>(pclk2_period()); }
  Cycle period(ClockLine line) const override;

  // RCC_CSR reset flags (PINRSTF..LPWRRSTF): kept through a system reset, cleared
  // by RMVF only.
  static constexpr std::uint32_t kPinResetFlag = 1u << 26, kSoftwareResetFlag = 1u << 28, kIwdgResetFlag = 1u << 29;
  static constexpr std::uint32_t kPowerResetFlags = (1u << 27) | (1u << 26);  // PORRSTF, PINRSTF
  static constexpr std::uint32_t kResetFlags = 0xFC000000u;
  std::uint32_t reset_flags() const { return csr_ & kResetFlags; }
  void set_reset_flags(std::uint32_t flags) { csr_ = (csr_ & ~kResetFlags) | (flags & kResetFlags); }
  // The IWDG forces the LSI on once started (LSION cannot turn it off).
  void force_lsi_on();
  bool lsi_ready() const;

 private:
  // Inline: the timers' dead time asks for them at every output refresh.
  unsigned ahb_divider() const {
    const unsigned hpre = (cfgr_ >> 4) & 0xF;
    if (hpre < 8) return 1;
    static constexpr unsigned kDividers[8] = {2, 4, 8, 16, 64, 128, 256, 512};
    return kDividers[hpre - 8];
  }
  unsigned apb1_divider() const {
    const unsigned ppre = (cfgr_ >> 8) & 7;
    return ppre < 4 ? 1 : 1u << (ppre - 3);
  }
  unsigned apb2_divider() const {
    const unsigned ppre = (cfgr_ >> 11) & 7;
    return ppre < 4 ? 1 : 1u << (ppre - 3);
  }
  unsigned adc_divider() const { return 2 * (((cfgr_ >> 14) & 3) + 1); }
  std::uint64_t pll_hz() const;
  void try_switch();
  void schedule_next();

  std::uint32_t cr_ = 0x00000083u | (16u << 3);
  std::uint32_t cfgr_ = 0;
  std::uint32_t ahbenr_ = 0x14;
  std::uint32_t apb2enr_ = 0;
  std::uint32_t apb1enr_ = 0;
  std::uint32_t bdcr_ = 0;
  std::uint32_t csr_ = 0x0C000000u;  // PINRSTF and PORRSTF after power-up
  bool lsi_forced_ = false;
  Cycle lsi_ready_at_ = kNever;
  Cycle hse_ready_at_ = kNever;
  Cycle pll_ready_at_ = kNever;
  Cycle sysclk_period_ = 8;  // HSI 8 MHz after reset
  Signal clocks_changed_;
};

}  // namespace vb
