/*
 * Serial traffic is modelled a whole frame at a time: a byte arrives or leaves once its frame time
 * has passed. Sending goes from DR to a holding register, the shifter and then byte_sent;
 * receiving goes from a queue of outside bytes into DR. Each direction has its own deadline, and
 * reschedule() books the earlier one. fire() completes what is due and starts the next frame. Code
 * that changes a status flag or an interrupt enable must then call update_interrupt().
 */
#include "usart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vb {
namespace {
constexpr double kConsoleBaud = 115200.0;
}  // namespace

Usart::Usart(const ModelContext& context, const Placement& place, Wiring wiring)
    : Peripheral(context, place), wiring_(std::move(wiring)) {
  scheduler_.add(this);
}

// Counted in half bits because a stop can last 0.5 or 1.5 bits. With 8 data bits and 1 stop bit
// that is 2 x 9 + 2 = 20; BRR 69 at a clock period of 8 cycles gives 552 per bit and 20 x 552 / 2
// = 5520. The floor of 16 keeps an unset BRR from making zero-length frames.
Cycle Usart::frame_cycles() const {
  const unsigned data_bits = (cr1_ & (1u << 12)) ? 9 : 8;
  static constexpr unsigned kStopHalfBits[4] = {2, 1, 4, 3};
  const unsigned half_bits = 2 * (1 + data_bits) + kStopHalfBits[(cr2_ >> 12) & 3];
  const Cycle bit_cycles = std::max<std::uint32_t>(brr_ & 0xFFFF, 16) * wiring_.clock.period();
  return half_bits * bit_cycles / 2;
}

void Usart::check_rate() {
  if (rate_checked_) return;
  rate_checked_ = true;
  const double baud = wiring_.clock.hz() / std::max<std::uint32_t>(brr_ & 0xFFFF, 16);
  if (std::fabs(baud / kConsoleBaud - 1.0) > 0.025) {
    char text[160];
    std::snprintf(text, sizeof text, "USART1 runs at %.0f bit/s (BRR 0x%X); the console line is 115200 bit/s", baud,
                  brr_);
    reports_.warn_once("usart-rate", text);
  }
}

void Usart::reschedule() {
  const Cycle next = std::min(tx_done_, rx_done_);
  if (next == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, next);
  }
}

void Usart::update_interrupt() {
  const std::uint32_t cr = cr1_;
  const bool request = ((sr_ & kTxe) && (cr & (1u << 7))) || ((sr_ & kTc) && (cr & (1u << 6))) ||
                       ((sr_ & (kRxne | kOre)) && (cr & (1u << 5)));
  wiring_.irq.set(request);
}

void Usart::start_shift(Cycle now, bool idle_frame) {
  shifter_busy_ = true;
  shifting_idle_ = idle_frame;
  if (!idle_frame) {
    shifting_ = tdr_;
    sr_ |= kTxe;
  }
  tx_done_ = now + frame_cycles();
  reschedule();
}

void Usart::schedule_receive(Cycle earliest) {
  // One byte is in flight at a time; rx_line_free_ makes queued bytes follow each other at line
  // speed, however they were handed in.
  if (rx_done_ != kNever || rx_queue_.empty()) return;
  rx_done_ = std::max(earliest, rx_line_free_) + frame_cycles();
  rx_line_free_ = rx_done_;
  reschedule();
}

void Usart::receive(const std::uint8_t* bytes, std::size_t count) {
  rx_queue_.insert(rx_queue_.end(), bytes, bytes + count);
  schedule_receive(scheduler_.now());
}

// A byte still in its frame is at the front of the old queue, as fire() pops it only at the end,
// so it moves along too.
void Usart::take_line_from(Usart& old) {
  rx_queue_ = std::move(old.rx_queue_);
  rx_line_free_ = old.rx_line_free_;
  schedule_receive(scheduler_.now());
}

void Usart::fire(Cycle due) {
  if (tx_done_ <= due) {
    tx_done_ = kNever;
    shifter_busy_ = false;
    if (!shifting_idle_) {
      check_rate();
      wiring_.byte_sent(shifting_, due);
    }
    // TXE clear means a byte is waiting, and it follows without a gap; TC is set when no further
    // frame starts.
    if (!(sr_ & kTxe) && transmitter_on()) {
      start_shift(due, false);
    } else {
      sr_ |= kTc;
    }
    update_interrupt();
  }
  if (rx_done_ <= due) {
    rx_done_ = kNever;
    const std::uint8_t byte = rx_queue_.front();
    rx_queue_.pop_front();
    if (!receiver_on()) {
      reports_.warn_once("usart-rx-off", "USART1 receiver is off; bytes sent to the console are lost");
    } else if (sr_ & kRxne) {
      // Overrun: the unread byte in rdr_ stays and the new one is lost.
      sr_ |= kOre;
    } else {
      rdr_ = byte;
      sr_ |= kRxne;
    }
    update_interrupt();
    schedule_receive(due);
  }
  reschedule();
}

std::uint32_t Usart::read(std::uint32_t offset) {
  switch (offset) {
    case 0x00:
      // The error flags clear only when SR is read with one set and DR is read afterwards.
      if (sr_ & 0xF) error_seen_in_sr_ = true;
      return sr_;
    case 0x04: {
      const std::uint32_t value = rdr_;
      sr_ &= ~kRxne;
      if (error_seen_in_sr_) {
        sr_ &= ~0xFu;
        error_seen_in_sr_ = false;
      }
      update_interrupt();
      return value;
    }
    case 0x08:
      return brr_;
    case 0x0C:
      return cr1_;
    case 0x10:
      return cr2_;
    case 0x14:
      return cr3_;
    case 0x18:
      return gtpr_;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

Cycle Usart::read_repeats_until(std::uint32_t offset) const {
  // SR's flags change only at the line's events, its own (a byte from outside is
  // queued and lands at one), and through writes; its one read
  // side effect (noting the error flags for the clearing sequence) is done by the
  // first read. DR's read clears RXNE.
  return offset <= 0x18 && offset != 0x04 ? kNever : 0;
}

void Usart::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  switch (offset) {
    case 0x00:
      // rc_w0 for RXNE, TC, LBD and CTS; the other flags ignore writes.
      sr_ &= (value | ~mask) | ~0x360u;
      update_interrupt();
      break;
    case 0x04:
      if (!transmitter_on()) {
        reports_.warn_once("usart-tx-off", "USART1 DR written while the transmitter is off; byte dropped");
        break;
      }
      tdr_ = static_cast<std::uint8_t>(value & 0xFF);
      // Cleared before start_shift(), which sets TXE again if the shifter was idle; otherwise TXE
      // stays clear until the current frame ends.
      sr_ &= ~(kTxe | kTc);
      if (!shifter_busy_) start_shift(now, false);
      update_interrupt();
      break;
    case 0x08:
      brr_ = merge(brr_, value, mask) & 0xFFFF;
      rate_checked_ = false;
      break;
    case 0x0C: {
      const bool was_transmitting = transmitter_on();
      cr1_ = merge(cr1_, value, mask) & 0x3FFFu;
      if (cr1_ & (1u << 10)) unsupported("USART1 parity (CR1.PCE)");
      if (cr1_ & 3u) unsupported("USART1 mute mode and break characters (CR1.RWU/SBK)");
      // Turning the transmitter on sends one idle frame first; a byte written meanwhile waits for
      // its end.
      if (!was_transmitting && transmitter_on() && !shifter_busy_) start_shift(now, true);
      if (!enabled()) {
        // Disabling drops the frame in progress, and setting TXE marks a waiting byte as gone.
        tx_done_ = kNever;
        shifter_busy_ = false;
        sr_ |= kTxe;
      }
      update_interrupt();
      reschedule();
      break;
    }
    case 0x10:
      cr2_ = merge(cr2_, value, mask) & 0x7F7Fu;
      if (cr2_ & (1u << 11)) unsupported("USART1 synchronous clock (CR2.CLKEN)");
      if (cr2_ & (1u << 14)) unsupported("USART1 LIN mode (CR2.LINEN)");
      break;
    case 0x14:
      cr3_ = merge(cr3_, value, mask) & 0x7FFu;
      if (cr3_ & 0x3FEu) unsupported("USART1 DMA, flow control, smartcard, IrDA or half duplex (CR3)");
      break;
    case 0x18:
      gtpr_ = merge(gtpr_, value, mask) & 0xFFFF;
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
