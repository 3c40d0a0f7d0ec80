// bxCAN driver: initialisation, acceptance filters, transmit mailboxes, receive
// FIFOs, status.
#include "stm32f10x_can.h"
#include "register_bits.h"

void CAN_Receive(CAN_TypeDef* CANx, uint8_t FIFONumber, CanRxMsg* RxMessage) {
  const CAN_FIFOMailBox_TypeDef& box = CANx->sFIFOMailBox[FIFONumber];
  const uint32_t rir = box.RIR;
  RxMessage->IDE = (uint8_t)(rir & CAN_RI0R_IDE);
  if (RxMessage->IDE == CAN_Id_Standard) {
    RxMessage->StdId = (rir >> can_driver::kStdIdShift) & can_driver::kStdIdMask;
  } else {
    RxMessage->ExtId = (rir >> can_driver::kExtIdShift) & can_driver::kExtIdMask;
  }
  RxMessage->RTR = (uint8_t)(rir & CAN_RI0R_RTR);

  const uint32_t rdtr = box.RDTR;
  RxMessage->DLC = (uint8_t)(rdtr & can_driver::kDlcMask);
  RxMessage->FMI = (uint8_t)(rdtr >> can_driver::kFmiShift);

  can_driver::unpack_bytes(box.RDLR, &RxMessage->Data[0]);
  can_driver::unpack_bytes(box.RDHR, &RxMessage->Data[4]);

  CAN_FIFORelease(CANx, FIFONumber);
}
