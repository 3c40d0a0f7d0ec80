// bxCAN driver: initialisation, acceptance filters, transmit mailboxes, receive
// FIFOs, status.
#include "stm32f10x_can.h"

#include "register_bits.h"

namespace {

// Bounded wait for the controller to acknowledge entering or leaving
// initialisation mode, counted in polls of MSR.
constexpr uint32_t kInitAckTimeout = 0x0000FFFF;
constexpr uint8_t kMailboxCount = 3;

constexpr uint32_t kStdIdShift = 21;
constexpr uint32_t kExtIdShift = 3;
constexpr uint32_t kStdIdMask = 0x000007FF;
constexpr uint32_t kExtIdMask = 0x1FFFFFFF;
constexpr uint32_t kDlcMask = 0x0F;
constexpr uint32_t kFmiShift = 8;

constexpr uint32_t kModeShift = 30;
constexpr uint32_t kSjwShift = 24;
constexpr uint32_t kBs1Shift = 16;
constexpr uint32_t kBs2Shift = 20;

// Flag-code register selectors (see the header).
constexpr uint32_t kFlagInEsr = 0x00F00000;
constexpr uint32_t kFlagInMsr = 0x01000000;
constexpr uint32_t kFlagInRf0r = 0x02000000;
constexpr uint32_t kFlagInTsr = 0x08000000;
constexpr uint32_t kFlagBits = 0x000FFFFF;

constexpr uint32_t kMailboxEmpty[kMailboxCount] = {CAN_TSR_TME0, CAN_TSR_TME1, CAN_TSR_TME2};
constexpr uint32_t kMailboxRequestDone[kMailboxCount] = {CAN_TSR_RQCP0, CAN_TSR_RQCP1, CAN_TSR_RQCP2};
constexpr uint32_t kMailboxTransmitOk[kMailboxCount] = {CAN_TSR_TXOK0, CAN_TSR_TXOK1, CAN_TSR_TXOK2};
constexpr uint32_t kMailboxAbort[kMailboxCount] = {CAN_TSR_ABRQ0, CAN_TSR_ABRQ1, CAN_TSR_ABRQ2};

bool init_acknowledged(const CAN_TypeDef* CANx) { return (CANx->MSR & CAN_MSR_INAK) != 0; }

uint32_t pack_bytes(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
}

void unpack_bytes(uint32_t word, uint8_t* bytes) {
  for (unsigned n = 0; n < 4; ++n) bytes[n] = (uint8_t)(word >> (8 * n));
}

}  // namespace

uint8_t CAN_Init(CAN_TypeDef* CANx, CAN_InitTypeDef* CAN_InitStruct) {
  // Leave sleep mode and request initialisation mode.
  CANx->MCR &= ~CAN_MCR_SLEEP;
  CANx->MCR |= CAN_MCR_INRQ;
  uint32_t polls = 0;
  while (!init_acknowledged(CANx) && polls != kInitAckTimeout) ++polls;
  if (!init_acknowledged(CANx)) return CAN_InitStatus_Failed;

  set_or_clear(CANx->MCR, CAN_MCR_TTCM, CAN_InitStruct->CAN_TTCM);
  set_or_clear(CANx->MCR, CAN_MCR_ABOM, CAN_InitStruct->CAN_ABOM);
  set_or_clear(CANx->MCR, CAN_MCR_AWUM, CAN_InitStruct->CAN_AWUM);
  set_or_clear(CANx->MCR, CAN_MCR_NART, CAN_InitStruct->CAN_NART);
  set_or_clear(CANx->MCR, CAN_MCR_RFLM, CAN_InitStruct->CAN_RFLM);
  set_or_clear(CANx->MCR, CAN_MCR_TXFP, CAN_InitStruct->CAN_TXFP);

  CANx->BTR = ((uint32_t)CAN_InitStruct->CAN_Mode << kModeShift) | ((uint32_t)CAN_InitStruct->CAN_SJW << kSjwShift) |
              ((uint32_t)CAN_InitStruct->CAN_BS1 << kBs1Shift) | ((uint32_t)CAN_InitStruct->CAN_BS2 << kBs2Shift) |
              ((uint32_t)CAN_InitStruct->CAN_Prescaler - 1);

  // Leave initialisation mode: the controller joins the bus after 11 recessive bits.
  CANx->MCR &= ~CAN_MCR_INRQ;
  polls = 0;
  while (init_acknowledged(CANx) && polls != kInitAckTimeout) ++polls;
  return init_acknowledged(CANx) ? CAN_InitStatus_Failed : CAN_InitStatus_Success;
}

void CAN_StructInit(CAN_InitTypeDef* CAN_InitStruct) {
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
void CAN_FilterInit(CAN_FilterInitTypeDef* CAN_FilterInitStruct) {
  const uint32_t bank_bit = (uint32_t)1 << CAN_FilterInitStruct->CAN_FilterNumber;
  CAN_FilterRegister_TypeDef& bank = CAN1->sFilterRegister[CAN_FilterInitStruct->CAN_FilterNumber];

  CAN1->FMR |= CAN_FMR_FINIT;
  CAN1->FA1R &= ~bank_bit;

  const uint32_t id_high = CAN_FilterInitStruct->CAN_FilterIdHigh;
  const uint32_t id_low = CAN_FilterInitStruct->CAN_FilterIdLow;
  const uint32_t mask_high = CAN_FilterInitStruct->CAN_FilterMaskIdHigh;
  const uint32_t mask_low = CAN_FilterInitStruct->CAN_FilterMaskIdLow;
  if (CAN_FilterInitStruct->CAN_FilterScale == CAN_FilterScale_16bit) {
    // Two 16-bit filters: each register holds one identifier/mask pair.
    CAN1->FS1R &= ~bank_bit;
    bank.FR1 = (mask_low << 16) | id_low;
    bank.FR2 = (mask_high << 16) | id_high;
  } else {
    CAN1->FS1R |= bank_bit;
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

  if (CAN_FilterInitStruct->CAN_FilterActivation == ENABLE) CAN1->FA1R |= bank_bit;

  CAN1->FMR &= ~(uint32_t)CAN_FMR_FINIT;
}

void CAN_ITConfig(CAN_TypeDef* CANx, uint32_t CAN_IT, FunctionalState NewState) {
  set_or_clear(CANx->IER, CAN_IT, NewState);
}

uint8_t CAN_Transmit(CAN_TypeDef* CANx, CanTxMsg* TxMessage) {
  const uint32_t tsr = CANx->TSR;
  uint8_t mailbox = 0;
  while (mailbox < kMailboxCount && (tsr & kMailboxEmpty[mailbox]) == 0) ++mailbox;
  if (mailbox == kMailboxCount) return CAN_TxStatus_NoMailBox;

  CAN_TxMailBox_TypeDef& box = CANx->sTxMailBox[mailbox];
  uint32_t identifier;
  if (TxMessage->IDE == CAN_Id_Standard) {
    identifier = ((TxMessage->StdId & kStdIdMask) << kStdIdShift) | TxMessage->RTR;
  } else {
    identifier = ((TxMessage->ExtId & kExtIdMask) << kExtIdShift) | TxMessage->IDE | TxMessage->RTR;
  }
  box.TIR = identifier;

  uint32_t tdtr = box.TDTR;
  tdtr &= ~CAN_TDT0R_DLC;
  tdtr |= TxMessage->DLC & kDlcMask;
  box.TDTR = tdtr;

  box.TDLR = pack_bytes(&TxMessage->Data[0]);
  box.TDHR = pack_bytes(&TxMessage->Data[4]);

  // The request bit is set last, once the mailbox holds the whole frame.
  box.TIR = identifier | CAN_TI0R_TXRQ;
  return mailbox;
}

// A mailbox is confirmed when its last request completed (RQCP) with success
// (TXOK) and it is empty again (TME); completed without success is a failure;
// a full mailbox with the request still open is pending.
uint8_t CAN_TransmitStatus(CAN_TypeDef* CANx, uint8_t TransmitMailbox) {
  if (TransmitMailbox >= kMailboxCount) return CAN_TxStatus_Failed;
  const uint32_t done = kMailboxRequestDone[TransmitMailbox];
  const uint32_t ok = kMailboxTransmitOk[TransmitMailbox];
  const uint32_t empty = kMailboxEmpty[TransmitMailbox];
  const uint32_t state = CANx->TSR & (done | ok | empty);
  if (state == (done | ok | empty)) return CAN_TxStatus_Ok;
  if (state == 0) return CAN_TxStatus_Pending;
  return CAN_TxStatus_Failed;
}

void CAN_CancelTransmit(CAN_TypeDef* CANx, uint8_t Mailbox) {
  if (Mailbox < kMailboxCount) CANx->TSR = kMailboxAbort[Mailbox];
}

void CAN_Receive(CAN_TypeDef* CANx, uint8_t FIFONumber, CanRxMsg* RxMessage) {
  const CAN_FIFOMailBox_TypeDef& box = CANx->sFIFOMailBox[FIFONumber];
  const uint32_t rir = box.RIR;
  RxMessage->IDE = (uint8_t)(rir & CAN_RI0R_IDE);
  if (RxMessage->IDE == CAN_Id_Standard) {
    RxMessage->StdId = (rir >> kStdIdShift) & kStdIdMask;
  } else {
    RxMessage->ExtId = (rir >> kExtIdShift) & kExtIdMask;
  }
  RxMessage->RTR = (uint8_t)(rir & CAN_RI0R_RTR);

  const uint32_t rdtr = box.RDTR;
  RxMessage->DLC = (uint8_t)(rdtr & kDlcMask);
  RxMessage->FMI = (uint8_t)(rdtr >> kFmiShift);

  unpack_bytes(box.RDLR, &RxMessage->Data[0]);
  unpack_bytes(box.RDHR, &RxMessage->Data[4]);

  CAN_FIFORelease(CANx, FIFONumber);
}

// Writing RFOM releases the oldest entry. The full and overrun flags in the same
// register clear when written with 1, so the release writes RFOM alone.
void CAN_FIFORelease(CAN_TypeDef* CANx, uint8_t FIFONumber) {
  if (FIFONumber == CAN_FIFO0) {
    CANx->RF0R = CAN_RF0R_RFOM0;
  } else {
    CANx->RF1R = CAN_RF1R_RFOM1;
  }
}

uint8_t CAN_MessagePending(CAN_TypeDef* CANx, uint8_t FIFONumber) {
  if (FIFONumber == CAN_FIFO0) return (uint8_t)(CANx->RF0R & CAN_RF0R_FMP0);
  if (FIFONumber == CAN_FIFO1) return (uint8_t)(CANx->RF1R & CAN_RF1R_FMP1);
  return 0;
}

FlagStatus CAN_GetFlagStatus(CAN_TypeDef* CANx, uint32_t CAN_FLAG) {
  const uint32_t bits = CAN_FLAG & kFlagBits;
  uint32_t status;
  if ((CAN_FLAG & kFlagInEsr) != 0) {
    status = CANx->ESR;
  } else if ((CAN_FLAG & kFlagInMsr) != 0) {
    status = CANx->MSR;
  } else if ((CAN_FLAG & kFlagInTsr) != 0) {
    status = CANx->TSR;
  } else if ((CAN_FLAG & kFlagInRf0r) != 0) {
    status = CANx->RF0R;
  } else {
    status = CANx->RF1R;
  }
  return (status & bits) != 0 ? SET : RESET;
}
