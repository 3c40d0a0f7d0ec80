// USART1, asynchronous mode. A frame is start bit + 8 or 9 data bits + the stop
// bits; one bit lasts BRR PCLK2 clocks. Writing DR while the shift register is
// idle moves the byte on at once (TXE set again, TC clear); a byte leaves the line
// at the end of its stop bit, and TC is set when the shift register empties with
// nothing waiting. Enabling the transmitter first sends an idle frame. The receive
// side has one data register: a byte that arrives while RXNE is set is lost and
// sets ORE. Bytes for the receiver arrive back to back at the configured rate.
#pragma once

#include <cstdint>
#include <deque>

#include <functional>

#include "irq_line.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class Usart : public Peripheral, public Timed {
 public:
  struct Wiring {
    ClockInput clock;  // PCLK2
    IrqLine irq;
    // A byte left the transmitter, at the end of its stop bit.
    std::function<void(std::uint8_t byte, Cycle cycle)> byte_sent;
  };
  Usart(const ModelContext& context, const Placement& place, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  Cycle read_repeats_until(std::uint32_t offset) const override;
  void fire(Cycle due) override;

  // Bytes from the outside for the receiver.
  void receive(const std::uint8_t* bytes, std::size_t count);
  std::size_t receive_backlog() const { return rx_queue_.size(); }
  // After a system reset: the bytes still on their way to the receiver keep coming.
  void take_line_from(Usart& old);
  // Cycles one frame takes at the current settings.
  Cycle frame_cycles() const;
  // The transmitter is idle with nothing waiting (what fputc's wait polls for).
  bool transmit_register_empty() const { return (sr_ & kTxe) != 0; }
  Cycle transmit_done_at() const { return tx_done_; }
  bool transmitter_enabled() const { return transmitter_on(); }

 private:
  static constexpr std::uint32_t kOre = 1u << 3, kRxne = 1u << 5, kTc = 1u << 6, kTxe = 1u << 7;
  bool enabled() const { return (cr1_ & (1u << 13)) != 0; }
  bool transmitter_on() const { return enabled() && (cr1_ & (1u << 3)); }
  bool receiver_on() const { return enabled() && (cr1_ & (1u << 2)); }
  void start_shift(Cycle now, bool idle_frame);
  void schedule_receive(Cycle earliest);
  void reschedule();
  void update_interrupt();
  void check_rate();

  std::uint32_t sr_ = 0x00C0, brr_ = 0, cr1_ = 0, cr2_ = 0, cr3_ = 0, gtpr_ = 0;
  std::uint8_t tdr_ = 0, shifting_ = 0, rdr_ = 0;
  bool shifting_idle_ = false;
  bool shifter_busy_ = false;
  bool error_seen_in_sr_ = false;
  bool rate_checked_ = false;
  Cycle tx_done_ = kNever;
  Cycle rx_done_ = kNever;
  Cycle rx_line_free_ = 0;
  Wiring wiring_;
  std::deque<std::uint8_t> rx_queue_;
};

}  // namespace vb
