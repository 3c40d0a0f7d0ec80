/*
 * The counter is never stepped: its count is worked out on demand from an anchor (a position and
 * the cycle it was reached) plus the ticks elapsed since. Writes that change the count or the
 * outputs at once end in refresh(), which recomputes the channel references, derives the pin
 * drives from them and has reschedule() book the next edge, turning point or dead-time end. fire()
 * takes that event, runs the update event when the repetition count is used up, and refreshes
 * again. A position has meaning only for one mode, active ARR and tick length, so code changing
 * these first captures the count under the old values.
 */
#include "timer.hpp"

#include <algorithm>

namespace vb {
namespace {
constexpr std::uint32_t kCen = 1u << 0, kUdis = 1u << 1, kUrs = 1u << 2, kOpm = 1u << 3, kDir = 1u << 4,
                        kArpe = 1u << 7;
constexpr std::uint32_t kUif = 1u << 0, kComif = 1u << 5, kTif = 1u << 6, kBif = 1u << 7;
constexpr std::uint32_t kBke = 1u << 12, kBkp = 1u << 13, kAoe = 1u << 14, kOssi = 1u << 10, kOssr = 1u << 11;
constexpr std::uint32_t kNoChange = ~std::uint32_t{0};
}  // namespace

Timer::Timer(const ModelContext& context, const Placement& place, bool advanced, Wiring wiring)
    : Peripheral(context, place), advanced_(advanced), wiring_(std::move(wiring)) {
  scheduler_.add(this);
  // Its events reach the core only as its interrupts (its outputs move the pins and the plant;
  // the break input and the supply come back as an interrupt, a stop or a reset).
  set_may_fire_ahead();
}

// Uses the active prescaler, so a newly written PSC waits for an update event. With PSC 7 and a
// timer clock of 1 board cycle, a tick lasts 8 cycles.
Cycle Timer::tick() const {
  const Cycle clock = wiring_.clock.period();
  return clock * (psc_active_ + 1);
}

// A stopped or frozen counter stays at the anchor. The ARR 0 test also prevents a modulo by zero,
// since a centre-aligned cycle would then have length 0. Edge-aligned with ARR 9 the cycle is 10
// long: from anchor position 5, 7 ticks later gives 12 % 10 = 2.
std::uint32_t Timer::position(Cycle now) const {
  if (!counting() || arr_active_ == 0) return anchor_position_;
  const std::uint64_t advanced = anchor_position_ + (now - anchor_cycle_) / tick_;
  return static_cast<std::uint32_t>(advanced % cycle_length());
}

bool Timer::down_at(std::uint32_t position) const {
  if (centre_aligned()) return position >= arr_active_;
  return (cr1_ & kDir) != 0;
}

// Centre-aligned with ARR 100, position 130 reads as count 70; counting down edge-aligned,
// position 0 reads as ARR.
std::uint32_t Timer::count_at(std::uint32_t position) const {
  if (centre_aligned()) return position <= arr_active_ ? position : 2 * arr_active_ - position;
  return (cr1_ & kDir) ? arr_active_ - position : position;
}

// Inverse of count_at(); `down` matters only in centre-aligned modes, where a count occurs on both
// slopes. With ARR 100, count 70 is position 70 going up and 130 going down. Count 0 maps to 0
// because 2 x ARR lies just past the cycle, and a count above ARR is clamped to it.
std::uint32_t Timer::position_of_count(std::uint32_t count, bool down) const {
  count = std::min(count, arr_active_);
  if (centre_aligned()) return down ? (count == 0 ? 0 : 2 * arr_active_ - count) : count;
  return (cr1_ & kDir) ? arr_active_ - count : count;
}

std::uint16_t Timer::counter() const { return static_cast<std::uint16_t>(count_at(position(scheduler_.now()))); }

bool Timer::counting_down() const { return down_at(position(scheduler_.now())); }

unsigned Timer::output_mode(unsigned channel) const { return (ccmr_[channel / 2] >> (4 + 8 * (channel % 2))) & 7; }

// The two comparisons make centre-aligned pulses symmetric around the bottom. With ARR 100 and CCR
// 30, PWM1 is active at positions 0 to 29 and, since the down slope includes equality, at 170 to
// 199: 60 ticks out of 200.
bool Timer::reference_at(unsigned channel, std::uint32_t position) const {
  const unsigned mode = output_mode(channel);
  const std::uint32_t c = ccr_active_[channel];
  switch (mode) {
    case 4:
      return false;
    case 5:
      return true;
    case 6:
    case 7: {
      const std::uint32_t count = count_at(position);
      const bool active = down_at(position) ? count <= c : count < c;
      return mode == 6 ? active : !active;
    }
    default:
      return references_[channel];  // frozen
  }
}

// Finds the next position in this cycle where a PWM reference flips. Centre-aligned with ARR 100
// and CCR 30, position 10 gives 30 and position 120 gives 170. The up slope is searched alone
// because reschedule() stops at the top anyway. CCR 0, or CCR at or above ARR, has no
// centre-aligned edge: the reference is constant over the cycle.
std::uint32_t Timer::next_change(unsigned channel, std::uint32_t position) const {
  const unsigned mode = output_mode(channel);
  if (mode != 6 && mode != 7) return kNoChange;
  const std::uint32_t c = ccr_active_[channel];
  const std::uint32_t a = arr_active_;
  std::uint32_t q = kNoChange;
  if (centre_aligned()) {
    if (position < a) {
      if (position < c && c < a) q = c;
    } else if (c >= 1 && c < a) {
      q = 2 * a - c;
    }
  } else if (cr1_ & kDir) {
    if (c <= a) q = a - c;
  } else if (c <= a) {
    q = c;
  }
  return q != kNoChange && q > position ? q : kNoChange;
}

// The position must be taken first, while tick_ still holds the length that the elapsed ticks had.
void Timer::anchor(Cycle now) {
  anchor_position_ = position(now);
  anchor_cycle_ = now;
  tick_ = tick();
}

// Ticks up to now are counted at the old rate, later ones at the new. A counter standing still
// needs nothing here: starting it through CR1 and releasing a freeze both recompute tick_.
void Timer::clock_changed() {
  if (!counting()) return;
  const Cycle now = scheduler_.now();
  anchor(now);
  reschedule(now);
}

void Timer::update_interrupts() {
  const std::uint32_t requests = sr_ & dier_;
  if (advanced_) {
    wiring_.update.set((requests & kUif) != 0);
    wiring_.brk.set((requests & kBif) != 0);
    wiring_.trigger_commutation.set((requests & (kComif | kTif)) != 0);
    wiring_.capture_compare.set((requests & 0x1Eu) != 0);
  } else {
    wiring_.update.set((requests & 0x5Fu) != 0);
  }
}

// Callers must already have moved the anchor to the current cycle, since a new prescaler changes
// tick_ and would otherwise rescale ticks that have passed. They also reload repetition_
// themselves. With URS set, a software update loads the registers but leaves UIF alone.
void Timer::update_event(bool from_software) {
  if (cr1_ & kUdis) return;
  if (psc_active_ != psc_) {
    psc_active_ = psc_;
    tick_ = tick();
  }
  arr_active_ = arr_;
  rcr_active_ = rcr_;
  for (unsigned channel = 0; channel < 4; ++channel) ccr_active_[channel] = ccr_[channel];
  if (!(from_software && (cr1_ & kUrs))) sr_ |= kUif;
  if (advanced_ && (bdtr_ & kAoe) && !break_active_) bdtr_ |= kMoe;
  update_interrupts();
}

void Timer::fire(Cycle due) {
  if (!counting() || arr_active_ == 0) {
    refresh(due);  // a dead time ending on a stopped or frozen counter
    return;
  }
  // Whole ticks only: with a tick of 8, the anchor at cycle 1000 and a dead time ending at 1020,
  // two ticks have passed, the anchor moves to 1016 and on_tick is false, so no turning point is
  // counted.
  const Cycle ticks = (due - anchor_cycle_) / tick_;
  const std::uint64_t reached = anchor_position_ + ticks;
  const std::uint32_t length = cycle_length();
  const std::uint32_t position = static_cast<std::uint32_t>(reached % length);
  // A dead time may end between two counter ticks: the anchor stays on a tick.
  const bool on_tick = anchor_cycle_ + ticks * tick_ == due;
  anchor_position_ = position;
  anchor_cycle_ += ticks * tick_;
  const bool top = on_tick && centre_aligned() && position == arr_active_;
  const bool wrap = on_tick && position == 0 && reached > 0;
  if (top || wrap) {
    // Top and bottom both count in centre-aligned modes, so RCR 1 gives one update per full
    // up-and-down cycle. The reload follows update_event() so that it picks up a newly loaded RCR.
    if (repetition_ == 0) {
      update_event(false);
      repetition_ = rcr_active_;
    } else {
      --repetition_;
    }
    if (!top) wiring_.period_ended(due);
  }
  refresh(due);
}

Cycle Timer::dead_time() const {
  // DTG[7:5]: 0xx DTG x tDTS; 10x (64 + DTG[5:0]) x 2 tDTS; 110 (32 + DTG[4:0]) x 8 tDTS;
  // 111 (32 + DTG[4:0]) x 16 tDTS; tDTS = CKD (1, 2 or 4) timer clocks.
  const std::uint32_t dtg = bdtr_ & 0xFFu;
  // Example: DTG 0x90 gives (64 + 16) x 2 = 160 steps; with CKD 1 a step is 2 timer clocks, so 320
  // clocks. The prescaler plays no part.
  std::uint32_t steps = dtg, unit = 1;
  if ((dtg & 0x80u) == 0x80u) {
    if ((dtg & 0xC0u) == 0x80u) {
      steps = 64 + (dtg & 0x3Fu), unit = 2;
    } else {
      steps = 32 + (dtg & 0x1Fu), unit = (dtg & 0xE0u) == 0xC0u ? 8 : 16;
    }
  }
  const std::uint32_t ckd = std::min<std::uint32_t>((cr1_ >> 8) & 3u, 2u);
  return static_cast<Cycle>(steps) * unit * (Cycle{1} << ckd) * wiring_.clock.period();
}

void Timer::output_stage(unsigned channel, Cycle now, Drive& out, Drive& out_n) const {
  const bool enabled = (ccer_ >> (4 * channel)) & 1u;
  const bool polarity = (ccer_ >> (4 * channel + 1)) & 1u;
  const bool reference = references_[channel];
  out_n = Drive::undriven;
  if (!advanced_) {
    out = enabled ? drive_of(reference != polarity) : Drive::undriven;
    return;
  }
  const bool has_n = channel < 3;
  const bool enabled_n = has_n && ((ccer_ >> (4 * channel + 2)) & 1u);
  const bool polarity_n = has_n && ((ccer_ >> (4 * channel + 3)) & 1u);
  out = Drive::undriven;
  // A debug freeze disables the outputs as if MOE were clear.
  if (!(bdtr_ & kMoe) || frozen_) {
    if ((bdtr_ & kOssi) && (enabled || enabled_n)) {
      out = drive_of((cr2_ >> (8 + 2 * channel)) & 1u);
      if (has_n) out_n = drive_of((cr2_ >> (9 + 2 * channel)) & 1u);
    }
    return;
  }
  const bool off_state = (bdtr_ & kOssr) != 0 && has_n;
  if (enabled && enabled_n) {
    // Dead time: after each reference edge both outputs stay inactive for DT.
    const bool dead = now < reference_changed_at_[channel] + dead_time();
    // While dead, both terms are false and each output rests at its own inactive level. Afterwards
    // only the side that the reference selects turns on.
    out = drive_of((reference && !dead) != polarity);
    out_n = drive_of((!reference && !dead) != polarity_n);
  } else if (enabled) {
    out = drive_of(reference != polarity);
    if (off_state) out_n = drive_of(polarity_n);
  } else if (enabled_n) {
    out_n = drive_of(reference != polarity_n);
    if (off_state) out = drive_of(polarity);
  }
}

// A reference's edge time is stored before output_stage() runs, because the dead time is measured
// from it. Listeners are told once, after all channels are stored, so they see a consistent set.
void Timer::refresh(Cycle now) {
  const std::uint32_t p = position(now);
  bool changed = false;
  for (unsigned channel = 0; channel < 4; ++channel) {
    const bool reference = reference_at(channel, p);
    if (reference != references_[channel]) {
      references_[channel] = reference;
      reference_changed_at_[channel] = now;
    }
    Drive out, out_n;
    output_stage(channel, now, out, out_n);
    if (out != outputs_[channel] || (channel < 3 && out_n != n_outputs_[channel])) {
      outputs_[channel] = out;
      if (channel < 3) n_outputs_[channel] = out_n;
      changed = true;
    }
  }
  if (changed) wiring_.outputs_changed(now);
  reschedule(now);
}

void Timer::reschedule(Cycle now) {
  // The end of a dead time still running on a complementary pair.
  Cycle due = kNever;
  if (advanced_ && (bdtr_ & kMoe) && !frozen_) {
    const Cycle dead = dead_time();
    for (unsigned channel = 0; channel < 3; ++channel) {
      const bool pair = ((ccer_ >> (4 * channel)) & 5u) == 5u;
      const Cycle ends = reference_changed_at_[channel] + dead;
      if (pair && ends > now) due = std::min(due, ends);
    }
  }
  if (counting() && arr_active_ != 0) {
    const std::uint32_t p = position(now);
    std::uint32_t q = centre_aligned() && p < arr_active_ ? arr_active_ : cycle_length();
    for (unsigned channel = 0; channel < 4; ++channel) q = std::min(q, next_change(channel, p));
    // Positions are counted from the anchor; `p` may lie beyond it.
    const Cycle base_position = anchor_position_;
    // Example: anchor position 20 at cycle 1000, a tick of 4 and the next edge at position 50 give
    // 1000 + 30 x 4 = 1120.
    due = std::min(due, anchor_cycle_ + (q - base_position) * tick_);
  }
  if (due == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, due);
  }
}

// The input acts as a level, so this runs on a change of the input and on a BDTR write. When the
// break ends, MOE stays clear until software or, with AOE, an update event sets it; BIF likewise
// waits to be cleared.
void Timer::evaluate_break() {
  if (!advanced_) return;
  const bool active = (bdtr_ & kBke) && (break_level_ == ((bdtr_ & kBkp) != 0));
  if (active) {
    sr_ |= kBif;
    bdtr_ &= ~kMoe;
  }
  const bool was_active = break_active_;
  break_active_ = active;
  if (active || was_active) {
    update_interrupts();
    refresh(scheduler_.now());
  }
}

// Anchoring comes before the flag flips: while counting, position() adds the elapsed ticks, but
// once frozen it returns the anchor alone. On release the anchor moves to now, so the frozen time
// is not counted.
void Timer::set_frozen(bool frozen) {
  if (frozen == frozen_) return;
  const Cycle now = scheduler_.now();
  anchor(now);  // the count reached so far
  frozen_ = frozen;
  anchor_cycle_ = now;
  refresh(now);
}

void Timer::set_break_input(bool level) {
  break_level_ = level;
  evaluate_break();
}

std::uint32_t Timer::read(std::uint32_t offset) {
  const Cycle now = scheduler_.now();
  switch (offset) {
    case 0x00: {
      std::uint32_t value = cr1_ & ~kDir;
      if (down_at(position(now))) value |= kDir;
      return value;
    }
    case 0x04:
      return cr2_;
    case 0x08:
      return smcr_;
    case 0x0C:
      return dier_;
    case 0x10:
      return sr_;
    case 0x14:
      return 0;
    case 0x18:
      return ccmr_[0];
    case 0x1C:
      return ccmr_[1];
    case 0x20:
      return ccer_;
    case 0x24:
      return count_at(position(now));
    case 0x28:
      return psc_;
    case 0x2C:
      return arr_;
    case 0x30:
      if (advanced_) return rcr_;
      break;
    case 0x34:
    case 0x38:
    case 0x3C:
    case 0x40:
      return ccr_[(offset - 0x34) / 4];
    case 0x44:
      if (advanced_) return bdtr_;
      break;
    case 0x48:
    case 0x4C:
      return 0;
    default:
      break;
  }
  unmodelled(offset, false);
  return 0;
}

void Timer::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  // Taken before the write, so the BDTR write that raises the lock level can still set the fields
  // it locks.
  const unsigned lock = advanced_ ? (bdtr_ >> 8) & 3 : 0;
  value &= mask;
  switch (offset) {
    case 0x00: {
      const std::uint32_t old = cr1_;
      // Count and direction are read under the old mode and put back under the new one. With ARR
      // 100 at count 30 counting up, setting DIR moves the position from 30 to 70, and CNT still
      // reads 30.
      const std::uint32_t count = count_at(position(now));
      const bool was_down = down_at(position(now));
      std::uint32_t next = merge(cr1_, value, mask) & 0x3FFu;
      if (next & kOpm) unsupported(name() + " one-pulse mode (CR1.OPM)");
      if ((next ^ old) & 0x60u) {
        if (old & kCen) unsupported(name() + " change of CR1.CMS while the counter runs");
      }
      if (((next >> 5) & 3) != 0) next = (next & ~kDir) | (old & kDir);  // DIR is read-only in centre modes
      if (running()) anchor(now);
      cr1_ = next;
      if (!(old & kArpe) || !(next & kArpe)) arr_active_ = arr_;
      anchor_position_ = position_of_count(count, was_down && centre_aligned());
      anchor_cycle_ = now;
      tick_ = tick();
      refresh(now);
      break;
    }
    case 0x04: {
      std::uint32_t next = merge(cr2_, value, mask) & (advanced_ ? 0x7FFDu : 0xF8u);
      if (lock >= 1) next = (next & ~0x7F00u) | (cr2_ & 0x7F00u);
      if (next & 1u) unsupported(name() + " preloaded capture/compare control (CR2.CCPC)");
      if (next & 8u) unsupported(name() + " DMA requests (CR2.CCDS)");
      cr2_ = next;
      refresh(now);  // the idle levels OISx
      break;
    }
    case 0x08:
      smcr_ = merge(smcr_, value, mask) & 0xFFF7u;
      if ((smcr_ & 7u) != 0 || (smcr_ & 0x4000u) != 0) unsupported(name() + " slave mode or external clock (SMCR)");
      break;
    case 0x0C:
      dier_ = merge(dier_, value, mask) & 0x7FFFu;
      if (dier_ & 0x7F00u) unsupported(name() + " DMA requests (DIER)");
      if (dier_ & 0x1Eu) unsupported(name() + " capture/compare interrupts (DIER.CCxIE)");
      update_interrupts();
      break;
    case 0x10: {
      // rc_w0: writing 0 clears a flag, writing 1 leaves it.
      sr_ &= value | ~mask;
      sr_ &= 0x1EFFu;
      // BIF cannot be cleared while the break input is still active.
      if (break_active_) sr_ |= kBif;
      update_interrupts();
      break;
    }
    case 0x14: {
      if (value & 1u) {  // UG: re-initialise the counter and generate an update event
        // Position 0 is count 0, or ARR when counting down edge-aligned. The anchor is set before
        // update_event(), which may change tick_.
        anchor_position_ = 0;
        anchor_cycle_ = now;
        const bool udis = (cr1_ & kUdis) != 0;
        if (!udis) {
          update_event(true);
        }
        // UG restarts the prescaler and the repetition counter even with UDIS set, while ARR and
        // CCR then keep their active values.
        psc_active_ = psc_;
        repetition_ = rcr_;
        tick_ = tick();
      }
      if (value & 0x1Eu) sr_ |= value & 0x1Eu;
      if (advanced_ && (value & kComif)) sr_ |= kComif;
      if (value & kTif) sr_ |= kTif;
      if (advanced_ && (value & kBif)) {
        sr_ |= kBif;
        bdtr_ &= ~kMoe;
      }
      update_interrupts();
      refresh(now);
      break;
    }
    case 0x18:
    case 0x1C: {
      std::uint32_t& ccmr = ccmr_[(offset - 0x18) / 4];
      std::uint32_t next = merge(ccmr, value, mask) & 0xFFFFu;
      if (lock >= 3) next = (next & ~0x7878u) | (ccmr & 0x7878u);
      if ((next & 0x0303u) != 0) unsupported(name() + " input capture (CCMRx.CCxS)");
      for (unsigned half = 0; half < 2; ++half) {
        const unsigned mode = (next >> (4 + 8 * half)) & 7;
        if (mode >= 1 && mode <= 3) unsupported(name() + " output compare match modes (OCxM 001..011)");
      }
      ccmr = next;
      for (unsigned channel = 0; channel < 4; ++channel) {
        const bool preload = (ccmr_[channel / 2] >> (3 + 8 * (channel % 2))) & 1u;
        if (!preload) ccr_active_[channel] = ccr_[channel];
      }
      refresh(now);
      break;
    }
    case 0x20: {
      std::uint32_t next = merge(ccer_, value, mask) & (advanced_ ? 0x3FFFu : 0x3333u);
      if (lock >= 2) next = (next & ~0x2AAAu) | (ccer_ & 0x2AAAu);
      ccer_ = next;
      refresh(now);
      break;
    }
    case 0x24: {
      const bool down = down_at(position(now));
      anchor_position_ = position_of_count(value & 0xFFFF, down && centre_aligned());
      anchor_cycle_ = now;
      refresh(now);
      break;
    }
    case 0x28:
      psc_ = merge(psc_, value, mask) & 0xFFFF;
      break;
    case 0x2C: {
      arr_ = merge(arr_, value, mask) & 0xFFFF;
      if (!(cr1_ & kArpe)) {
        // The count is read with the old ARR, then placed in the new cycle. Centre-aligned and
        // going down, count 70 with ARR 100 is position 130; with ARR 80 it becomes 2 x 80 - 70 =
        // 90.
        const std::uint32_t count = count_at(position(now));
        const bool down = down_at(position(now));
        arr_active_ = arr_;
        anchor_position_ = position_of_count(count, down && centre_aligned());
        anchor_cycle_ = now;
        refresh(now);
      }
      break;
    }
    case 0x30:
      if (!advanced_) {
        unmodelled(offset, true);
        return;
      }
      rcr_ = merge(rcr_, value, mask) & 0xFF;
      break;
    case 0x34:
    case 0x38:
    case 0x3C:
    case 0x40: {
      const unsigned channel = (offset - 0x34) / 4;
      ccr_[channel] = merge(ccr_[channel], value, mask) & 0xFFFF;
      const bool preload = (ccmr_[channel / 2] >> (3 + 8 * (channel % 2))) & 1u;
      if (!preload) {
        ccr_active_[channel] = ccr_[channel];
        refresh(now);
      }
      break;
    }
    case 0x44: {
      if (!advanced_) {
        unmodelled(offset, true);
        return;
      }
      std::uint32_t next = merge(bdtr_, value, mask) & 0xFFFFu;
      // The first BDTR write fixes LOCK, whatever level it holds; later writes keep those two
      // bits.
      if (lock_written_) next = (next & ~0x0300u) | (bdtr_ & 0x0300u);
      if (lock >= 1) next = (next & ~(0x00FFu | kBke | kBkp | kAoe)) | (bdtr_ & (0x00FFu | kBke | kBkp | kAoe));
      if (lock >= 2) next = (next & ~0x0C00u) | (bdtr_ & 0x0C00u);
      if (break_active_) next &= ~kMoe;
      lock_written_ = true;
      bdtr_ = next;
      // A new BKE or BKP can start or end a break here. The refresh() after it is still needed, as
      // evaluate_break() refreshes only when a break is or was active.
      evaluate_break();
      refresh(now);
      break;
    }
    case 0x48:
    case 0x4C:
      if (value != 0) unsupported(name() + " DMA burst registers (DCR/DMAR)");
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
