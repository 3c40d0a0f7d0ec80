/*
 * Models the clock tree's control registers and the time its oscillators need to start. Writes to
 * CR set ready times for HSE and PLL, and fire() raises the ready bits when these come due. A
 * requested system clock takes effect in try_switch(), which runs after CR and CFGR writes and
 * after each event, so a request for a clock not yet ready waits there. Listeners learn of changed
 * frequencies through clocks_changed_. The LSI uses no event: its readiness is compared with the
 * present time when CSR is read.
 */
#include "rcc.hpp"

#include <algorithm>

namespace vb {
namespace {
constexpr std::uint32_t kHsiOn = 1u << 0, kHsiReady = 1u << 1, kHseOn = 1u << 16, kHseReady = 1u << 17,
                        kHseBypass = 1u << 18, kCssOn = 1u << 19, kPllOn = 1u << 24, kPllReady = 1u << 25;
constexpr Cycle kHseStartup = kCoreHz / 1000;            // 1 ms
constexpr Cycle kPllLock = kCoreHz / 10000;              // 100 us
constexpr Cycle kLsiStartup = 85 * kCoreHz / 1'000'000;  // the datasheet's maximum
constexpr std::uint32_t kLsiOn = 1u << 0, kLsiReady = 1u << 1, kRemoveFlags = 1u << 24;
constexpr std::uint64_t kHseHz = 8'000'000, kHsiHz = 8'000'000;
}  // namespace

Rcc::Rcc(const ModelContext& context, const Placement& place, Signal clocks_changed)
    : Peripheral(context, place), clocks_changed_(std::move(clocks_changed)) {
  scheduler_.add(this);
}

Cycle Rcc::period(ClockLine line) const {
  switch (line) {
    case ClockLine::kSysclk:
      return sysclk_period();
    case ClockLine::kHclk:
      return hclk_period();
    case ClockLine::kPclk1:
      return pclk1_period();
    case ClockLine::kPclk2:
      return pclk2_period();
    case ClockLine::kAdc:
      return adc_period();
    case ClockLine::kTim1:
      return tim1_period();
    case ClockLine::kTim3:
      return tim3_period();
  }
  // A line without a case of its own gets the system clock's period.
  return sysclk_period();
}

// The multiplier field holds the factor less 2, capped at 16. HSE at 8 MHz with field 6 gives 8 x
// 8 = 64 MHz; HSI gives 4 MHz x 16 = 64 MHz with field 14 or 15.
std::uint64_t Rcc::pll_hz() const {
  const bool from_hse = bit(cfgr_, 16);
  const std::uint64_t input = from_hse ? (bit(cfgr_, 17) ? kHseHz / 2 : kHseHz) : kHsiHz / 2;
  const unsigned mul = std::min(((cfgr_ >> 18) & 0xFu) + 2, 16u);
  return input * mul;
}

void Rcc::schedule_next() {
  // One event covers both oscillators, so the earlier time is armed and fire() arms the other
  // afterwards.
  const Cycle next = std::min(hse_ready_at_, pll_ready_at_);
  if (next == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, next);
  }
}

void Rcc::fire(Cycle due) {
  // HSE comes first so that a PLL due in the same event already sees its source ready.
  if (hse_ready_at_ <= due) {
    hse_ready_at_ = kNever;
    if (cr_ & kHseOn) cr_ |= kHseReady;
  }
  if (pll_ready_at_ <= due) {
    pll_ready_at_ = kNever;
    const bool source_ready = !bit(cfgr_, 16) || (cr_ & kHseReady);
    if (cr_ & kPllOn) {
      if (source_ready) {
        cr_ |= kPllReady;
      } else {
        // The PLL cannot lock without its source, so its lock time starts over from when HSE will
        // be ready. With both enabled in one write, the PLL's first check at 0.1 ms moves its
        // ready time to 1.1 ms. If HSE is not starting at all, the check repeats every 100 us.
        pll_ready_at_ = (hse_ready_at_ == kNever ? due : hse_ready_at_) + kPllLock;
      }
    }
  }
  try_switch();
  schedule_next();
}

void Rcc::try_switch() {
  const unsigned requested = cfgr_ & 3;
  const unsigned current = (cfgr_ >> 2) & 3;
  if (requested == current) return;
  std::uint64_t hz = 0;
  if (requested == 0 && (cr_ & kHsiReady)) hz = kHsiHz;
  if (requested == 1 && (cr_ & kHseReady)) hz = kHseHz;
  if (requested == 2 && (cr_ & kPllReady)) hz = pll_hz();
  // The requested source is not ready, or the request is the value 3, so SWS and the period stay
  // as they are.
  if (hz == 0) return;
  // Periods are whole numbers of time-base cycles, so the frequency must divide 64 MHz: 8 MHz
  // gives a period of 8, while 72 MHz cannot be represented.
  if (kCoreHz % hz != 0) {
    unsupported("a system clock of " + std::to_string(hz) + " Hz (the board's time base is 64 MHz and its divisions)");
    return;
  }
  cfgr_ = (cfgr_ & ~0xCu) | (requested << 2);
  sysclk_period_ = kCoreHz / hz;
  // SWS and the period are already updated, so listeners that ask for periods get the new ones.
  clocks_changed_();
}

void Rcc::force_lsi_on() {
  // An LSI that software already switched on keeps its ready time; forcing it on does not restart
  // the start-up.
  if (!lsi_forced_ && !(csr_ & kLsiOn)) lsi_ready_at_ = scheduler_.now() + kLsiStartup;
  lsi_forced_ = true;
}

// A stopped LSI has the time kNever, which keeps this false.
bool Rcc::lsi_ready() const { return lsi_ready_at_ <= scheduler_.now(); }

std::uint32_t Rcc::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      return cr_;
    case 0x04:
      return cfgr_;
    case 0x08:
      return 0;
    case 0x0C:
    case 0x10:
      return 0;
    case 0x14:
      return ahbenr_;
    case 0x18:
      return apb2enr_;
    case 0x1C:
      return apb1enr_;
    case 0x20:
      return bdcr_;
    case 0x24:
      return csr_ | (lsi_ready() ? kLsiReady : 0);
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Rcc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  switch (offset) {
    case 0x00: {
      const std::uint32_t old = cr_;
      std::uint32_t next = merge(cr_, value, mask);
      const bool sys_on_hsi = ((cfgr_ >> 2) & 3) == 0, sys_on_hse = ((cfgr_ >> 2) & 3) == 1,
                 sys_on_pll = ((cfgr_ >> 2) & 3) == 2;
      if (sys_on_hsi) next |= kHsiOn;  // the running clock cannot be stopped
      // HSE is also held on when it feeds the PLL that drives the system clock, not just when it
      // drives it directly.
      if (sys_on_hse || (sys_on_pll && bit(cfgr_, 16))) next |= kHseOn;
      if (sys_on_pll) next |= kPllOn;
      if (next & kCssOn) unsupported("the clock security system (RCC_CR.CSSON)");
      if (next & kHseBypass) unsupported("an external clock on OSC_IN (RCC_CR.HSEBYP)");
      // The ready bits are read-only to software: they are carried over from the old value, and
      // the steps below change them as the enable bits require.
      cr_ = (next & ~(kHsiReady | kHseReady | kPllReady)) | (old & (kHsiReady | kHseReady | kPllReady));
      if (!(cr_ & kHsiOn)) cr_ &= ~kHsiReady;
      // HSI has no start-up delay here and is ready in the same write.
      if ((cr_ & kHsiOn) && !(old & kHsiOn)) cr_ |= kHsiReady;
      // Only a 0 to 1 change starts the delay, so rewriting CR with HSEON still set does not
      // postpone readiness.
      if ((cr_ & kHseOn) && !(old & kHseOn)) hse_ready_at_ = now + kHseStartup;
      if (!(cr_ & kHseOn)) {
        cr_ &= ~kHseReady;
        // Dropping the pending time keeps a stopped oscillator from holding an event in the
        // schedule.
        hse_ready_at_ = kNever;
      }
      if ((cr_ & kPllOn) && !(old & kPllOn)) pll_ready_at_ = now + kPllLock;
      if (!(cr_ & kPllOn)) {
        cr_ &= ~kPllReady;
        pll_ready_at_ = kNever;
      }
      schedule_next();
      try_switch();
      break;
    }
    case 0x04: {
      std::uint32_t next = merge(cfgr_, value, mask);
      next = (next & ~0xCu) | (cfgr_ & 0xCu);  // SWS is read-only
      if ((cr_ & kPllOn) && (next & 0x3F0000u) != (cfgr_ & 0x3F0000u)) {
        next = (next & ~0x3F0000u) | (cfgr_ & 0x3F0000u);  // PLL settings are frozen while it runs
        reports_.warn_once("rcc-pll", "RCC_CFGR: PLL source/multiplier written while the PLL runs; ignored");
      }
      if (((next >> 24) & 7) >= 4) unsupported("a clock output on MCO (RCC_CFGR.MCO)");
      // Bits 4 to 15 hold the AHB, APB1, APB2 and ADC prescalers. Changing them alters bus clocks
      // even when the system clock stays, so listeners are told here; a switch of the source is
      // announced by try_switch().
      const bool dividers_changed = ((next ^ cfgr_) & 0xFFF0u) != 0;
      cfgr_ = next;
      if (dividers_changed) clocks_changed_();
      try_switch();
      break;
    }
    case 0x08:
      if ((value & mask & 0x1F00u) != 0) unsupported("clock ready interrupts (RCC_CIR)");
      break;
    case 0x0C:
    case 0x10:
      // Writing zero is accepted, so firmware may release resets it never asserted.
      if ((value & mask) != 0) unsupported("peripheral reset through RCC_APBxRSTR");
      break;
    case 0x14:
      ahbenr_ = merge(ahbenr_, value, mask) & 0x557u;
      break;
    case 0x18:
      apb2enr_ = merge(apb2enr_, value, mask) & 0x0038FFFDu;
      break;
    case 0x1C:
      apb1enr_ = merge(apb1enr_, value, mask) & 0x3EFEC9FFu;
      break;
    case 0x20:
      bdcr_ = merge(bdcr_, value, mask);
      break;
    case 0x24: {
      const bool was_on = lsi_forced_ || (csr_ & kLsiOn);
      csr_ = (csr_ & ~kLsiOn) | (value & mask & kLsiOn);
      // RMVF acts as a command and is not stored, so it reads back as 0.
      if (value & mask & kRemoveFlags) csr_ &= ~kResetFlags;
      // The watchdog's hold on the LSI outlasts LSION: clearing the bit after force_lsi_on()
      // leaves the ready time untouched, and setting it again does not restart the start-up.
      const bool on = lsi_forced_ || (csr_ & kLsiOn);
      if (on && !was_on) lsi_ready_at_ = now + kLsiStartup;
      if (!on) lsi_ready_at_ = kNever;
      break;
    }
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
