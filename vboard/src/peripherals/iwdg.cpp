/*
 * Computes the watchdog's expiry as a scheduled moment instead of counting down. A start or reload
 * key sets that moment from the active prescaler and reload values, and one scheduler event serves
 * both the expiry and the delayed transfer of PR and RLR. fire() handles whichever is due and
 * reschedule() arms the next. Freezing turns the moment into a remaining time, and unfreezing
 * turns it back.
 */
#include "iwdg.hpp"

#include <algorithm>

namespace vb {
namespace {
constexpr Cycle kRegisterUpdate = 5 * Iwdg::kLsiPeriod;
}

Iwdg::Iwdg(const ModelContext& context, const Placement& place, Wiring wiring)
    : Peripheral(context, place), wiring_(std::move(wiring)) {
  scheduler_.add(this);
}

Cycle Iwdg::timeout_cycles() const {
  // PR values 6 and 7 both divide by 256. With PR 0 and RLR 0xFFF the time-out is 4096 x 4 = 16384
  // LSI periods, about 0.41 s at 40 kHz.
  const unsigned divider = 4u << std::min(pr_active_, 6u);
  return static_cast<Cycle>(rlr_active_ + 1) * divider * kLsiPeriod;
}

void Iwdg::reload(Cycle now) {
  if (frozen_) {
    // While frozen, the full time-out is stored as remaining time; set_frozen(false) makes it a
    // deadline.
    remaining_when_frozen_ = timeout_cycles();
  } else {
    expires_at_ = now + timeout_cycles();
  }
  reschedule();
}

void Iwdg::reschedule() {
  // A frozen watchdog drops its expiry from the schedule, but a pending register update still
  // completes.
  const Cycle next = std::min(update_done_at_, frozen_ ? kNever : expires_at_);
  if (next == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, next);
  }
}

void Iwdg::set_frozen(bool frozen) {
  // Before the start there is no deadline to convert, and a repeated call with the same state must
  // not convert it twice.
  if (frozen == frozen_ || !running_) {
    frozen_ = frozen;
    return;
  }
  const Cycle now = scheduler_.now();
  if (frozen) {
    remaining_when_frozen_ = expires_at_ > now ? expires_at_ - now : 0;
  } else {
    expires_at_ = now + remaining_when_frozen_;
  }
  frozen_ = frozen;
  reschedule();
}

void Iwdg::fire(Cycle due) {
  // New values become active here without moving a running deadline; the next reload uses them. A
  // reload before this point still counts with the old ones.
  if (update_done_at_ <= due) {
    update_done_at_ = kNever;
    sr_ = 0;
    pr_active_ = pr_;
    rlr_active_ = rlr_;
  }
  if (running_ && !frozen_ && expires_at_ <= due) {
    expires_at_ = kNever;
    wiring_.reset_chip();
    return;  // this model has been replaced by its reset state
  }
  reschedule();
}

std::uint32_t Iwdg::read(std::uint32_t offset) {
  switch (static_cast<Reg>(offset)) {
    case Reg::KR:
      return 0;
    case Reg::PR:
      return pr_;
    case Reg::RLR:
      return rlr_;
    case Reg::SR:
      return sr_;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Iwdg::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  value &= mask;
  switch (static_cast<Reg>(offset)) {
    case Reg::KR: {
      const std::uint32_t key = value & 0xFFFF;
      // Any other key, including start and reload, locks PR and RLR again.
      unlocked_ = key == kKeyUnlock;
      if (key == kKeyStart && !running_) {
        running_ = true;
        wiring_.force_lsi_on();
        reload(now);
      } else if (key == kKeyReload && running_) {
        reload(now);
      }
      break;
    }
    case Reg::PR:
    case Reg::RLR: {
      if (!unlocked_) break;  // write-protected until the 0x5555 key
      std::uint32_t& reg = static_cast<Reg>(offset) == Reg::PR ? pr_ : rlr_;
      reg = merge(reg, value, mask) & (static_cast<Reg>(offset) == Reg::PR ? 0x7u : 0xFFFu);
      sr_ |= static_cast<Reg>(offset) == Reg::PR ? kSrPvu : kSrRvu;
      // Both registers share one update time, so a second write restarts the wait for both, and
      // their SR flags clear together.
      update_done_at_ = now + kRegisterUpdate;
      reschedule();
      break;
    }
    case Reg::SR:
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
