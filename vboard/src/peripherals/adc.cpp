/*
 * Runs a register-level converter on simulated time. Register writes change state and put
 * deadlines into four cycle fields, reschedule() hands the earliest to the scheduler, and fire()
 * carries out whatever is due. A conversion goes from write() through start_conversion() to a
 * sample and then to end_conversion(), which fills the data register and in continuous mode starts
 * the next one. Code that changes a deadline has to reach reschedule() afterwards, and code that
 * changes EOC or EOCIE has to set the interrupt line again.
 */
#include "adc.hpp"

#include <algorithm>

namespace vb {
namespace {
constexpr std::uint32_t kEoc = 1u << 1, kStrt = 1u << 4;
constexpr std::uint32_t kAdon = 1u << 0, kCont = 1u << 1, kCal = 1u << 2, kRstCal = 1u << 3, kDma = 1u << 8,
                        kAlign = 1u << 11, kJswStart = 1u << 21, kSwStart = 1u << 22, kExtTrig = 1u << 20;
// Sampling times in half ADC clocks: 1.5, 7.5, 13.5, 28.5, 41.5, 55.5, 71.5, 239.5 clocks.
constexpr unsigned kSampleHalfClocks[8] = {3, 15, 27, 57, 83, 111, 143, 479};
constexpr unsigned kConversionHalfClocks = 25;  // 12.5 clocks
constexpr unsigned kCalibrationClocks = 83;
constexpr unsigned kCalibrationResetClocks = 4;
}  // namespace

// faults is kept by reference, so the caller's object must outlive the converter, and a later
// change to it affects conversions already running. number must be 1 or 2, because number - 1
// indexes a two-entry fault array.
Adc::Adc(const ModelContext& context, const Placement& place, unsigned number, const AdcFaults& faults, Wiring wiring)
    : Peripheral(context, place), number_(number), faults_(faults), wiring_(std::move(wiring)) {
  scheduler_.add(this);
  // Its events reach the core only as its interrupt (the samples it takes move the plant on).
  set_may_fire_ahead();
}

unsigned Adc::sample_half_clocks(unsigned channel) const {
  // Each channel has a three-bit code: smpr_[1] holds channels 0 to 9, smpr_[0] channels 10 to 17.
  // Channel 12 uses bits 6 to 8 of smpr_[0]; code 2 there gives 27 half clocks.
  const unsigned code = channel < 10 ? (smpr_[1] >> (3 * channel)) & 7 : (smpr_[0] >> (3 * (channel - 10))) & 7;
  return kSampleHalfClocks[code];
}

void Adc::reschedule() {
  const Cycle next = std::min({calibration_reset_done_, calibration_done_, sample_at_, convert_done_});
  if (next == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, next);
  }
}

void Adc::start_conversion(Cycle now) {
  if ((cr1_ & (1u << 8)) && ((sqr_[0] >> 20) & 0xF) != 0) unsupported(name() + " scan mode over several channels");
  if (((sqr_[0] >> 20) & 0xF) != 0) {
    reports_.warn_once(name() + "-length", name() + ": SQR1.L > 0 without scan mode; converting rank 1 only");
  }
  converting_channel_ = sqr_[2] & 0x1F;
  if (converting_channel_ > 17) unsupported(name() + " channel " + std::to_string(converting_channel_));
  const Cycle half_clock = wiring_.clock.period();  // 2 x half clock
  const unsigned sample = sample_half_clocks(converting_channel_);
  // Multiplying before halving keeps the odd half clock. With a period of 6 cycles and the
  // shortest sampling time, the sample falls at 3 * 6 / 2 = 9 cycles and the end at 28 * 6 / 2 =
  // 84. Overwriting both fields makes a new start replace a running conversion.
  sample_at_ = now + sample * half_clock / 2;
  convert_done_ = now + (sample + kConversionHalfClocks) * half_clock / 2;
  sr_ |= kStrt;
  end_held_ = false;
  reschedule();
}

void Adc::end_conversion(Cycle now) {
  if (faults_.end_of_conversion_lost[number_ - 1]) {
    // convert_done_ is kNever by now, so no event is left for this conversion; only
    // end_of_conversion_restored() or a new start moves on from here.
    end_held_ = true;
    return;
  }
  // Left alignment moves the 12-bit result up four bits: 0xABC reads as 0xABC0.
  dr_ = (cr2_ & kAlign) ? static_cast<std::uint32_t>(sampled_) << 4 : sampled_;
  sr_ |= kEoc;
  wiring_.irq.set(interrupt_request());
  // From fire(), now is the cycle the last conversion was due to end, so repeated conversions
  // follow each other without drift.
  if ((cr2_ & kCont) && (cr2_ & kAdon)) start_conversion(now);
}

void Adc::end_of_conversion_restored() {
  if (!end_held_) return;
  // Cleared first, because end_conversion() sets it again if the fault is still present.
  end_held_ = false;
  end_conversion(scheduler_.now());
  reschedule();
}

void Adc::fire(Cycle due) {
  if (calibration_reset_done_ <= due) {
    calibration_reset_done_ = kNever;
    cr2_ &= ~kRstCal;
  }
  if (calibration_done_ <= due) {
    calibration_done_ = kNever;
    cr2_ &= ~kCal;
  }
  // Handled before convert_done_, so that when both are due in one call the result is built from
  // the new sample.
  if (sample_at_ <= due) {
    sample_at_ = kNever;
    sampled_ = wiring_.sample(converting_channel_, due);
    if (converting_channel_ < 18) sampled_ = faults_.inputs[converting_channel_].apply(sampled_);
  }
  if (convert_done_ <= due) {
    convert_done_ = kNever;
    end_conversion(due);
  }
  reschedule();
}

std::uint32_t Adc::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      return sr_;
    case 0x04:
      return cr1_;
    case 0x08:
      return cr2_;
    case 0x0C:
      return smpr_[0];
    case 0x10:
      return smpr_[1];
    case 0x14:
    case 0x18:
    case 0x1C:
    case 0x20:
      return jofr_[(offset - 0x14) / 4];
    case 0x24:
      return htr_;
    case 0x28:
      return ltr_;
    case 0x2C:
    case 0x30:
    case 0x34:
      return sqr_[(offset - 0x2C) / 4];
    case 0x38:
      return jsqr_;
    case 0x3C:
    case 0x40:
    case 0x44:
    case 0x48:
      return 0;
    case 0x4C: {
      const std::uint32_t value = dr_;
      if (sr_ & kEoc) {
        sr_ &= ~kEoc;
        wiring_.irq.set(interrupt_request());
      }
      return value;
    }
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Adc::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  switch (offset) {
    case 0x00:
      // Flags are cleared by writing 0; a written 1, or a bit outside mask, leaves the flag alone.
      // Writing 0x1D clears only EOC.
      sr_ &= (value | ~mask) & 0x1Fu;
      wiring_.irq.set(interrupt_request());
      break;
    case 0x04:
      cr1_ = merge(cr1_, value, mask) & 0x00CFFFFFu;
      if ((cr1_ >> 16) & 0xF) {
        if (number_ == 1) unsupported("ADC dual modes (ADC1 CR1.DUALMOD)");
        cr1_ &= ~0xF0000u;
      }
      if (cr1_ & ((1u << 6) | (1u << 7))) unsupported(name() + " watchdog and injected interrupts (CR1.AWDIE/JEOCIE)");
      // Enabling EOCIE while EOC is already set raises the request at once.
      wiring_.irq.set(interrupt_request());
      break;
    case 0x08: {
      const std::uint32_t old = cr2_;
      std::uint32_t next = merge(cr2_, value, mask) & 0x00FEF90Fu;
      if (next & kDma) unsupported(name() + " DMA (CR2.DMA)");
      if (next & kJswStart) unsupported(name() + " injected conversions (CR2.JSWSTART)");
      // Looks at the bits actually written, since the merged register shows ADON set even when the
      // access did not touch it.
      const bool written_adon = (value & mask & kAdon) != 0;
      const bool others_changed = ((next ^ old) & ~kAdon & ~(kCal | kRstCal | kSwStart)) != 0;
      // Writing ADON = 1 again starts a conversion only if nothing else changes. With CR2 at 0x1,
      // writing 0x1 starts one, while writing 0x3 just turns on continuous mode.
      const bool start_by_adon =
          (old & kAdon) && written_adon && !others_changed && ((value & mask) & (kCal | kRstCal | kSwStart)) == 0;
      const bool start_by_software =
          (next & kAdon) && (next & kSwStart) && (next & kExtTrig) && ((next >> 17) & 7) == 7;
      if ((next & kExtTrig) && ((next >> 17) & 7) != 7) unsupported(name() + " external trigger sources (EXTSEL)");
      // A repeated write while the bit is still set does not restart the delay.
      if ((value & mask & kRstCal) && !(old & kRstCal)) {
        calibration_reset_done_ = now + kCalibrationResetClocks * wiring_.clock.period();
      }
      if ((value & mask & kCal) && !(old & kCal)) {
        if (!(next & kAdon)) {
          reports_.warn_once(name() + "-cal",
                             name() + ": calibration started while the converter is off; CAL never clears");
        } else {
          calibration_done_ = now + kCalibrationClocks * wiring_.clock.period();
        }
      }
      // Powering down drops the running conversion and a held end, so neither can deliver a result
      // later.
      if (!(next & kAdon)) {
        sample_at_ = convert_done_ = kNever;
        end_held_ = false;
      }
      next &= ~kSwStart;  // cleared by hardware once the conversion starts
      // Software can set CAL and RSTCAL but not clear them: bits already set survive a written 0
      // until fire() removes them.
      cr2_ = next | (old & (kCal | kRstCal)) | (next & (kCal | kRstCal));
      if (start_by_adon || start_by_software) start_conversion(now);
      reschedule();
      break;
    }
    case 0x0C:
      smpr_[0] = merge(smpr_[0], value, mask) & 0x00FFFFFFu;
      break;
    case 0x10:
      smpr_[1] = merge(smpr_[1], value, mask) & 0x3FFFFFFFu;
      break;
    case 0x14:
    case 0x18:
    case 0x1C:
    case 0x20:
      jofr_[(offset - 0x14) / 4] = merge(jofr_[(offset - 0x14) / 4], value, mask) & 0xFFF;
      break;
    case 0x24:
      htr_ = merge(htr_, value, mask) & 0xFFF;
      break;
    case 0x28:
      ltr_ = merge(ltr_, value, mask) & 0xFFF;
      break;
    case 0x2C:
      sqr_[0] = merge(sqr_[0], value, mask) & 0x00FFFFFFu;
      break;
    case 0x30:
      sqr_[1] = merge(sqr_[1], value, mask) & 0x3FFFFFFFu;
      break;
    case 0x34:
      sqr_[2] = merge(sqr_[2], value, mask) & 0x3FFFFFFFu;
      break;
    case 0x38:
      jsqr_ = merge(jsqr_, value, mask) & 0x3FFFFFu;
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
