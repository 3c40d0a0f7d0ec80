/*
 * Simulates a CAN controller together with the bus it shares with other nodes. Pending mailboxes
 * and queued peer frames compete in try_start(); the winner occupies the bus until bus_event_,
 * when finish() reports the outcome, passes peer frames to receive() for filtering, and tries the
 * next frame. Mode changes and bus-off recovery have deadlines of their own, and reschedule()
 * gives the scheduler the earliest of the three. Error counters reach ESR through
 * update_error_state(), which must run before update_interrupts(), because the latter derives its
 * requests from ESR.
 */
#include "bxcan.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vb {
namespace {
constexpr std::uint32_t kInrq = 1u << 0, kSleep = 1u << 1, kTxfp = 1u << 2, kRflm = 1u << 3, kNart = 1u << 4,
                        kAbom = 1u << 6, kTtcm = 1u << 7, kReset = 1u << 15;
constexpr std::uint32_t kInak = 1u << 0, kSlak = 1u << 1, kErri = 1u << 2;
constexpr std::uint32_t kEwgie = 1u << 8, kEpvie = 1u << 9, kBofie = 1u << 10, kLecie = 1u << 11, kErrie = 1u << 15;
constexpr std::uint32_t kEwgf = 1u << 0, kEpvf = 1u << 1, kBoff = 1u << 2;
// These 13 bits are outside bit stuffing, so frame_bits() adds them after counting stuff bits.
constexpr unsigned kFrameTail = 1 + 1 + 1 + 7 + 3;  // CRC delimiter, ACK slot and delimiter, EOF, intermission
constexpr unsigned kErrorFrameBits = 6 + 8 + 3;
constexpr unsigned kSuspendBits = 8;
// Bus-off recovery: 128 occurrences of 11 consecutive recessive bits.
constexpr unsigned kRecoveryRuns = 128, kRecessiveRunBits = 11;

// Filters compare against this layout and receive() stores it as RIR. Standard identifier 0x123
// becomes 0x24600000.
std::uint32_t identifier_word(const CanFrame& frame) {  // TIR/RIR layout without TXRQ
  if (frame.ide) return (frame.id << 3) | 4u | (frame.rtr ? 2u : 0u);
  return (frame.id << 21) | (frame.rtr ? 2u : 0u);
}

// Lower value wins arbitration.
std::uint32_t arbitration_key(const CanFrame& frame) {
  // The key lines up the bits in the order they go on the wire, a dominant 0 beating a recessive
  // 1. Bit 20 is RTR of a standard frame or SRR of an extended one, and bit 19 is IDE. With equal
  // 11-bit bases a standard frame therefore beats an extended one, even when it is a remote frame.
  if (!frame.ide) return ((frame.id & 0x7FF) << 21) | (frame.rtr ? 1u << 20 : 0);
  const std::uint32_t base = (frame.id >> 18) & 0x7FF;
  return (base << 21) | (1u << 20) | (1u << 19) | ((frame.id & 0x3FFFF) << 1) | (frame.rtr ? 1u : 0u);
}

// Number of bits a frame takes on the wire, bit stuffing included.
unsigned frame_bits(const CanFrame& frame) {
  // Collects start of frame through CRC, the part subject to stuffing. A standard data frame with
  // identifier 0 and DLC 0 has 19 zero bits plus a zero 15-bit CRC, 34 in all; 6 stuff bits and
  // the 13-bit tail make 53.
  std::vector<int> bits;
  auto put = [&](std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits.push_back(static_cast<int>((value >> i) & 1u));
  };
  put(0, 1);  // SOF
  const unsigned dlc = std::min<unsigned>(frame.dlc, 15);
  // DLC values 9 to 15 go out as they are but still mean 8 data bytes; a remote frame sends its
  // DLC with no data.
  const unsigned data_bytes = frame.rtr ? 0 : std::min<unsigned>(dlc, 8);
  if (frame.ide) {
    put((frame.id >> 18) & 0x7FF, 11);
    put(1, 1);  // SRR
    put(1, 1);  // IDE
    put(frame.id & 0x3FFFF, 18);
    put(frame.rtr ? 1 : 0, 1);
    put(0, 2);  // r1, r0
  } else {
    put(frame.id & 0x7FF, 11);
    put(frame.rtr ? 1 : 0, 1);
    put(0, 2);  // IDE, r0
  }
  put(dlc, 4);
  for (unsigned i = 0; i < data_bytes; ++i) put(frame.data[i], 8);
  // The CRC covers the bits gathered so far, so it must be complete before put() appends it to the
  // same vector.
  std::uint32_t crc = 0;
  for (int b : bits) {
    const std::uint32_t next = static_cast<std::uint32_t>(b) ^ ((crc >> 14) & 1u);
    crc = (crc << 1) & 0x7FFF;
    if (next) crc ^= 0x4599;
  }
  put(crc, 15);
  unsigned stuffed = 0, run = 0;
  int last = -1;
  for (int b : bits) {
    if (b == last) {
      ++run;
    } else {
      run = 1;
      last = b;
    }
    if (run == 5) {
      ++stuffed;
      // The inserted bit has the opposite value and counts as the first of the next run, so it can
      // itself contribute to another stuff bit.
      last = !b;
      run = 1;
    }
  }
  return static_cast<unsigned>(bits.size()) + stuffed + kFrameTail;
}

}  // namespace

BxCan::BxCan(const ModelContext& context, const Placement& place, Wiring wiring)
    : Peripheral(context, place), wiring_(std::move(wiring)) {
  scheduler_.add(this);
  // Its events reach the core only as its interrupts (frames go to the links as they end).
  set_may_fire_ahead();
}

Cycle BxCan::bit_cycles() const {
  // One synchronisation quantum plus the two segments, each stored as its length minus one, as is
  // the prescaler. BTR 0x001C0003 gives 1 + 13 + 2 = 16 quanta of 4 clocks, or 64 clock periods
  // per bit.
  const unsigned quanta = 1 + ((btr_ >> 16) & 0xF) + 1 + ((btr_ >> 20) & 7) + 1;
  return quanta * ((btr_ & 0x3FF) + 1) * wiring_.clock.period();
}

Cycle BxCan::frame_cycles(const CanFrame& frame) const { return frame_bits(frame) * bit_cycles(); }

CanFrame BxCan::frame_of(const Mailbox& mailbox) {
  CanFrame frame;
  frame.ide = (mailbox.tir & 4u) != 0;
  frame.rtr = (mailbox.tir & 2u) != 0;
  frame.id = frame.ide ? (mailbox.tir >> 3) & 0x1FFFFFFF : (mailbox.tir >> 21) & 0x7FF;
  frame.dlc = static_cast<std::uint8_t>(mailbox.tdtr & 0xF);
  if (frame.rtr) return frame;  // a remote frame carries no data, whatever TDLR/TDHR hold
  // Byte 0 is the lowest byte of TDLR. All eight are copied whatever the DLC says; frame_bits()
  // counts only those the DLC covers.
  for (unsigned i = 0; i < 4; ++i) {
    frame.data[i] = static_cast<std::uint8_t>(mailbox.tdlr >> (8 * i));
    frame.data[4 + i] = static_cast<std::uint8_t>(mailbox.tdhr >> (8 * i));
  }
  return frame;
}

bool BxCan::sent_before(int a, int b) const {
  // With TXFP set the mailboxes go out in the order they were requested, identifiers ignored.
  if (mcr_ & kTxfp) return mailbox_[a].request_order < mailbox_[b].request_order;
  const std::uint32_t key_a = arbitration_key(frame_of(mailbox_[a])), key_b = arbitration_key(frame_of(mailbox_[b]));
  return key_a != key_b ? key_a < key_b : a < b;  // equal identifiers: the lower mailbox number first
}

int BxCan::next_mailbox() const {
  int best = -1;
  for (int i = 0; i < 3; ++i) {
    if ((mailbox_[i].tir & 1u) && (best < 0 || sent_before(i, best))) best = i;
  }
  return best;
}

// CODE: the first free mailbox, or with all three pending the one that goes
// last; LOW: with two or more pending, the one that goes last among them.
std::uint32_t BxCan::tsr_code_and_low() const {
  int free = -1, last = -1, pending = 0;
  for (int i = 0; i < 3; ++i) {
    if (!(mailbox_[i].tir & 1u)) {
      if (free < 0) free = i;
      continue;
    }
    ++pending;
    if (last < 0 || sent_before(last, i)) last = i;
  }
  // With mailboxes 0 and 2 pending and 2 going last, mailbox 1 is free: CODE is 1 and LOW sets bit
  // 31, giving 0x81000000.
  std::uint32_t value = static_cast<std::uint32_t>(free >= 0 ? free : last) << 24;
  if (pending >= 2) value |= 1u << (29 + last);
  return value;
}

void BxCan::reschedule() {
  const Cycle next = std::min({bus_event_, mode_change_at_, recovery_at_});
  if (next == kNever) {
    scheduler_.cancel(this);
  } else {
    scheduler_.schedule(this, next);
  }
}

void BxCan::try_start(Cycle now) {
  // One frame holds the bus at a time, so callers may call this whenever something might have
  // become sendable.
  if (busy_ != Busy::kIdle) return;
  // bus_free_at_ can lie ahead of now after an error frame, and the next frame must wait for it.
  const Cycle start = std::max(now, bus_free_at_);
  // Only our own sending depends on mode and bus-off; peer frames keep using the bus either way.
  const bool can_send = normal_mode() && !bus_off_;
  const int mailbox = can_send ? next_mailbox() : -1;
  const bool have_peer = !peer_queue_.empty();
  if (mailbox < 0 && !have_peer) return;
  bool firmware_wins = mailbox >= 0;
  if (mailbox >= 0 && have_peer) {
    // A tie goes to the mailbox. The loser stays pending or queued and competes again once
    // finish() calls back here.
    firmware_wins = arbitration_key(frame_of(mailbox_[mailbox])) <= arbitration_key(peer_queue_.front().frame);
  }
  if (firmware_wins) {
    busy_ = Busy::kFirmwareFrame;
    sending_mailbox_ = mailbox;
    sending_ = frame_of(mailbox_[mailbox]);
    const Cycle bits = frame_bits(sending_);
    bus_event_ = start + bits * bit_cycles();
    // Without a peer nobody acknowledges, so the attempt stops 10 bit times early: a 53-bit frame
    // ends after 43. finish() then adds the error frame.
    if (!peer_present_) bus_event_ = start + (bits - 10) * bit_cycles();  // error flag after the recessive ACK slot
  } else {
    busy_ = Busy::kPeerFrame;
    sending_ = peer_queue_.front().frame;
    sending_sender_ = peer_queue_.front().sender;
    peer_queue_.pop_front();
    bus_event_ = start + frame_cycles(sending_);
    if (recovering_) {  // its start of frame ends the recessive stretch
      // Only whole runs count: 1105 idle bit times before the frame add 100 runs, and the
      // remaining 5 bits are lost.
      recessive_runs_ += static_cast<unsigned>((start - recessive_since_) / (kRecessiveRunBits * bit_cycles()));
      recovery_at_ = kNever;
    }
  }
  reschedule();
}

// An idle bus gives a run of 11 recessive bits every 11 bit times; a frame of the
// other nodes ends with one (ACK delimiter, end of frame, intermission).
void BxCan::start_recovery(Cycle now) {
  recovering_ = true;
  recessive_runs_ = 0;
  // Idle time counts only from when the bus is free, which may be later than now.
  recessive_since_ = std::max(now, bus_free_at_);
  schedule_recovery();
}

void BxCan::end_bus_off() {
  recovery_at_ = kNever;
  recovering_ = false;
  bus_off_ = false;
  tec_ = rec_ = 0;
  // Clears BOFF in ESR before the interrupt update, which also makes it forget the flag, so the
  // next bus-off counts as a new event.
  update_error_state();
  update_interrupts();
}

void BxCan::schedule_recovery() {
  // A peer frame interrupts the idle stretch, so there is no deadline to set until finish() has
  // counted the run that ends the frame.
  if (!recovering_ || busy_ == Busy::kPeerFrame) {
    recovery_at_ = kNever;
    return;
  }
  // On an idle bus all 128 runs take 1408 bit times; with 100 already counted, 28 * 11 = 308
  // remain.
  const unsigned left = recessive_runs_ < kRecoveryRuns ? kRecoveryRuns - recessive_runs_ : 0;
  recovery_at_ = recessive_since_ + left * kRecessiveRunBits * bit_cycles();
}

void BxCan::finish(Cycle now) {
  const Busy was = busy_;
  // The bus is released first, because try_start() at the end does nothing while busy_ is set.
  busy_ = Busy::kIdle;
  bus_event_ = kNever;
  bus_free_at_ = now;
  if (was == Busy::kPeerFrame) {
    // Peers' traffic is reported whatever state this controller is in; only its own reception
    // needs normal mode and no bus-off.
    wiring_.frame_from_peer(sending_, sending_sender_, now);
    if (normal_mode() && !bus_off_) receive(sending_);
    if (recovering_) {
      ++recessive_runs_;
      recessive_since_ = now;
      if (recessive_runs_ >= kRecoveryRuns) {
        end_bus_off();
      } else {
        schedule_recovery();
      }
    }
  } else if (was == Busy::kFirmwareFrame) {
    const unsigned shift = 8 * static_cast<unsigned>(sending_mailbox_);
    if (peer_present_) {
      // Clearing TXRQ frees the mailbox and lets firmware write to it again.
      mailbox_[sending_mailbox_].tir &= ~1u;
      tsr_ |= (0x3u << shift) | (1u << (26 + sending_mailbox_));  // RQCP, TXOK, TME
      tsr_ &= ~(0xCu << shift);
      if (tec_ > 0) --tec_;
      esr_ &= ~0x70u;
      wiring_.frame_sent(sending_, now);
    } else {
      esr_ = (esr_ & ~0x70u) | (3u << 4);  // LEC: acknowledgment error
      error_detected_ = true;
      // From 0, sixteen missing acknowledgments bring the counter to 128, where it stays. A lone
      // node thus becomes error-passive but does not reach bus-off this way.
      if (tec_ < 128) tec_ += 8;  // an error-passive sender stops counting missing ACKs
      // Without NART, TXRQ stays set, so the mailbox competes again in the next try_start(), which
      // is the automatic retransmission.
      if (mcr_ & kNart) {
        mailbox_[sending_mailbox_].tir &= ~1u;
        tsr_ |= (0x9u << shift) | (1u << (26 + sending_mailbox_));  // RQCP, TERR, TME
        tsr_ &= ~(0x2u << shift);
      }
      // The error frame takes 17 bit times, or 25 for an error-passive sender.
      bus_free_at_ = now + (kErrorFrameBits + (tec_ > 127 ? kSuspendBits : 0)) * bit_cycles();
    }
    sending_mailbox_ = -1;
    update_error_state();
  }
  update_interrupts();
  try_start(now);
}

void BxCan::update_error_state() {
  // Rebuilds the counters and the three state flags while leaving LEC, in bits 4 to 6, untouched.
  esr_ &= ~0xFFFF0007u;
  // The register fields are 8 bits wide, so the bus-off count of 256 shows as 255.
  esr_ |= (std::min(tec_, 255u) << 16) | (std::min(rec_, 255u) << 24);
  if (tec_ >= 96 || rec_ >= 96) esr_ |= 1u;
  if (tec_ > 127 || rec_ > 127) esr_ |= 2u;
  if (bus_off_) esr_ |= 4u;
}

void BxCan::receive(const CanFrame& frame) {
  const std::uint32_t word = identifier_word(frame);
  // The same identifier in the 16-bit filter layout, where an extended frame shows only its top 14
  // identifier bits. Standard identifier 0x123 becomes 0x2460.
  const std::uint16_t half = static_cast<std::uint16_t>(frame.ide ? (((frame.id >> 18) & 0x7FF) << 5) | 8u |
                                                                        (frame.rtr ? 16u : 0u) | ((frame.id >> 15) & 7u)
                                                                  : ((frame.id & 0x7FF) << 5) | (frame.rtr ? 16u : 0u));
  // Match in the priority order of the reference manual: 32-bit before 16-bit,
  // identifier list before mask, then the lower filter number.
  int best_rank = -1;
  unsigned best_fifo = 0, best_index = 0, best_number = 0;
  // Filter numbers are counted separately for each FIFO, and the matching number is stored with
  // the frame.
  unsigned number_in_fifo[2] = {0, 0};
  for (unsigned bank = 0; bank < 14; ++bank) {
    const bool wide = bit(fs1r_, bank), list = bit(fm1r_, bank);
    const unsigned fifo = bit(ffa1r_, bank) ? 1 : 0;
    const unsigned first = number_in_fifo[fifo];
    const unsigned count = wide ? (list ? 2 : 1) : (list ? 4 : 2);
    // Counted before the active check, so inactive banks use up numbers too. If bank 0 is an
    // inactive 16-bit list bank on FIFO 0, the next bank on that FIFO starts at number 4.
    number_in_fifo[fifo] += count;
    if (!bit(fa1r_, bank)) continue;
    const std::uint32_t r1 = filter_[bank][0], r2 = filter_[bank][1];
    for (unsigned k = 0; k < count; ++k) {
      bool match = false;
      // A 1 in the mask register means the bit must match; bit 0 carries no identifier information
      // and is ignored.
      if (wide && !list) match = ((word ^ r1) & r2 & ~1u) == 0;
      if (wide && list) match = ((word ^ (k == 0 ? r1 : r2)) & ~1u) == 0;
      if (!wide && !list) {
        // Each register holds one filter: the identifier in its low half, the mask in its high
        // half.
        const std::uint32_t r = k == 0 ? r1 : r2;
        match = ((half ^ (r & 0xFFFF)) & (r >> 16)) == 0;
      }
      if (!wide && list) {
        // Four identifiers in order: low then high half of the first register, then of the second.
        const std::uint32_t r = k < 2 ? r1 : r2;
        match = half == ((r >> (16 * (k % 2))) & 0xFFFF);
      }
      if (!match) continue;
      // Gives 3 for a 32-bit list, 2 for a 32-bit mask, 1 for a 16-bit list and 0 for a 16-bit
      // mask.
      const int rank = (wide ? 2 : 0) + (list ? 1 : 0);
      if (rank > best_rank || (rank == best_rank && first + k < best_number)) {
        best_rank = rank;
        best_fifo = fifo;
        best_index = first + k;
        best_number = first + k;
      }
    }
  }
  // No active filter matched, so the frame is dropped without a flag.
  if (best_rank < 0) return;
  ReceiveFifo& fifo = fifo_[best_fifo];
  // Overrun is flagged whether the new frame is dropped or replaces the newest one. With head at
  // 1, the slot replaced is (1 + 2) % 3 = 0.
  if (fifo.count == 3) {
    rfr_[best_fifo] |= 1u << 4;  // FOVR
    if (mcr_ & kRflm) {
      update_interrupts();
      return;
    }
  }
  // A full FIFO without RFLM overwrites its newest frame.
  Received& entry = fifo.slot[(fifo.head + (fifo.count == 3 ? 2 : fifo.count)) % 3];
  if (fifo.count < 3) ++fifo.count;
  entry.rir = word;
  // A remote frame has no data field: DLC reads 0 and the data registers keep what
  // they held; a data frame writes its DLC bytes and leaves the others as they were.
  const unsigned bytes = frame.rtr ? 0 : std::min<unsigned>(frame.dlc, 8);
  entry.rdtr = (frame.rtr ? 0u : frame.dlc & 0xFu) | (best_index << 8);
  for (unsigned i = 0; i < bytes; ++i) {
    std::uint32_t& reg = i < 4 ? entry.rdlr : entry.rdhr;
    const unsigned shift = 8 * (i % 4);
    reg = (reg & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(frame.data[i]) << shift);
  }
  if (fifo.count == 3) rfr_[best_fifo] |= 1u << 3;  // FULL
  update_interrupts();
}

void BxCan::update_interrupts() {
  // The lines are recomputed from current state, not pulsed, so whatever changes a flag or an
  // enable must call this again.
  const bool any_rqcp = (tsr_ & 0x010101u) != 0;
  wiring_.transmit.set((ier_ & 1u) && any_rqcp);
  for (unsigned f = 0; f < 2; ++f) {
    // FIFO 0 has its pending, full and overrun enables in bits 1 to 3 of IER, FIFO 1 in bits 4 to
    // 6.
    const unsigned base = 1 + 3 * f;
    const bool request = ((ier_ >> base) & 1u && fifo_[f].count != 0) ||
                         ((ier_ >> (base + 1)) & 1u && (rfr_[f] & 8u)) ||
                         ((ier_ >> (base + 2)) & 1u && (rfr_[f] & 16u));
    (f == 0 ? wiring_.fifo0 : wiring_.fifo1).set(request);
  }
  // MSR.ERRI latches when an error flag whose own enable is set (EWGIE, EPVIE,
  // BOFIE) becomes set, or an error is detected with LECIE; it stays set until
  // software clears it. ERRIE only decides whether ERRI raises the interrupt.
  const std::uint32_t flags =
      esr_ & ((ier_ & kEwgie ? kEwgf : 0u) | (ier_ & kEpvie ? kEpvf : 0u) | (ier_ & kBofie ? kBoff : 0u));
  // Only a newly visible flag latches ERRI, so firmware can clear it while the error state
  // persists. Setting an enable bit while its flag is already up counts as new.
  if ((flags & ~error_flags_seen_) != 0 || (error_detected_ && (ier_ & kLecie))) msr_ |= kErri;
  error_flags_seen_ = flags;
  // Dropped even if LECIE is clear, so enabling it later does not report an old error.
  error_detected_ = false;
  wiring_.status_change.set((ier_ & kErrie) && (msr_ & kErri));
}

void BxCan::force_bus_off() {
  bus_off_ = true;
  tec_ = 256;
  update_error_state();
  // Without ABOM, recovery waits until fire() sees the controller back in normal mode after a mode
  // change.
  recovery_waits_for_init_ = !(mcr_ & kAbom);
  // Cuts off our own frame, but its mailbox keeps TXRQ and is sent again after recovery. A peer
  // frame on the bus carries on.
  if (busy_ == Busy::kFirmwareFrame) {
    busy_ = Busy::kIdle;
    bus_event_ = kNever;
    sending_mailbox_ = -1;
  }
  recovering_ = false;
  recovery_at_ = kNever;
  if (!recovery_waits_for_init_) start_recovery(scheduler_.now());
  update_interrupts();
  reschedule();
}

void BxCan::take_bus_from(BxCan& old) {
  peer_present_ = old.peer_present_;
  peer_queue_ = std::move(old.peer_queue_);
  // That frame had already left the queue when it started, so it is put back at the front to keep
  // the order.
  if (old.busy_ == Busy::kPeerFrame)
    peer_queue_.push_front({old.sending_, old.sending_sender_});  // sent again from its start
  bus_free_at_ = old.bus_free_at_;
  try_start(scheduler_.now());
}

void BxCan::inject(const CanFrame& frame, const CanSender& sender) {
  peer_queue_.push_back({frame, sender});
  try_start(scheduler_.now());
}

void BxCan::fire(Cycle due) {
  // Handled first, so that a frame ending or starting in the same cycle sees the new mode.
  if (mode_change_at_ <= due) {
    mode_change_at_ = kNever;
    // Initialisation wins over sleep: with INRQ and SLEEP both set, only INAK is reported.
    msr_ = (msr_ & ~(kInak | kSlak)) | ((mcr_ & kInrq) ? kInak : 0) | ((mcr_ & kSleep) && !(mcr_ & kInrq) ? kSlak : 0);
    if (normal_mode() && bus_off_ && recovery_waits_for_init_) {
      recovery_waits_for_init_ = false;
      start_recovery(due);
    }
  }
  if (recovery_at_ <= due) end_bus_off();
  if (bus_event_ <= due) finish(due);
  try_start(due);
  reschedule();
}

std::uint32_t BxCan::read(std::uint32_t offset) {
  if (offset >= 0x180 && offset < 0x1B0) {
    const Mailbox& m = mailbox_[(offset - 0x180) / 16];
    const std::uint32_t r = offset & 0xF;
    return r == 0 ? m.tir : r == 4 ? m.tdtr : r == 8 ? m.tdlr : m.tdhr;
  }
  if (offset >= 0x1B0 && offset < 0x1D0) {
    const Received& e = fifo_[(offset - 0x1B0) / 16].output();  // an empty FIFO shows its last frame
    const std::uint32_t r = offset & 0xF;
    return r == 0 ? e.rir : r == 4 ? e.rdtr : r == 8 ? e.rdlr : e.rdhr;
  }
  // Banks are 8 bytes apart and bit 2 of the offset picks the register: 0x24C is the second
  // register of bank 1.
  if (offset >= 0x240 && offset < 0x2B0) return filter_[(offset - 0x240) / 8][(offset / 4) & 1];
  switch (offset) {
    case 0x000:
      return mcr_;
    case 0x004:
      // Bit 11 is not stored; it reads as 1 while no frame occupies the bus.
      return msr_ | (busy_ == Busy::kIdle ? 0x800u : 0u);
    case 0x008: {
      // The top byte is worked out from the mailboxes on each read and replaces whatever tsr_
      // holds there.
      std::uint32_t tsr = (tsr_ & ~0xFF000000u) | tsr_code_and_low();
      for (int i = 0; i < 3; ++i) {
        if (!(mailbox_[i].tir & 1u)) tsr |= 1u << (26 + i);  // TME
      }
      return tsr;
    }
    case 0x00C:
    case 0x010: {
      const unsigned f = (offset - 0x00C) / 4;
      return (rfr_[f] & 0x18u) | fifo_[f].count;
    }
    case 0x014:
      return ier_;
    case 0x018:
      return esr_;
    case 0x01C:
      return btr_;
    case 0x200:
      return fmr_;
    case 0x204:
      return fm1r_;
    case 0x20C:
      return fs1r_;
    case 0x214:
      return ffa1r_;
    case 0x21C:
      return fa1r_;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void BxCan::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  const Cycle now = scheduler_.now();
  // Tests the acknowledged mode, not the request, so BTR is still locked between setting INRQ and
  // seeing INAK.
  const bool initialising = (msr_ & kInak) != 0;
  if (offset >= 0x180 && offset < 0x1B0) {
    const unsigned index = (offset - 0x180) / 16;
    Mailbox& m = mailbox_[index];
    if (m.tir & 1u) return;  // a pending mailbox is write-protected
    const std::uint32_t r = offset & 0xF;
    if (r == 0) {
      m.tir = merge(m.tir, value, mask);
      // Requesting transmission clears the mailbox's old status and may put the frame on the bus
      // at once. DLC and data must be written beforehand, since later writes are ignored while it
      // is pending.
      if (m.tir & 1u) {
        m.request_order = ++requests_;
        tsr_ &= ~(0xFu << (8 * index));
        try_start(now);
      }
    } else if (r == 4) {
      m.tdtr = merge(m.tdtr, value, mask) & 0xFFFF010Fu;
      if (m.tdtr & 0x100u) unsupported("CAN time-triggered transmission (TDTR.TGT)");
    } else if (r == 8) {
      m.tdlr = merge(m.tdlr, value, mask);
    } else {
      m.tdhr = merge(m.tdhr, value, mask);
    }
    return;
  }
  if (offset >= 0x1B0 && offset < 0x1D0) return;  // receive mailboxes are read-only
  if (offset >= 0x240 && offset < 0x2B0) {
    const unsigned bank = (offset - 0x240) / 8;
    if (!(fmr_ & 1u) && bit(fa1r_, bank)) {
      reports_.warn_once("can-filter", "CAN1 filter bank written while active and FMR.FINIT is 0; ignored");
      return;
    }
    filter_[bank][(offset / 4) & 1] = merge(filter_[bank][(offset / 4) & 1], value, mask);
    return;
  }
  // Several registers below act on written 1s, so bits outside the accessed bytes must be zero
  // here.
  value &= mask;
  switch (offset) {
    case 0x000: {
      std::uint32_t next = merge(mcr_, value, mask) & 0x000180FFu;
      if (next & kReset) {
        unsupported("CAN1 software master reset (MCR.RESET)");
        return;
      }
      if (next & kTtcm) unsupported("CAN time-triggered communication (MCR.TTCM)");
      if (next & (1u << 5)) unsupported("CAN automatic wake-up (MCR.AWUM)");
      mcr_ = next;
      // INAK and SLAK follow 11 bit times later, in fire(). Another MCR write before then starts
      // the delay afresh.
      mode_change_at_ = now + 11 * bit_cycles();
      reschedule();
      break;
    }
    case 0x004:
      msr_ &= ~(value & 0x1Cu);
      update_interrupts();
      break;
    case 0x008: {
      for (unsigned i = 0; i < 3; ++i) {
        // Runs before the abort below, so a write that both clears and aborts leaves RQCP set for
        // the abort.
        if (value & (1u << (8 * i))) tsr_ &= ~(0xFu << (8 * i));  // RQCP clears RQCP, TXOK, ALST, TERR
        // A mailbox whose frame is on the bus is not aborted; finish() settles it.
        if ((value & (0x80u << (8 * i))) && (mailbox_[i].tir & 1u) && sending_mailbox_ != static_cast<int>(i)) {
          mailbox_[i].tir &= ~1u;  // abort
          tsr_ |= 1u << (8 * i);
        }
      }
      update_interrupts();
      break;
    }
    case 0x00C:
    case 0x010: {
      const unsigned f = (offset - 0x00C) / 4;
      rfr_[f] &= ~(value & 0x18u);
      // Releasing the output mailbox moves on to the next oldest frame. At most two remain, so
      // FULL is dropped; on an empty FIFO the request does nothing.
      if ((value & 0x20u) && fifo_[f].count != 0) {
        fifo_[f].head = (fifo_[f].head + 1) % 3;
        --fifo_[f].count;
        rfr_[f] &= ~8u;
      }
      update_interrupts();
      break;
    }
    case 0x014:
      ier_ = merge(ier_, value, mask) & 0x00038F7Fu;
      if (ier_ & 0x30000u) unsupported("CAN wake-up and sleep interrupts (IER.WKUIE/SLKIE)");
      update_interrupts();
      break;
    case 0x018:
      esr_ = (esr_ & ~0x70u) | (value & 0x70u);
      break;
    case 0x01C:
      if (!initialising) {
        reports_.warn_once("can-btr", "CAN1 BTR written outside initialisation mode; ignored");
        break;
      }
      btr_ = merge(btr_, value, mask) & 0xC37F03FFu;
      if (btr_ & 0xC0000000u) unsupported("CAN loop-back or silent mode (BTR.LBKM/SILM)");
      break;
    case 0x200:
      fmr_ = (fmr_ & ~1u) | (value & 1u);
      break;
    case 0x204:
    case 0x20C:
    case 0x214: {
      // Mode, scale and FIFO assignment share the FINIT rule. Changing them can renumber later
      // filters, since receive() recounts for each frame.
      std::uint32_t& reg = offset == 0x204 ? fm1r_ : offset == 0x20C ? fs1r_ : ffa1r_;
      if (!(fmr_ & 1u)) {
        reports_.warn_once("can-filter-mode", "CAN1 filter configuration written with FMR.FINIT clear; ignored");
        break;
      }
      reg = merge(reg, value, mask) & 0x3FFFu;
      break;
    }
    case 0x21C:
      // Activation does not need FINIT, so a bank can be switched off, rewritten and switched on
      // again during operation.
      fa1r_ = merge(fa1r_, value, mask) & 0x3FFFu;
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
