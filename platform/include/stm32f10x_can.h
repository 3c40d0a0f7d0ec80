// bxCAN controller: initialisation and bit timing, acceptance filters, transmit
// mailboxes, receive FIFOs, status flags and interrupt enables.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

// Drives the bxCAN peripheral straight through its registers and keeps no state in RAM, so results
// depend on what the hardware reports at the moment of the call. CAN_Init must succeed before
// frames can flow, and CAN_FilterInit decides which received frames reach which FIFO. CAN_Transmit
// returns a mailbox number, which is then the handle for CAN_TransmitStatus and
// CAN_CancelTransmit. On the receive side, CAN_MessagePending tells how many frames wait and
// CAN_FIFORelease drops the oldest. The constants hold raw field values, which the functions shift
// or OR into place without range checks on most of them.
typedef struct {
  uint16_t CAN_Prescaler;  // 1 to 1024 time quanta clocks
  uint8_t CAN_Mode;
  // The time segments are stored as length minus one, the way BTR expects them: CAN_BS1_4tq is 3.
  // Pass the constants rather than the number of quanta.
  uint8_t CAN_SJW;
  uint8_t CAN_BS1;
  uint8_t CAN_BS2;
  FunctionalState CAN_TTCM;
  FunctionalState CAN_ABOM;
  FunctionalState CAN_AWUM;
  FunctionalState CAN_NART;
  FunctionalState CAN_RFLM;
  FunctionalState CAN_TXFP;
} CAN_InitTypeDef;

// One filter bank. With 32-bit scale the high and low halves join into one identifier and one
// mask; with 16-bit scale they form two separate filters, low with low and high with high. In list
// mode the mask fields are taken as further identifiers to match.
typedef struct {
  uint16_t CAN_FilterIdHigh;
  uint16_t CAN_FilterIdLow;
  uint16_t CAN_FilterMaskIdHigh;
  uint16_t CAN_FilterMaskIdLow;
  uint16_t CAN_FilterFIFOAssignment;
  uint8_t CAN_FilterNumber;  // 0 to 13
  uint8_t CAN_FilterMode;
  uint8_t CAN_FilterScale;
  FunctionalState CAN_FilterActivation;
} CAN_FilterInitTypeDef;

typedef struct {
  uint32_t StdId;  // 0 to 0x7FF
  uint32_t ExtId;  // 0 to 0x1FFFFFFF
  // IDE and RTR are ORed unshifted into the mailbox identifier register, so they must be exactly
  // the CAN_Id_ and CAN_RTR_ constants. A plain 1 would land on the transmit request bit.
  uint8_t IDE;
  uint8_t RTR;
  uint8_t DLC;     // 0 to 8
  uint8_t Data[8];
} CanTxMsg;

typedef struct {
  uint32_t StdId;
  uint32_t ExtId;
  uint8_t IDE;
  uint8_t RTR;
  uint8_t DLC;
  uint8_t Data[8];
  uint8_t FMI;     // index of the filter that accepted the frame
} CanRxMsg;

#define CAN_InitStatus_Failed ((uint8_t)0x00)
#define CAN_InitStatus_Success ((uint8_t)0x01)

#define CAN_Mode_Normal ((uint8_t)0x00)
#define CAN_Mode_LoopBack ((uint8_t)0x01)
#define CAN_Mode_Silent ((uint8_t)0x02)
#define CAN_Mode_Silent_LoopBack ((uint8_t)0x03)

#define CAN_SJW_1tq ((uint8_t)0x00)
#define CAN_SJW_2tq ((uint8_t)0x01)
#define CAN_SJW_3tq ((uint8_t)0x02)
#define CAN_SJW_4tq ((uint8_t)0x03)

#define CAN_BS1_1tq ((uint8_t)0x00)
#define CAN_BS1_2tq ((uint8_t)0x01)
#define CAN_BS1_3tq ((uint8_t)0x02)
#define CAN_BS1_4tq ((uint8_t)0x03)
#define CAN_BS1_5tq ((uint8_t)0x04)
#define CAN_BS1_6tq ((uint8_t)0x05)
#define CAN_BS1_7tq ((uint8_t)0x06)
#define CAN_BS1_8tq ((uint8_t)0x07)
#define CAN_BS1_9tq ((uint8_t)0x08)
#define CAN_BS1_10tq ((uint8_t)0x09)
#define CAN_BS1_11tq ((uint8_t)0x0A)
#define CAN_BS1_12tq ((uint8_t)0x0B)
#define CAN_BS1_13tq ((uint8_t)0x0C)
#define CAN_BS1_14tq ((uint8_t)0x0D)
#define CAN_BS1_15tq ((uint8_t)0x0E)
#define CAN_BS1_16tq ((uint8_t)0x0F)

#define CAN_BS2_1tq ((uint8_t)0x00)
#define CAN_BS2_2tq ((uint8_t)0x01)
#define CAN_BS2_3tq ((uint8_t)0x02)
#define CAN_BS2_4tq ((uint8_t)0x03)
#define CAN_BS2_5tq ((uint8_t)0x04)
#define CAN_BS2_6tq ((uint8_t)0x05)
#define CAN_BS2_7tq ((uint8_t)0x06)
#define CAN_BS2_8tq ((uint8_t)0x07)

#define CAN_FilterMode_IdMask ((uint8_t)0x00)
#define CAN_FilterMode_IdList ((uint8_t)0x01)

#define CAN_FilterScale_16bit ((uint8_t)0x00)
#define CAN_FilterScale_32bit ((uint8_t)0x01)

#define CAN_Filter_FIFO0 ((uint8_t)0x00)
#define CAN_Filter_FIFO1 ((uint8_t)0x01)

#define CAN_Id_Standard ((uint32_t)0x00000000)
#define CAN_Id_Extended ((uint32_t)0x00000004)

#define CAN_RTR_Data ((uint32_t)0x00000000)
#define CAN_RTR_Remote ((uint32_t)0x00000002)

#define CAN_TxStatus_Failed ((uint8_t)0x00)
#define CAN_TxStatus_Ok ((uint8_t)0x01)
#define CAN_TxStatus_Pending ((uint8_t)0x02)
// Shares the return value of CAN_Transmit with the mailbox numbers 0 to 2, so 4 cannot be mistaken
// for one of them.
#define CAN_TxStatus_NoMailBox ((uint8_t)0x04)

#define CAN_FIFO0 ((uint8_t)0x00)
#define CAN_FIFO1 ((uint8_t)0x01)

// These are bit positions in IER, so several can be ORed into one CAN_ITConfig call.
#define CAN_IT_TME ((uint32_t)0x00000001)
#define CAN_IT_FMP0 ((uint32_t)0x00000002)
#define CAN_IT_FF0 ((uint32_t)0x00000004)
#define CAN_IT_FOV0 ((uint32_t)0x00000008)
#define CAN_IT_FMP1 ((uint32_t)0x00000010)
#define CAN_IT_FF1 ((uint32_t)0x00000020)
#define CAN_IT_FOV1 ((uint32_t)0x00000040)
#define CAN_IT_EWG ((uint32_t)0x00000100)
#define CAN_IT_EPV ((uint32_t)0x00000200)
#define CAN_IT_BOF ((uint32_t)0x00000400)
#define CAN_IT_LEC ((uint32_t)0x00000800)
#define CAN_IT_ERR ((uint32_t)0x00008000)
#define CAN_IT_WKU ((uint32_t)0x00010000)
#define CAN_IT_SLK ((uint32_t)0x00020000)

// Flag codes: the upper bits select the register (0x00F00000 ESR, 0x01000000 MSR,
// 0x02000000 RF0R, 0x04000000 RF1R, 0x08000000 TSR), bits 19..0 are the bits in it.
#define CAN_FLAG_RQCP0 ((uint32_t)0x38000001)
#define CAN_FLAG_RQCP1 ((uint32_t)0x38000100)
#define CAN_FLAG_RQCP2 ((uint32_t)0x38010000)
// Covers the two-bit message count of the FIFO, so the flag reads SET for one, two or three
// waiting frames.
#define CAN_FLAG_FMP0 ((uint32_t)0x12000003)
#define CAN_FLAG_FF0 ((uint32_t)0x32000008)
#define CAN_FLAG_FOV0 ((uint32_t)0x32000010)
#define CAN_FLAG_FMP1 ((uint32_t)0x14000003)
#define CAN_FLAG_FF1 ((uint32_t)0x34000008)
#define CAN_FLAG_FOV1 ((uint32_t)0x34000010)
#define CAN_FLAG_WKU ((uint32_t)0x31000008)
// The low bits 0x12 cover two bits of MSR, and CAN_GetFlagStatus reports SET when either of them
// is set.
#define CAN_FLAG_SLAK ((uint32_t)0x31000012)
#define CAN_FLAG_EWG ((uint32_t)0x10F00001)
#define CAN_FLAG_EPV ((uint32_t)0x10F00002)
#define CAN_FLAG_BOF ((uint32_t)0x10F00004)
// Covers the whole three-bit last error code, so SET means a nonzero code and not which one.
#define CAN_FLAG_LEC ((uint32_t)0x30F00070)

// Defined here, so that a caller passing constants gets only the register writes
// they come to; the drivers' source keeps what is called from the interrupt chain.
namespace can_driver {

// Bounded wait for the controller to acknowledge entering or leaving
// initialisation mode, counted in polls of MSR.
inline constexpr uint32_t kInitAckTimeout = 0x0000FFFF;
// Also serves as the "none found" result of the mailbox search in CAN_Transmit.
inline constexpr uint8_t kMailboxCount = 3;

// A standard identifier fills bits 31..21 of the mailbox identifier register and an extended one
// bits 31..3, leaving the low three bits for IDE, RTR and the transmit request. StdId 0x123
// becomes 0x24600000.
inline constexpr uint32_t kStdIdShift = 21;
inline constexpr uint32_t kExtIdShift = 3;
inline constexpr uint32_t kStdIdMask = 0x000007FF;
inline constexpr uint32_t kExtIdMask = 0x1FFFFFFF;
inline constexpr uint32_t kDlcMask = 0x0F;
inline constexpr uint32_t kFmiShift = 8;

// CAN_Mode is two bits wide at the top of BTR: loopback sets bit 30, silent sets bit 31, and the
// combined mode sets both.
inline constexpr uint32_t kModeShift = 30;
inline constexpr uint32_t kSjwShift = 24;
inline constexpr uint32_t kBs1Shift = 16;
inline constexpr uint32_t kBs2Shift = 20;

// Flag-code register selectors (see the header).
inline constexpr uint32_t kFlagInEsr = 0x00F00000;
inline constexpr uint32_t kFlagInMsr = 0x01000000;
inline constexpr uint32_t kFlagInRf0r = 0x02000000;
inline constexpr uint32_t kFlagInTsr = 0x08000000;
inline constexpr uint32_t kFlagBits = 0x000FFFFF;

// These tables are indexed by mailbox number without a check of their own, so users must first
// make sure the number is below kMailboxCount.
inline constexpr uint32_t kMailboxEmpty[kMailboxCount] = {CAN_TSR_TME0, CAN_TSR_TME1, CAN_TSR_TME2};
inline constexpr uint32_t kMailboxRequestDone[kMailboxCount] = {CAN_TSR_RQCP0, CAN_TSR_RQCP1, CAN_TSR_RQCP2};
inline constexpr uint32_t kMailboxTransmitOk[kMailboxCount] = {CAN_TSR_TXOK0, CAN_TSR_TXOK1, CAN_TSR_TXOK2};
inline constexpr uint32_t kMailboxAbort[kMailboxCount] = {CAN_TSR_ABRQ0, CAN_TSR_ABRQ1, CAN_TSR_ABRQ2};

// INAK is set by the hardware while it is in initialisation mode, so CAN_Init waits for true on
// the way in and for false on the way out.
inline bool init_acknowledged(const CAN_TypeDef* CANx) { return (CANx->MSR & CAN_MSR_INAK) != 0; }

// Puts the first byte in the lowest bits: 11 22 33 44 (hex) gives 0x44332211. Four bytes must be
// readable. Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24
// would not fit a signed int.
inline uint32_t pack_bytes(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
}

// Inverse of pack_bytes: 0x44332211 gives back 11 22 33 44, and four bytes are written whatever
// the frame length.
inline void unpack_bytes(uint32_t word, uint8_t* bytes) {
  for (unsigned n = 0; n < 4; ++n) bytes[n] = (uint8_t)(word >> (8 * n));
}

}  // namespace can_driver

// Returns Failed if either mode change is not acknowledged in time. A failure on entry returns
// before any setting is written and leaves the request bit set; a failure on exit leaves the new
// settings in place with the controller not yet on the bus.
inline uint8_t CAN_Init(CAN_TypeDef* CANx, CAN_InitTypeDef* CAN_InitStruct) {
  // Leave sleep mode and request initialisation mode.
  CANx->MCR &= ~CAN_MCR_SLEEP;
  // BTR accepts writes only in initialisation mode, so the request must be acknowledged before the
  // settings below.
  CANx->MCR |= CAN_MCR_INRQ;
  uint32_t polls = 0;
  while (!can_driver::init_acknowledged(CANx) && polls != can_driver::kInitAckTimeout) ++polls;
  // The hardware bit is tested again instead of the counter, so an acknowledgement that arrives on
  // the last poll still counts.
  if (!can_driver::init_acknowledged(CANx)) return CAN_InitStatus_Failed;

  // ENABLE sets the bit of the same name. For CAN_NART this means that automatic retransmission is
  // turned off.
  set_or_clear(CANx->MCR, CAN_MCR_TTCM, CAN_InitStruct->CAN_TTCM);
  set_or_clear(CANx->MCR, CAN_MCR_ABOM, CAN_InitStruct->CAN_ABOM);
  set_or_clear(CANx->MCR, CAN_MCR_AWUM, CAN_InitStruct->CAN_AWUM);
  set_or_clear(CANx->MCR, CAN_MCR_NART, CAN_InitStruct->CAN_NART);
  set_or_clear(CANx->MCR, CAN_MCR_RFLM, CAN_InitStruct->CAN_RFLM);
  set_or_clear(CANx->MCR, CAN_MCR_TXFP, CAN_InitStruct->CAN_TXFP);

  // The register is written as a whole, so no earlier timing or mode survives. A bit lasts one
  // synchronisation quantum plus BS1 plus BS2: the defaults give 1 + 4 + 3 = 8 quanta and a BTR
  // value of 0x00230000. The prescaler is stored minus one and must not be 0, since the
  // subtraction would wrap and set every bit of the register.
  CANx->BTR = ((uint32_t)CAN_InitStruct->CAN_Mode << can_driver::kModeShift) |
              ((uint32_t)CAN_InitStruct->CAN_SJW << can_driver::kSjwShift) |
              ((uint32_t)CAN_InitStruct->CAN_BS1 << can_driver::kBs1Shift) |
              ((uint32_t)CAN_InitStruct->CAN_BS2 << can_driver::kBs2Shift) |
              ((uint32_t)CAN_InitStruct->CAN_Prescaler - 1);

  // Leave initialisation mode: the controller joins the bus after 11 recessive bits.
  CANx->MCR &= ~CAN_MCR_INRQ;
  // The second wait gets a full count of its own. It runs out if the receive line does not show
  // the recessive bits, for example when the bus is held dominant.
  polls = 0;
  while (can_driver::init_acknowledged(CANx) && polls != can_driver::kInitAckTimeout) ++polls;
  return can_driver::init_acknowledged(CANx) ? CAN_InitStatus_Failed : CAN_InitStatus_Success;
}

// Fills every field, so a caller can override just what it needs. With prescaler 1 the bit rate is
// the peripheral clock divided by 8, for example 4.5 Mbit/s at 36 MHz, so a real bus normally
// needs a larger prescaler.
inline void CAN_StructInit(CAN_InitTypeDef* CAN_InitStruct) {
  CAN_InitStruct->CAN_TTCM = DISABLE;
  CAN_InitStruct->CAN_ABOM = DISABLE;
  CAN_InitStruct->CAN_AWUM = DISABLE;
  CAN_InitStruct->CAN_NART = DISABLE;
  CAN_InitStruct->CAN_RFLM = DISABLE;
  CAN_InitStruct->CAN_TXFP = DISABLE;
  CAN_InitStruct->CAN_Mode = CAN_Mode_Normal;
  CAN_InitStruct->CAN_SJW = CAN_SJW_1tq;
  CAN_InitStruct->CAN_BS1 = CAN_BS1_4tq;
  CAN_InitStruct->CAN_BS2 = CAN_BS2_3tq;
  CAN_InitStruct->CAN_Prescaler = 1;
}

// The filter banks belong to CAN1; they can only be changed in filter
// initialisation mode and while the bank is inactive.
inline void CAN_FilterInit(CAN_FilterInitTypeDef* CAN_FilterInitStruct) {
  // The same bit position stands for this bank in the activation, scale, mode and FIFO registers:
  // bank 5 is 0x20. The number is not checked and also indexes the bank array.
  const uint32_t bank_bit = (uint32_t)1 << CAN_FilterInitStruct->CAN_FilterNumber;
  CAN_FilterRegister_TypeDef& bank = CAN1->sFilterRegister[CAN_FilterInitStruct->CAN_FilterNumber];

  // Reception is stopped for all banks while FINIT is set, not just for the one being changed.
  CAN1->FMR |= CAN_FMR_FINIT;
  CAN1->FA1R &= ~bank_bit;

  const uint32_t id_high = CAN_FilterInitStruct->CAN_FilterIdHigh;
  const uint32_t id_low = CAN_FilterInitStruct->CAN_FilterIdLow;
  const uint32_t mask_high = CAN_FilterInitStruct->CAN_FilterMaskIdHigh;
  const uint32_t mask_low = CAN_FilterInitStruct->CAN_FilterMaskIdLow;
  if (CAN_FilterInitStruct->CAN_FilterScale == CAN_FilterScale_16bit) {
    // Two 16-bit filters: each register holds one identifier/mask pair.
    CAN1->FS1R &= ~bank_bit;
    // The identifier goes in the lower half and its mask in the upper half: id_low 0x2460 with
    // mask_low 0xFFE0 gives 0xFFE02460.
    bank.FR1 = (mask_low << 16) | id_low;
    bank.FR2 = (mask_high << 16) | id_high;
  } else {
    CAN1->FS1R |= bank_bit;
    // Here FR1 is the whole identifier and FR2 the whole mask, laid out like the mailbox
    // identifier register.
    bank.FR1 = (id_high << 16) | id_low;
    bank.FR2 = (mask_high << 16) | mask_low;
  }

  if (CAN_FilterInitStruct->CAN_FilterMode == CAN_FilterMode_IdMask) {
    CAN1->FM1R &= ~bank_bit;
  } else {
    CAN1->FM1R |= bank_bit;
  }

  if (CAN_FilterInitStruct->CAN_FilterFIFOAssignment == CAN_Filter_FIFO0) {
    CAN1->FFA1R &= ~bank_bit;
  } else {
    CAN1->FFA1R |= bank_bit;
  }

  // The bank was deactivated above, so any value other than ENABLE leaves it off; this is also how
  // a filter is switched off.
  if (CAN_FilterInitStruct->CAN_FilterActivation == ENABLE) CAN1->FA1R |= bank_bit;

  CAN1->FMR &= ~(uint32_t)CAN_FMR_FINIT;
}

inline void CAN_ITConfig(CAN_TypeDef* CANx, uint32_t CAN_IT, FunctionalState NewState) {
  set_or_clear(CANx->IER, CAN_IT, NewState);
}

// Returns the mailbox used, 0 to 2, or CAN_TxStatus_NoMailBox at once if all are full; it does not
// wait. A mailbox is not reserved until its request bit is set, so callers in the main program and
// in interrupts must not overlap.
inline uint8_t CAN_Transmit(CAN_TypeDef* CANx, CanTxMsg* TxMessage) {
  // One snapshot serves the whole search, which takes the lowest-numbered empty mailbox.
  const uint32_t tsr = CANx->TSR;
  uint8_t mailbox = 0;
  while (mailbox < can_driver::kMailboxCount && (tsr & can_driver::kMailboxEmpty[mailbox]) == 0) ++mailbox;
  if (mailbox == can_driver::kMailboxCount) return CAN_TxStatus_NoMailBox;

  CAN_TxMailBox_TypeDef& box = CANx->sTxMailBox[mailbox];
  uint32_t identifier;
  if (TxMessage->IDE == CAN_Id_Standard) {
    identifier = ((TxMessage->StdId & can_driver::kStdIdMask) << can_driver::kStdIdShift) | TxMessage->RTR;
  } else {
    identifier =
        ((TxMessage->ExtId & can_driver::kExtIdMask) << can_driver::kExtIdShift) | TxMessage->IDE | TxMessage->RTR;
  }
  // Written without the request bit, so that nothing is sent while length and data are still being
  // filled in.
  box.TIR = identifier;

  // Only the length field is replaced; the other fields of the register keep their values.
  uint32_t tdtr = box.TDTR;
  tdtr &= ~CAN_TDT0R_DLC;
  tdtr |= TxMessage->DLC & can_driver::kDlcMask;
  box.TDTR = tdtr;

  // All eight data bytes are copied whatever the DLC, so unused ones should hold defined values.
  box.TDLR = can_driver::pack_bytes(&TxMessage->Data[0]);
  box.TDHR = can_driver::pack_bytes(&TxMessage->Data[4]);

  // The request bit is set last, once the mailbox holds the whole frame.
  box.TIR = identifier | CAN_TI0R_TXRQ;
  return mailbox;
}

// A mailbox is confirmed when its last request completed (RQCP) with success
// (TXOK) and it is empty again (TME); completed without success is a failure;
// a full mailbox with the request still open is pending.
inline uint8_t CAN_TransmitStatus(CAN_TypeDef* CANx, uint8_t TransmitMailbox) {
  // This also catches CAN_TxStatus_NoMailBox passed on from a CAN_Transmit that found no room.
  if (TransmitMailbox >= can_driver::kMailboxCount) return CAN_TxStatus_Failed;
  const uint32_t done = can_driver::kMailboxRequestDone[TransmitMailbox];
  const uint32_t ok = can_driver::kMailboxTransmitOk[TransmitMailbox];
  const uint32_t empty = can_driver::kMailboxEmpty[TransmitMailbox];
  const uint32_t state = CANx->TSR & (done | ok | empty);
  if (state == (done | ok | empty)) return CAN_TxStatus_Ok;
  if (state == 0) return CAN_TxStatus_Pending;
  // Every other combination ends here, including a mailbox that was not used since reset, which
  // has only its empty bit set.
  return CAN_TxStatus_Failed;
}

// A plain write, because the completion flags in TSR clear when written with 1 and a
// read-modify-write would wipe those of other mailboxes. Numbers out of range are ignored.
inline void CAN_CancelTransmit(CAN_TypeDef* CANx, uint8_t Mailbox) {
  if (Mailbox < can_driver::kMailboxCount) CANx->TSR = can_driver::kMailboxAbort[Mailbox];
}

// Writing RFOM releases the oldest entry. The full and overrun flags in the same
// register clear when written with 1, so the release writes RFOM alone.
inline void CAN_FIFORelease(CAN_TypeDef* CANx, uint8_t FIFONumber) {
  // Any value other than CAN_FIFO0 releases FIFO 1, unlike CAN_MessagePending, which answers 0 for
  // an unknown FIFO.
  if (FIFONumber == CAN_FIFO0) {
    CANx->RF0R = CAN_RF0R_RFOM0;
  } else {
    CANx->RF1R = CAN_RF1R_RFOM1;
  }
}

// The count sits in the lowest two bits of the register, so it needs no shift and ranges from 0 to
// 3.
inline uint8_t CAN_MessagePending(CAN_TypeDef* CANx, uint8_t FIFONumber) {
  if (FIFONumber == CAN_FIFO0) return (uint8_t)(CANx->RF0R & CAN_RF0R_FMP0);
  if (FIFONumber == CAN_FIFO1) return (uint8_t)(CANx->RF1R & CAN_RF1R_FMP1);
  return 0;
}

// Splits the code into a register selector and a bit mask. CAN_FLAG_FF0, 0x32000008, matches none
// of the first three selectors, then matches RF0R and tests bit 3. RF1R has no test of its own and
// takes whatever is left.
inline FlagStatus CAN_GetFlagStatus(CAN_TypeDef* CANx, uint32_t CAN_FLAG) {
  const uint32_t bits = CAN_FLAG & can_driver::kFlagBits;
  uint32_t status;
  if ((CAN_FLAG & can_driver::kFlagInEsr) != 0) {
    status = CANx->ESR;
  } else if ((CAN_FLAG & can_driver::kFlagInMsr) != 0) {
    status = CANx->MSR;
  } else if ((CAN_FLAG & can_driver::kFlagInTsr) != 0) {
    status = CANx->TSR;
  } else if ((CAN_FLAG & can_driver::kFlagInRf0r) != 0) {
    status = CANx->RF0R;
  } else {
    status = CANx->RF1R;
  }
  // For codes with several bits, one set bit is enough.
  return (status & bits) != 0 ? SET : RESET;
}

void CAN_Receive(CAN_TypeDef* CANx, uint8_t FIFONumber, CanRxMsg* RxMessage);
