// bxCAN (CAN1) and the bus it sits on.
//
// Controller: sleep and initialisation handshakes (INAK/SLAK follow INRQ/SLEEP
// after 11 bit times), BTR writable in initialisation mode only, 14 filter banks
// (16/32-bit, mask/list, FIFO assignment, filter match index), three transmit
// mailboxes (TXRQ; RQCP/TXOK/TME when a peer acknowledged; with automatic
// retransmission a frame nobody acknowledges stays pending and is retried),
// transmit priority by identifier or by request order (TXFP), two receive FIFOs
// of three frames (FMP, FULL, FOVR; a frame arriving at a full FIFO overwrites
// the newest unless RFLM), interrupts on vectors 19..22, error counters with
// error passive after 16 unacknowledged attempts, MSR.ERRI latching an enabled
// error condition (the status-change interrupt only with ERRIE), and bus-off on
// request with recovery after 128 runs of 11 recessive bits (an idle bus gives
// one every 11 bit times, each frame of the other nodes one at its end), counted
// by itself with ABOM, otherwise once software leaves initialisation.
//
// Bus: one frame at a time; frames of the firmware and of outside peers
// arbitrate by identifier. A frame lasts its bit-stuffed length plus ACK,
// delimiters, end of frame and intermission, at the bit time from BTR.
#pragma once

#include <cstdint>
#include <deque>

#include <functional>

#include "board_signals.hpp"
#include "irq_line.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class BxCan : public Peripheral, public Timed {
 public:
  struct Wiring {
    ClockInput clock;  // PCLK1
    IrqLine transmit, fifo0, fifo1, status_change;
    // A frame of the firmware's that a peer acknowledged, at the frame's end.
    std::function<void(const CanFrame& frame, Cycle cycle)> frame_sent;
    // A peer's frame that went over the bus, at its end, with the sender inject() named.
    std::function<void(const CanFrame& frame, const CanSender& sender, Cycle cycle)> frame_from_peer;
  };
  BxCan(const ModelContext& context, const Placement& place, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  void fire(Cycle due) override;

  // A peer's frame, queued for the bus; its sender is reported with it at its end.
  void inject(const CanFrame& frame, const CanSender& sender);
  void set_peer(bool present) { peer_present_ = present; }
  bool peer_present() const { return peer_present_; }
  void force_bus_off();
  // After a system reset: the bus, its peers and their queued frames stay as they were.
  void take_bus_from(BxCan& old);
  unsigned transmit_errors() const { return tec_; }
  bool bus_off() const { return bus_off_; }
  // Cycles a frame occupies the bus (without error frames).
  Cycle frame_cycles(const CanFrame& frame) const;

 private:
  Wiring wiring_;
  struct Mailbox {
    std::uint32_t tir = 0, tdtr = 0, tdlr = 0, tdhr = 0;
    std::uint64_t request_order = 0;
  };
  struct Received {
    std::uint32_t rir = 0, rdtr = 0, rdlr = kUndefinedData, rdhr = kUndefinedData;
  };
  // A receive FIFO is three mailboxes used in turn; its output registers show the
  // one at the head. A frame writes only the data bytes it carries.
  struct ReceiveFifo {
    Received slot[3];
    unsigned head = 0, count = 0;
    const Received& output() const { return slot[head]; }
  };
  // The mailboxes' data registers are undefined at reset: a fill, as RAM has.
  static constexpr std::uint32_t kUndefinedData = 0xA5A5A5A5u;
  enum class Busy { kIdle, kFirmwareFrame, kPeerFrame, kErrorFrame };
  struct PeerFrame {
    CanFrame frame;
    CanSender sender;
  };

  bool normal_mode() const { return !(msr_ & 1u) && !(msr_ & 2u); }
  Cycle bit_cycles() const;
  static CanFrame frame_of(const Mailbox& mailbox);
  int next_mailbox() const;
  // True when mailbox `a` goes on the bus before mailbox `b` (both pending).
  bool sent_before(int a, int b) const;
  // TSR's CODE and LOW fields from the mailboxes' state.
  std::uint32_t tsr_code_and_low() const;
  void try_start(Cycle now);
  void finish(Cycle now);
  void receive(const CanFrame& frame);
  void update_interrupts();
  void update_error_state();
  void reschedule();
  void start_recovery(Cycle now);
  void schedule_recovery();
  void end_bus_off();

  std::uint32_t mcr_ = 0x00010002u, msr_ = 0x00000C02u, tsr_ = 0x1C000000u, ier_ = 0, esr_ = 0, btr_ = 0x01230000u;
  std::uint32_t rfr_[2] = {};
  Mailbox mailbox_[3];
  ReceiveFifo fifo_[2];
  std::uint32_t fmr_ = 0x2A1C0E01u, fm1r_ = 0, fs1r_ = 0, ffa1r_ = 0, fa1r_ = 0;
  std::uint32_t filter_[14][2] = {};
  std::uint64_t requests_ = 0;
  unsigned tec_ = 0, rec_ = 0;
  bool bus_off_ = false;
  std::uint32_t error_flags_seen_ = 0;  // enabled ESR flags at the last update, for ERRI's latch
  bool error_detected_ = false;         // an error code was recorded in LEC since the last update
  bool peer_present_ = true;

  std::deque<PeerFrame> peer_queue_;
  Busy busy_ = Busy::kIdle;
  int sending_mailbox_ = -1;
  CanFrame sending_;
  CanSender sending_sender_;  // of a peer's frame
  Cycle bus_free_at_ = 0;
  Cycle bus_event_ = kNever;
  Cycle mode_change_at_ = kNever;
  Cycle recovery_at_ = kNever;
  bool recovery_waits_for_init_ = false;
  bool recovering_ = false;      // bus-off, counting runs of recessive bits
  unsigned recessive_runs_ = 0;  // runs of 11 recessive bits counted so far
  Cycle recessive_since_ = 0;    // start of the present recessive stretch of the bus
};

}  // namespace vb
