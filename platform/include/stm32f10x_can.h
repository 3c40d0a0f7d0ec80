// bxCAN controller: initialisation and bit timing, acceptance filters, transmit
// mailboxes, receive FIFOs, status flags and interrupt enables.
#pragma once

#include <cstdint>

#include "stm32f10x.h"

typedef struct {
  uint16_t CAN_Prescaler;  // 1 to 1024 time quanta clocks
  uint8_t CAN_Mode;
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
#define CAN_TxStatus_NoMailBox ((uint8_t)0x04)

#define CAN_FIFO0 ((uint8_t)0x00)
#define CAN_FIFO1 ((uint8_t)0x01)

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
#define CAN_FLAG_FMP0 ((uint32_t)0x12000003)
#define CAN_FLAG_FF0 ((uint32_t)0x32000008)
#define CAN_FLAG_FOV0 ((uint32_t)0x32000010)
#define CAN_FLAG_FMP1 ((uint32_t)0x14000003)
#define CAN_FLAG_FF1 ((uint32_t)0x34000008)
#define CAN_FLAG_FOV1 ((uint32_t)0x34000010)
#define CAN_FLAG_WKU ((uint32_t)0x31000008)
#define CAN_FLAG_SLAK ((uint32_t)0x31000012)
#define CAN_FLAG_EWG ((uint32_t)0x10F00001)
#define CAN_FLAG_EPV ((uint32_t)0x10F00002)
#define CAN_FLAG_BOF ((uint32_t)0x10F00004)
#define CAN_FLAG_LEC ((uint32_t)0x30F00070)

uint8_t CAN_Init(CAN_TypeDef* CANx, CAN_InitTypeDef* CAN_InitStruct);
void CAN_StructInit(CAN_InitTypeDef* CAN_InitStruct);
void CAN_FilterInit(CAN_FilterInitTypeDef* CAN_FilterInitStruct);
void CAN_ITConfig(CAN_TypeDef* CANx, uint32_t CAN_IT, FunctionalState NewState);
uint8_t CAN_Transmit(CAN_TypeDef* CANx, CanTxMsg* TxMessage);
uint8_t CAN_TransmitStatus(CAN_TypeDef* CANx, uint8_t TransmitMailbox);
void CAN_CancelTransmit(CAN_TypeDef* CANx, uint8_t Mailbox);
void CAN_Receive(CAN_TypeDef* CANx, uint8_t FIFONumber, CanRxMsg* RxMessage);
void CAN_FIFORelease(CAN_TypeDef* CANx, uint8_t FIFONumber);
uint8_t CAN_MessagePending(CAN_TypeDef* CANx, uint8_t FIFONumber);
FlagStatus CAN_GetFlagStatus(CAN_TypeDef* CANx, uint32_t CAN_FLAG);
