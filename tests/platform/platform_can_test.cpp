// bxCAN driver: initialisation handshake, filter, mailbox choice, frame layout,
// transmit status and reception.
#include <gtest/gtest.h>

#include <vector>

#include "fake_device.hpp"
#include "stm32f10x_can.h"

namespace {

class CanDriver : public ::testing::Test {
 protected:
  // The controller follows the initialisation request a few status reads later,
  // as it waits for the bus to become idle.
  void model_init_handshake() {
    // Every write to MCR restarts the countdown, so entering and leaving initialisation each take
    // five status reads, with the latest INRQ deciding which way INAK goes.
    device.on_write(CAN1->MCR, [this](uint32_t v) {
      requested_ = (v & CAN_MCR_INRQ) != 0;
      reads_until_ack_ = 5;
    });
    device.on_read(CAN1->MSR, [this](uint32_t stored) {
      if (reads_until_ack_ > 0 && --reads_until_ack_ == 0) {
        // The fifth read already returns the new state. It is also stored, so that later reads and
        // raw() agree with it once the countdown has stopped at 0.
        stored = (stored & ~(CAN_MSR_INAK | CAN_MSR_SLAK)) | (requested_ ? CAN_MSR_INAK : 0);
        CAN1->MSR.set_raw(stored);
      }
      return stored;
    });
  }
  bool requested_ = false;
  int reads_until_ack_ = 0;
  // A bit lasts 1 + 11 + 4 = 16 time quanta. Every option is off, so CAN_Init has to clear any
  // option bit that a test has set beforehand.
  static CAN_InitTypeDef controller_timing() {
    CAN_InitTypeDef init{};
    init.CAN_Prescaler = 3;
    init.CAN_Mode = CAN_Mode_Normal;
    init.CAN_SJW = CAN_SJW_2tq;
    init.CAN_BS1 = CAN_BS1_11tq;
    init.CAN_BS2 = CAN_BS2_4tq;
    init.CAN_TTCM = DISABLE;
    init.CAN_ABOM = DISABLE;
    init.CAN_AWUM = DISABLE;
    init.CAN_NART = DISABLE;
    init.CAN_RFLM = DISABLE;
    init.CAN_TXFP = DISABLE;
    return init;
  }
  // Declared after the two handshake members, so it is destroyed before them; the hooks given to
  // it reach those members through this.
  FakeDevice device;
};

TEST_F(CanDriver, InitLeavesSleepSetsBitTimingAndReturnsToNormalMode) {
  model_init_handshake();
  // ORed into the present value so that the bits already in MCR stay, with two options added that
  // the settings switch off.
  CAN1->MCR.set_raw(CAN1->MCR.raw() | CAN_MCR_ABOM | CAN_MCR_TXFP);
  CAN_InitTypeDef init = controller_timing();

  EXPECT_EQ(CAN_Init(CAN1, &init), CAN_InitStatus_Success);

  // The register holds each value less one: SJW 1 at bit 24, BS2 3 at bit 20, BS1 10 at bit 16 and
  // prescaler 2 at bit 0.
  EXPECT_EQ(CAN1->BTR.raw(), 0x013A0002u) << "SJW 2, BS1 11, BS2 4, prescaler 3";
  EXPECT_EQ(CAN1->MCR.raw(), CAN_MCR_DBF) << "awake, out of initialisation, no options";
  EXPECT_EQ(CAN1->MSR.raw() & CAN_MSR_INAK, 0u);
}

// No handshake is modelled here, so INAK never answers the request. CAN_Init must bound its wait;
// an endless one would hang the test instead of failing it.
TEST_F(CanDriver, InitGivesUpWhenTheControllerNeverAcknowledges) {
  std::vector<uint32_t> btr_writes;
  device.on_write(CAN1->BTR, [&](uint32_t v) { btr_writes.push_back(v); });
  CAN_InitTypeDef init = controller_timing();

  EXPECT_EQ(CAN_Init(CAN1, &init), CAN_InitStatus_Failed);
  EXPECT_TRUE(btr_writes.empty()) << "bit timing is only written in initialisation mode";
}

TEST_F(CanDriver, InitReportsAControllerStuckInInitialisation) {
  // INAK is set on every MCR write, including the one that withdraws the request. Entering
  // therefore succeeds and the bit timing gets written, but leaving never completes.
  device.on_write(CAN1->MCR, [](uint32_t) { CAN1->MSR.set_raw(CAN_MSR_INAK); });
  CAN_InitTypeDef init = controller_timing();
  EXPECT_EQ(CAN_Init(CAN1, &init), CAN_InitStatus_Failed);
  EXPECT_EQ(CAN1->BTR.raw(), 0x013A0002u);
}

TEST_F(CanDriver, AcceptAllFilterIsBankZeroMaskModeIntoFifo0) {
  // Bank 0 starts assigned to FIFO 1 and in list mode, so both bits must be cleared and not just
  // left alone.
  CAN1->FFA1R.set_raw(1);
  CAN1->FM1R.set_raw(1);
  // The identifier and mask stay zero from the braces. In mask mode a zero mask bit means "do not
  // compare", so every frame passes.
  CAN_FilterInitTypeDef filter{};
  filter.CAN_FilterNumber = 0;
  filter.CAN_FilterMode = CAN_FilterMode_IdMask;
  filter.CAN_FilterScale = CAN_FilterScale_32bit;
  filter.CAN_FilterFIFOAssignment = CAN_Filter_FIFO0;
  filter.CAN_FilterActivation = ENABLE;
  std::vector<uint32_t> fmr;
  device.on_write(CAN1->FMR, [&](uint32_t v) { fmr.push_back(v & CAN_FMR_FINIT); });

  CAN_FilterInit(&filter);

  EXPECT_EQ(fmr, (std::vector<uint32_t>{1, 0})) << "changed in filter initialisation mode only";
  EXPECT_EQ(CAN1->FS1R.raw(), 1u);
  EXPECT_EQ(CAN1->FM1R.raw(), 0u);
  EXPECT_EQ(CAN1->FFA1R.raw(), 0u);
  EXPECT_EQ(CAN1->FA1R.raw(), 1u);
  EXPECT_EQ(CAN1->sFilterRegister[0].FR1.raw(), 0u);
  EXPECT_EQ(CAN1->sFilterRegister[0].FR2.raw(), 0u);
}

struct MailboxCase {
  uint32_t empty;
  uint8_t chosen;
};

TEST_F(CanDriver, TransmitUsesTheFirstEmptyMailbox) {
  // The lowest empty mailbox wins even with a gap: with 0 and 2 empty, 0 is taken.
  const MailboxCase cases[] = {
      {CAN_TSR_TME0 | CAN_TSR_TME1 | CAN_TSR_TME2, 0},
      {CAN_TSR_TME1 | CAN_TSR_TME2, 1},
      {CAN_TSR_TME2, 2},
      {CAN_TSR_TME0 | CAN_TSR_TME2, 0},
      {0, CAN_TxStatus_NoMailBox},
  };
  CanTxMsg frame{};
  frame.StdId = 4;
  frame.DLC = 4;
  for (const MailboxCase& c : cases) {
    // Clears the transmit request left by the case before; otherwise the fourth case could pass on
    // the TXRQ that the first one set in mailbox 0.
    host_device::reset_registers();
    CAN1->TSR.set_raw(c.empty);
    int writes = 0;
    host_device::set_write_hook([&](volatile void*, uint32_t) { ++writes; });

    EXPECT_EQ(CAN_Transmit(CAN1, &frame), c.chosen) << std::hex << c.empty;
    if (c.chosen == CAN_TxStatus_NoMailBox) {
      EXPECT_EQ(writes, 0) << "nothing is sent";
    } else {
      EXPECT_EQ(CAN1->sTxMailBox[c.chosen].TIR.raw() & CAN_TI0R_TXRQ, CAN_TI0R_TXRQ);
    }
  }
}

TEST_F(CanDriver, TransmitLaysOutIdentifierLengthAndDataAndRequestsLast) {
  std::vector<uint32_t> tir_writes;
  device.on_write(CAN1->sTxMailBox[0].TIR, [&](uint32_t v) { tir_writes.push_back(v); });
  CanTxMsg standard{0x7FF, 0, CAN_Id_Standard, CAN_RTR_Data, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(CAN_Transmit(CAN1, &standard), 0);
  const auto& box = CAN1->sTxMailBox[0];
  EXPECT_EQ(box.TIR.raw(), (0x7FFu << 21) | CAN_TI0R_TXRQ);
  EXPECT_EQ(box.TDTR.raw(), 8u);
  // The first data byte goes into the lowest bits, so bytes 1, 2, 3, 4 read back as 0x04030201.
  EXPECT_EQ(box.TDLR.raw(), 0x04030201u);
  EXPECT_EQ(box.TDHR.raw(), 0x08070605u);
  ASSERT_FALSE(tir_writes.empty());
  // Only the last write may carry TXRQ: once it is set the controller may send the mailbox, so
  // length and data must already be there.
  for (size_t n = 0; n + 1 < tir_writes.size(); ++n) EXPECT_EQ(tir_writes[n] & CAN_TI0R_TXRQ, 0u);

  // With only mailbox 1 empty the second frame must go there. An extended identifier starts at bit
  // 3, a standard one at bit 21.
  CAN1->TSR.set_raw(CAN_TSR_TME1);
  CanTxMsg extended{0, 0x1ABCDEF0, CAN_Id_Extended, CAN_RTR_Remote, 0, {}};
  ASSERT_EQ(CAN_Transmit(CAN1, &extended), 1);
  EXPECT_EQ(CAN1->sTxMailBox[1].TIR.raw(), (0x1ABCDEF0u << 3) | CAN_TI0R_IDE | CAN_TI0R_RTR | CAN_TI0R_TXRQ);
  EXPECT_EQ(CAN1->sTxMailBox[1].TDTR.raw(), 0u);
}

struct StatusCase {
  uint8_t mailbox;
  uint32_t tsr;
  uint8_t status;
};

TEST_F(CanDriver, TransmitStatusConfirmsOnlyACompletedSuccessfulRequest) {
  // Success needs RQCP, TXOK and TME of the mailbox asked about. No flags at all means pending, so
  // mailbox 1 stays pending while only mailbox 0 reports success. Any other mix fails, as does a
  // number that is no mailbox, such as 3.
  const StatusCase cases[] = {
      {0, CAN_TSR_RQCP0 | CAN_TSR_TXOK0 | CAN_TSR_TME0, CAN_TxStatus_Ok},
      {1, CAN_TSR_RQCP1 | CAN_TSR_TXOK1 | CAN_TSR_TME1, CAN_TxStatus_Ok},
      {2, CAN_TSR_RQCP2 | CAN_TSR_TXOK2 | CAN_TSR_TME2, CAN_TxStatus_Ok},
      {0, CAN_TSR_RQCP0 | CAN_TSR_TME0, CAN_TxStatus_Failed},
      {0, 0, CAN_TxStatus_Pending},
      {1, CAN_TSR_RQCP0 | CAN_TSR_TXOK0 | CAN_TSR_TME0, CAN_TxStatus_Pending},
      {0, CAN_TSR_TME0, CAN_TxStatus_Failed},
      {CAN_TxStatus_NoMailBox, CAN_TSR_RQCP0 | CAN_TSR_TXOK0 | CAN_TSR_TME, CAN_TxStatus_Failed},
      {3, 0, CAN_TxStatus_Failed},
  };
  for (const StatusCase& c : cases) {
    CAN1->TSR.set_raw(c.tsr);
    EXPECT_EQ(CAN_TransmitStatus(CAN1, c.mailbox), c.status)
        << "mailbox " << int{c.mailbox} << " TSR " << std::hex << c.tsr;
  }
}

struct ReceiveCase {
  uint32_t rir;
  uint32_t rdtr;
  uint8_t ide;
  uint32_t std_id;
  uint32_t ext_id;
  uint8_t rtr;
  uint8_t dlc;
  uint8_t fmi;
};

TEST_F(CanDriver, ReceiveDecodesTheOldestFrameAndReleasesIt) {
  // RDTR carries the length in its low four bits and the filter index in bits 8 to 15: 0x00000508
  // is length 8, index 5. The upper half of 0x12340300 is the time stamp and must not leak into
  // either.
  const ReceiveCase cases[] = {
      {0x001u << 21, 0x00000004, CAN_Id_Standard, 0x001, 0xDEAD, CAN_RTR_Data, 4, 0},
      {(0x7FFu << 21) | CAN_RI0R_RTR, 0x12340300, CAN_Id_Standard, 0x7FF, 0xDEAD, CAN_RTR_Remote, 0, 3},
      {(0x1FFFFFFFu << 3) | CAN_RI0R_IDE, 0x00000508, CAN_Id_Extended, 0xDEAD, 0x1FFFFFFF, CAN_RTR_Data, 8, 5},
  };
  for (const ReceiveCase& c : cases) {
    auto& box = CAN1->sFIFOMailBox[0];
    box.RIR.set_raw(c.rir);
    box.RDTR.set_raw(c.rdtr);
    box.RDLR.set_raw(0x44332211);
    box.RDHR.set_raw(0x88776655);
    // Full and overrun flags clear when written with 1: the release must leave them.
    CAN1->RF0R.set_raw(CAN_RF0R_FOVR0 | CAN_RF0R_FULL0 | 3);
    std::vector<uint32_t> releases;
    device.on_write(CAN1->RF0R, [&](uint32_t v) { releases.push_back(v); });
    CanRxMsg frame{};
    frame.StdId = 0xDEAD;  // the field of the other identifier type stays as it was
    frame.ExtId = 0xDEAD;

    CAN_Receive(CAN1, CAN_FIFO0, &frame);

    EXPECT_EQ(frame.IDE, c.ide);
    EXPECT_EQ(frame.StdId, c.std_id);
    EXPECT_EQ(frame.ExtId, c.ext_id);
    EXPECT_EQ(frame.RTR, c.rtr);
    EXPECT_EQ(frame.DLC, c.dlc);
    EXPECT_EQ(frame.FMI, c.fmi);
    const uint8_t data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // All eight bytes are copied whatever the length, even for the remote frame of length 0, so a
    // caller has to go by DLC to know which ones count.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(frame.Data[n], data[n]) << n;
    // One write of RFOM0 alone. Writing back the value read would give 0x3B and clear the full and
    // overrun flags along with the release.
    EXPECT_EQ(releases, std::vector<uint32_t>{CAN_RF0R_RFOM0});
  }
}

TEST_F(CanDriver, PendingCountAndBusOffFlag) {
  EXPECT_EQ(CAN_MessagePending(CAN1, CAN_FIFO0), 0);
  // FULL0 sits next to the two-bit count, so the register reads 0x0B and the count must be masked
  // out of it to give 3.
  CAN1->RF0R.set_raw(CAN_RF0R_FULL0 | 3);
  EXPECT_EQ(CAN_MessagePending(CAN1, CAN_FIFO0), 3);
  EXPECT_EQ(CAN_GetFlagStatus(CAN1, CAN_FLAG_FMP0), SET);

  EXPECT_EQ(CAN_GetFlagStatus(CAN1, CAN_FLAG_BOF), RESET);
  CAN1->ESR.set_raw(CAN_ESR_BOFF | (255u << 16));
  EXPECT_EQ(CAN_GetFlagStatus(CAN1, CAN_FLAG_BOF), SET);
  EXPECT_EQ(CAN_GetFlagStatus(CAN1, CAN_FLAG_EWG), RESET);
}

TEST_F(CanDriver, MessagePendingInterruptIsEnabledInTheController) {
  CAN_ITConfig(CAN1, CAN_IT_FMP0, ENABLE);
  EXPECT_EQ(CAN1->IER.raw(), CAN_IER_FMPIE0);
}

}  // namespace
