// CAN link: decoding of received frames, the 50-ms transmit rotation, the link
// indicator PA11 and the transmit-fault flag of CAN mode.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "comm/can_link.hpp"
#include "comm/can_link_rx.hpp"
#include "controller_state.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"
#include "stm32f10x_can.h"
#include "supervision/state_machines.hpp"

namespace {

constexpr uint32_t kTxRequest = 0x1;  // TIxR TXRQ
constexpr uint32_t kIdeBit = 0x4;     // TIxR / RIxR IDE
constexpr uint32_t kRtrBit = 0x2;     // TIxR / RIxR RTR
constexpr uint32_t kMailboxEmpty[3] = {CAN_TSR_TME0, CAN_TSR_TME1, CAN_TSR_TME2};
constexpr uint32_t kMailboxDone[3] = {CAN_TSR_RQCP0 | CAN_TSR_TXOK0, CAN_TSR_RQCP1 | CAN_TSR_TXOK1,
                                      CAN_TSR_RQCP2 | CAN_TSR_TXOK2};
constexpr uint32_t kPa10 = 1u << 10;
constexpr uint32_t kPa11 = 1u << 11;

struct Frame {
  uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  uint8_t dlc = 0;
  std::array<uint8_t, 8> data{};
};

// bxCAN as the link sees it: one receive FIFO entry at a time, three transmit
// mailboxes that either complete at once (another node acknowledges) or stay
// pending for ever (nobody on the bus), and GPIOA's set/reset registers.
class BxCanModel {
 public:
  explicit BxCanModel(FakeDevice& device) {
    CAN1->TSR.set_raw(CAN_TSR_TME);
    for (int n = 0; n < 3; ++n) {
      device.on_write(CAN1->sTxMailBox[n].TIR, [this, n](uint32_t value) {
        if ((value & kTxRequest) != 0 && (CAN1->TSR.raw() & kMailboxEmpty[n]) != 0) request(n);
      });
    }
    device.on_write(CAN1->RF0R, [this](uint32_t value) {
      if ((value & CAN_RF0R_RFOM0) == 0) return;
      ++fifo_releases;
      CAN1->RF0R.set_raw(CAN1->RF0R.raw() & ~uint32_t{CAN_RF0R_FMP0});
    });
    // MSR's interrupt flags are cleared by writing 1.
    device.on_write(CAN1->MSR, [this](uint32_t value) {
      msr_flags &= ~(value & (CAN_MSR_ERRI | CAN_MSR_WKUI | CAN_MSR_SLAKI));
      CAN1->MSR.set_raw(msr_flags);
    });
    device.on_write(GPIOA->ODR, [this](uint32_t) { ++odr_writes; });
    device.on_write(GPIOA->BSRR, [](uint32_t value) {
      const uint32_t odr = (GPIOA->ODR.raw() | (value & 0xFFFF)) & ~(value >> 16);
      GPIOA->ODR.set_raw(odr);
    });
    device.on_write(GPIOA->BRR, [](uint32_t value) { GPIOA->ODR.set_raw(GPIOA->ODR.raw() & ~(value & 0xFFFF)); });
  }

  // Puts the frame into FIFO 0 and runs the message-pending interrupt.
  void deliver(const Frame& frame) {
    auto& box = CAN1->sFIFOMailBox[0];
    const uint32_t id = frame.extended ? (frame.id << 3) | kIdeBit : frame.id << 21;
    box.RIR.set_raw(id | (frame.remote ? kRtrBit : 0));
    box.RDTR.set_raw(frame.dlc);
    box.RDLR.set_raw(le32(&frame.data[0]));
    box.RDHR.set_raw(le32(&frame.data[4]));
    CAN1->RF0R.set_raw(1);
    USB_LP_CAN1_RX0_IRQHandler();
  }

  // Runs the transmit step at the start of a slot.
  void slot() {
    CAN_time = 1000;
    CAN_vysilani();
  }

  bool pa11() const { return (GPIOA->ODR.raw() & kPa11) != 0; }

  // A bus-off with BOFIE set: ERRI latches, and stays set after the recovery.
  void latch_bus_off() {
    msr_flags |= CAN_MSR_ERRI;
    CAN1->MSR.set_raw(msr_flags);
  }
  bool error_latched() const { return (CAN1->MSR.raw() & CAN_MSR_ERRI) != 0; }

  bool acknowledge = true;
  std::vector<Frame> sent;  // every frame handed to a mailbox
  int fifo_releases = 0;
  int odr_writes = 0;

 private:
  uint32_t msr_flags = 0;
  static uint32_t le32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }

  void request(int n) {
    const auto& box = CAN1->sTxMailBox[n];
    Frame frame;
    const uint32_t tir = box.TIR.raw();
    frame.extended = (tir & kIdeBit) != 0;
    frame.remote = (tir & kRtrBit) != 0;
    frame.id = frame.extended ? tir >> 3 : tir >> 21;
    frame.dlc = static_cast<uint8_t>(box.TDTR.raw() & 0xF);
    for (int b = 0; b < 4; ++b) {
      frame.data[b] = static_cast<uint8_t>(box.TDLR.raw() >> (8 * b));
      frame.data[b + 4] = static_cast<uint8_t>(box.TDHR.raw() >> (8 * b));
    }
    sent.push_back(frame);

    uint32_t tsr = CAN1->TSR.raw() & ~(kMailboxEmpty[n] | kMailboxDone[n]);
    if (acknowledge) {
      tsr |= kMailboxEmpty[n] | kMailboxDone[n];
      CAN1->sTxMailBox[n].TIR.set_raw(tir & ~kTxRequest);
    }
    CAN1->TSR.set_raw(tsr);
  }
};

class CanLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_controller_state(); }

  FakeDevice device;
  BxCanModel can{device};
};

Frame frame_with(uint32_t id, std::array<uint8_t, 8> data, uint8_t dlc = 8) {
  Frame frame;
  frame.id = id;
  frame.dlc = dlc;
  frame.data = data;
  return frame;
}

// ---------------------------------------------------------------------------
// Receive interrupt

TEST_F(CanLinkTest, ReceivedFramesAreDecodedIntoTheLinksOwnVariables) {
  struct Case {
    const char* name;
    Frame frame;
    int32_t reference;
    int8_t lever;
    uint8_t mode_request;
    uint32_t assembled;
  };
  constexpr int32_t kRef = 11111;
  constexpr int8_t kLever = 2;
  constexpr uint8_t kRequest = 9;
  Frame short_frame0 = frame_with(0, {0xA0, 0x86, 0x01, 0x00, 0x55, 0x55, 0x55, 0x55}, 2);
  Frame remote_frame0 = frame_with(0, {0x60, 0x79, 0xFE, 0xFF}, 0);
  remote_frame0.remote = true;
  Frame extended0 = frame_with(0, {0xA0, 0x86, 0x01, 0x00});
  extended0.extended = true;
  Frame extended1 = frame_with(1, {3});
  extended1.extended = true;
  // Its top eleven bits read as identifier 1 by a decoder that ignores IDE.
  Frame extended_high = frame_with(0x40000, {3});
  extended_high.extended = true;

  const Case cases[] = {
      {"frame 0, +100000 mA", frame_with(0, {0xA0, 0x86, 0x01, 0x00}), 100000, kLever, kRequest, 0x000186A0},
      {"frame 0, -100000 mA", frame_with(0, {0x60, 0x79, 0xFE, 0xFF}), -100000, kLever, kRequest, 0xFFFE7960},
      {"frame 0, all bytes, limited", frame_with(0, {0x01, 0x02, 0x03, 0x84}), -100000, kLever, kRequest, 0x84030201},
      {"frame 0, +99999 mA exactly", frame_with(0, {0x9F, 0x86, 0x01, 0x00}), 99999, kLever, kRequest, 0x0001869F},
      {"frame 0, -99999 mA exactly", frame_with(0, {0x61, 0x79, 0xFE, 0xFF}), -99999, kLever, kRequest, 0xFFFE7961},
      {"frame 0, 0 mA", frame_with(0, {0, 0, 0, 0}), 0, kLever, kRequest, 0},
      {"frame 0, +100001 mA limited", frame_with(0, {0xA1, 0x86, 0x01, 0x00}), 100000, kLever, kRequest, 0x000186A1},
      {"frame 0, -100001 mA limited", frame_with(0, {0x5F, 0x79, 0xFE, 0xFF}), -100000, kLever, kRequest, 0xFFFE795F},
      {"frame 0, INT32_MAX limited", frame_with(0, {0xFF, 0xFF, 0xFF, 0x7F}), 100000, kLever, kRequest, 0x7FFFFFFF},
      {"frame 0, INT32_MIN limited", frame_with(0, {0x00, 0x00, 0x00, 0x80}), -100000, kLever, kRequest, 0x80000000},
      {"frame 0 of length 2 takes four bytes", short_frame0, 100000, kLever, kRequest, 0x000186A0},
      {"remote frame 0 is decoded all the same", remote_frame0, -100000, kLever, kRequest, 0xFFFE7960},
      {"frame 1, lever 7 stored unchanged", frame_with(1, {7, 0xEE}), kRef, 7, kRequest, 0},
      {"frame 1, byte 255 reads -1", frame_with(1, {0xFF}), kRef, -1, kRequest, 0},
      {"frame 2, CAN mode request", frame_with(2, {3, 0xEE}), kRef, kLever, 3, 0},
      {"frame 2 of length 0", frame_with(2, {0}, 0), kRef, kLever, 0, 0},
      {"identifier 3 ignored", frame_with(3, {1, 1, 1, 1}), kRef, kLever, kRequest, 0},
      {"identifier 0x7FF ignored", frame_with(0x7FF, {1, 1, 1, 1}), kRef, kLever, kRequest, 0},
      {"extended identifier 0 ignored", extended0, kRef, kLever, kRequest, 0},
      {"extended identifier 1 ignored", extended1, kRef, kLever, kRequest, 0},
      {"extended identifier 0x40000 ignored", extended_high, kRef, kLever, kRequest, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAN_rx_ref_kotva = kRef;
    CAN_rx_paka = kLever;
    pal_FSM = kRequest;
    can_data = 0xDEADBEEF;
    SystemTicks = 777;
    CAN_rx_ref_tick = 1;
    CAN_rx_paka_tick = 1;
    // The values in force belong to the operating-mode machine, whatever arrives.
    CAN_ref_kotva = 555;
    rad_paka = 1;
    can.fifo_releases = 0;

    can.deliver(c.frame);

    EXPECT_EQ(CAN_rx_ref_kotva, c.reference);
    EXPECT_EQ(CAN_rx_paka, c.lever);
    EXPECT_EQ(pal_FSM, c.mode_request);
    EXPECT_EQ(can_data, c.assembled);
    // Each decoded frame 0 or 1 restarts its own receive time-out.
    EXPECT_EQ(CAN_rx_ref_tick, c.reference != kRef || c.assembled != 0 ? 777u : 1u);
    EXPECT_EQ(CAN_rx_paka_tick, c.lever != kLever ? 777u : 1u);
    EXPECT_EQ(CAN_ref_kotva, 555);
    EXPECT_EQ(rad_paka, 1);
    EXPECT_EQ(can.fifo_releases, 1);
  }
}

TEST_F(CanLinkTest, FramesTakeEffectOnlyInCanModeAndThoseBeforeItAreLost) {
  const Frame reference_40000 = frame_with(0, {0x40, 0x9C, 0x00, 0x00});
  const Frame lever_d = frame_with(1, {3});
  rad_paka_adc = 4095;  // local lever input outside the entry window

  // In the idle state the vehicle unit sends a reference, D and the mode request.
  can.deliver(reference_40000);
  can.deliver(lever_d);
  can.deliver(frame_with(2, {3}));
  FSM0();
  ASSERT_EQ(stav_FSM0, 1);
  FSM0();
  EXPECT_EQ(CAN_ref_kotva, 0);
  EXPECT_EQ(rad_paka, 0);

  // The unit's next frames are the command.
  can.deliver(reference_40000);
  can.deliver(lever_d);
  FSM0();
  EXPECT_EQ(CAN_ref_kotva, 40000);
  EXPECT_EQ(rad_paka, 3);

  // In manual mode the console's values hold, whatever the unit sends meanwhile.
  UART_code_en = 1;
  UART_ref_kotva = -1200;
  UART_paka = 1;
  FSM0();
  ASSERT_EQ(stav_FSM0, 5);
  for (int pass = 0; pass < 2; ++pass) {
    can.deliver(frame_with(0, {0x60, 0x79, 0xFE, 0xFF}));
    can.deliver(frame_with(1, {2}));
    FSM0();
    EXPECT_EQ(CAN_ref_kotva, -1200);
    EXPECT_EQ(rad_paka, 1);
  }
}

// ---------------------------------------------------------------------------
// Transmit step

TEST_F(CanLinkTest, SlotBeginsWhenThePeriodCounterReaches1000) {
  UART_time = 7;
  CAN_time = 999;
  CAN_vysilani();
  EXPECT_TRUE(can.sent.empty());
  EXPECT_EQ(CAN_time, 999);
  EXPECT_EQ(UART_time, 7);
  EXPECT_EQ(CAN_zprava, 0);

  CAN_time = 1000;
  CAN_vysilani();
  EXPECT_EQ(can.sent.size(), 1u);
  EXPECT_EQ(CAN_time, 0);
  EXPECT_EQ(UART_time, 8);
  EXPECT_EQ(CAN_zprava, 1);

  // A late slot sends one frame and restarts the count.
  CAN_time = 4321;
  UART_time = 0xFFFF;
  CAN_vysilani();
  EXPECT_EQ(can.sent.size(), 2u);
  EXPECT_EQ(CAN_time, 0);
  EXPECT_EQ(UART_time, 0);  // 16-bit, wraps
}

TEST_F(CanLinkTest, RotationSendsFrames4To7LittleEndianThenStartsOver) {
  proud_kotva = 100000;
  proud_buzeni = -1000;
  In_ref_kotva = -100000;
  stav_FSM0 = 5;
  stav = 3;
  trip_code = kTripFieldSensorAtRail;  // frame 7's third byte: the latched trip's code

  for (int n = 0; n < 5; ++n) can.slot();

  struct Expected {
    uint32_t id;
    uint8_t dlc;
    std::vector<uint8_t> bytes;
  };
  const Expected expected[] = {
      {4, 4, {0xA0, 0x86, 0x01, 0x00}}, {5, 2, {0x18, 0xFC}}, {6, 4, {0x60, 0x79, 0xFE, 0xFF}}, {7, 3, {5, 3, 5}},
      {4, 4, {0xA0, 0x86, 0x01, 0x00}},
  };
  ASSERT_EQ(can.sent.size(), 5u);
  for (size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const Frame& f = can.sent[n];
    EXPECT_EQ(f.id, expected[n].id);
    EXPECT_FALSE(f.extended);
    EXPECT_FALSE(f.remote);
    EXPECT_EQ(f.dlc, expected[n].dlc);
    for (size_t b = 0; b < expected[n].bytes.size(); ++b) EXPECT_EQ(f.data[b], expected[n].bytes[b]) << b;
  }
  EXPECT_EQ(TxMessage.ExtId, 0u);
  EXPECT_EQ(CAN_zprava, 1);
}

TEST_F(CanLinkTest, FieldCurrentFrameSaturatesToSigned16Bits) {
  const struct {
    int32_t milliamperes;
    uint8_t low;
    uint8_t high;
  } cases[] = {
      {-1000, 0x18, 0xFC},  {0, 0x00, 0x00},      {32767, 0xFF, 0x7F},  {32768, 0xFF, 0x7F},
      {100000, 0xFF, 0x7F}, {-32768, 0x00, 0x80}, {-32769, 0x00, 0x80}, {-40391, 0x00, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milliamperes);
    proud_buzeni = c.milliamperes;
    CAN_zprava = 1;
    can.slot();
    ASSERT_FALSE(can.sent.empty());
    EXPECT_EQ(can.sent.back().id, 5u);
    EXPECT_EQ(can.sent.back().dlc, 2);
    EXPECT_EQ(can.sent.back().data[0], c.low);
    EXPECT_EQ(can.sent.back().data[1], c.high);
  }
}

TEST_F(CanLinkTest, Pa11TogglesInEachSlotWhosePreviousFrameWasAcknowledged) {
  GPIOA->ODR.set_raw(kPa10);
  std::vector<bool> levels;
  for (int n = 0; n < 6; ++n) {
    can.slot();
    levels.push_back(can.pa11());
  }
  // The first slot finds mailbox 0 never used.
  EXPECT_EQ(levels, (std::vector<bool>{false, true, false, true, false, true}));
  EXPECT_NE(GPIOA->ODR.raw() & kPa10, 0u);
  EXPECT_EQ(can.odr_writes, 0);  // only the set/reset registers are written
}

TEST_F(CanLinkTest, Pa10ToggledByTheInterruptChainDuringTheStepIsKept) {
  CAN_zprava = 0;
  can.slot();  // mailbox 0 now holds an acknowledged frame
  // The update interrupt toggles PA10 right after the step has read the port.
  device.on_read(GPIOA->ODR, [](uint32_t stored) {
    GPIOA->ODR.set_raw(stored ^ kPa10);
    return stored;
  });
  can.slot();
  EXPECT_TRUE(can.pa11());
  EXPECT_NE(GPIOA->ODR.raw() & kPa10, 0u);
}

TEST_F(CanLinkTest, WithoutAcknowledgementThreeFramesStayPendingAndLaterSlotsGetNoMailbox) {
  can.acknowledge = false;
  std::vector<uint8_t> mailboxes;
  for (int n = 0; n < 6; ++n) {
    can.slot();
    mailboxes.push_back(uint8_t{TransmitMailbox});
    EXPECT_FALSE(can.pa11());
  }
  EXPECT_EQ(mailboxes,
            (std::vector<uint8_t>{0, 1, 2, CAN_TxStatus_NoMailBox, CAN_TxStatus_NoMailBox, CAN_TxStatus_NoMailBox}));
  ASSERT_EQ(can.sent.size(), 3u);
  EXPECT_EQ(can.sent[2].id, 6u);
  EXPECT_EQ(CAN_zprava, 2);  // the rotation goes on while frames are dropped
}

TEST(CanLinkFault, TransmitFaultIsFlaggedOnlyInCanMode) {
  // BusOffEnded: the controller went bus-off and recovered by itself before the
  // slot; only its error latch tells.
  enum class Link { Working, Silent, BusOff, BusOffEnded };
  const struct {
    uint8_t mode;
    Link link;
    uint8_t flag;
  } cases[] = {
      {1, Link::Working, 0},     {1, Link::Silent, 1}, {1, Link::BusOff, 1},      {1, Link::BusOffEnded, 1},
      {3, Link::Silent, 1},      {3, Link::BusOff, 1}, {3, Link::BusOffEnded, 1}, {3, Link::Working, 0},
      {0, Link::Silent, 0},      {0, Link::BusOff, 0}, {0, Link::BusOffEnded, 0}, {2, Link::Silent, 0},
      {2, Link::BusOffEnded, 0}, {4, Link::BusOff, 0}, {5, Link::Silent, 0},      {5, Link::BusOff, 0},
      {5, Link::BusOffEnded, 0}, {6, Link::Silent, 0}, {6, Link::BusOff, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " link " << static_cast<int>(c.link));
    FakeDevice fresh;
    BxCanModel model{fresh};
    reset_controller_state();
    stav_FSM0 = c.mode;
    model.acknowledge = c.link != Link::Silent;
    if (c.link == Link::BusOff) CAN1->ESR.set_raw(CAN_ESR_BOFF | (255u << 16));
    if (c.link == Link::BusOff || c.link == Link::BusOffEnded) model.latch_bus_off();

    // The first slot sees a bus-off; three slots fill the three mailboxes of a
    // silent bus and the fourth finds none.
    model.slot();
    const bool off_the_bus = c.link == Link::BusOff || c.link == Link::BusOffEnded;
    EXPECT_EQ(CAN_err_tx, off_the_bus ? c.flag : 0);
    EXPECT_FALSE(model.error_latched()) << "each slot clears the latch, in every mode";
    for (int n = 0; n < 3; ++n) model.slot();
    EXPECT_EQ(CAN_err_tx, c.flag);
  }
}

TEST(CanLinkFault, ABusOffThatEndedIsReportedInTheNextSlotOnly) {
  FakeDevice fresh;
  BxCanModel model{fresh};
  reset_controller_state();
  stav_FSM0 = 5;  // manual mode: a bus-off is not reported...
  model.latch_bus_off();
  model.slot();
  stav_FSM0 = 1;  // ... nor later, once CAN mode is entered
  model.slot();
  EXPECT_EQ(CAN_err_tx, 0);
  model.latch_bus_off();
  model.slot();
  EXPECT_EQ(CAN_err_tx, 1);
}

// ---------------------------------------------------------------------------
// Initialisation

TEST_F(CanLinkTest, InitialisationSetsBitTimingAcceptAllFilterAndReceiveInterrupt) {
  // The controller acknowledges initialisation and sleep requests at once.
  device.on_write(CAN1->MCR, [](uint32_t mcr) {
    uint32_t msr = CAN1->MSR.raw() & ~(CAN_MSR_INAK | CAN_MSR_SLAK);
    if ((mcr & CAN_MCR_INRQ) != 0) msr |= CAN_MSR_INAK;
    if ((mcr & CAN_MCR_SLEEP) != 0) msr |= CAN_MSR_SLAK;
    CAN1->MSR.set_raw(msr);
  });

  Init_CAN();

  EXPECT_NE(RCC->APB1ENR.raw() & RCC_APB1ENR_CAN1EN, 0u);
  // SJW 2, BS2 4, BS1 11 quanta, prescaler 3: 32 MHz / 48 = 666.67 kbit/s.
  EXPECT_EQ(CAN1->BTR.raw(), (1u << 24) | (3u << 20) | (10u << 16) | 2u);
  // Automatic bus-off recovery on; the other options off.
  EXPECT_EQ(CAN1->MCR.raw() & (CAN_MCR_INRQ | CAN_MCR_SLEEP | CAN_MCR_TTCM | CAN_MCR_ABOM | CAN_MCR_AWUM |
                               CAN_MCR_NART | CAN_MCR_RFLM | CAN_MCR_TXFP),
            CAN_MCR_ABOM);
  EXPECT_EQ(CAN1->FA1R.raw() & 1u, 1u);   // filter 0 active
  EXPECT_EQ(CAN1->FM1R.raw() & 1u, 0u);   // identifier and mask
  EXPECT_EQ(CAN1->FS1R.raw() & 1u, 1u);   // 32-bit
  EXPECT_EQ(CAN1->FFA1R.raw() & 1u, 0u);  // into FIFO 0
  EXPECT_EQ(CAN1->sFilterRegister[0].FR1.raw(), 0u);
  EXPECT_EQ(CAN1->sFilterRegister[0].FR2.raw(), 0u);
  EXPECT_EQ(CAN1->FMR.raw() & 1u, 0u);  // filters out of initialisation
  // Message pending in FIFO 0, and a bus-off latched in ERRI (no ERRIE: no interrupt).
  EXPECT_EQ(CAN1->IER.raw(), CAN_IER_FMPIE0 | CAN_IER_BOFIE);
}

}  // namespace

namespace {

// The receive time-out's judgement of one frame's stamp seen at a time: overdue
// only beyond 200 ticks, however SystemTicks wraps, and never for a stamp newer
// than the time it is judged at (the receive interrupt stamped a frame after the
// main loop had read the clock: a tick and the frame came between the two loads).
TEST(CanReceiveTimeout, AFrameIsOverdueOnlyBeyondTheTimeOut) {
  struct Case {
    const char* name;
    uint32_t now, stamp;
    bool overdue;
  };
  const Case cases[] = {
      {"just received", 5000, 5000, false},
      {"200 ticks old: still in time", 5200, 5000, false},
      {"201 ticks old: overdue", 5201, 5000, true},
      {"stamped one tick after the clock was read", 5000, 5001, false},
      {"stamped after the clock was read, across the wrap", 0xFFFFFFFFu, 0, false},
      {"200 ticks old across the wrap", 100, 0xFFFFFFFFu - 99, false},
      {"201 ticks old across the wrap", 101, 0xFFFFFFFFu - 99, true},
      {"long silent", 1000000, 5000, true},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_overdue(c.now, c.stamp), c.overdue) << c.name;
}

TEST(CanReceiveTimeout, FramesStampedAfterTheClockWasReadAreNoLoss) {
  SystemTicks = 159480;
  for (const bool reference_frame : {true, false}) {
    CAN_rx_ref_tick = SystemTicks;
    CAN_rx_paka_tick = SystemTicks;
    (reference_frame ? CAN_rx_ref_tick : CAN_rx_paka_tick) = SystemTicks + 1;
    EXPECT_FALSE(can_receive_timed_out()) << (reference_frame ? "frame 0" : "frame 1");
  }
}

}  // namespace
