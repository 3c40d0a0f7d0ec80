#include "comm/can_link.hpp"

#include "can_protocol.hpp"
#include "comm/can_link_rx.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "hw/indicator_pin.hpp"
#include "stm32f10x.h"
#include "stm32f10x_can.h"
#include "stm32f10x_gpio.h"
#include "stm32f10x_rcc.h"

namespace {

namespace wire = kelvara::protocol::can;

// 32 MHz / (3 x (1 + 11 + 4) quanta) = 666.67 kbit/s, sampled at 75 % of the bit.
constexpr uint16_t kBitRatePrescaler = 3;

// A transmit slot every 1000 PWM periods: 50 ms.
constexpr uint16_t kPwmPeriodsPerSlot = 1000;

constexpr uint8_t kTransmitFault = 1;

// The field current travels as a signed 16-bit value; one out of that range is
// sent as the nearest end instead of its low bits, which would flip its sign.
uint16_t field_current_as_16_bits(int32_t milliamperes) {
  constexpr int32_t kLowest = -32768;
  constexpr int32_t kHighest = 32767;
  if (milliamperes < kLowest) milliamperes = kLowest;
  if (milliamperes > kHighest) milliamperes = kHighest;
  return static_cast<uint16_t>(static_cast<int16_t>(milliamperes));
}

// A standard data frame whose bytes are the value, least significant first; the
// bytes beyond its length keep what they held and are not sent.
void set_frame(uint32_t id, uint8_t length, uint32_t value) {
  TxMessage.StdId = id;
  TxMessage.RTR = CAN_RTR_Data;
  TxMessage.IDE = CAN_Id_Standard;
  TxMessage.DLC = length;
  for (uint8_t n = 0; n < length; ++n) {
    TxMessage.Data[n] = static_cast<uint8_t>(value >> (8u * n));
  }
}

void fill_frame(uint8_t frame) {
  switch (frame) {
    case 0:
      set_frame(wire::kIdArmatureCurrent, wire::kLengthArmatureCurrent, static_cast<uint32_t>(proud_kotva));
      break;
    case 1:
      set_frame(wire::kIdFieldCurrent, wire::kLengthFieldCurrent, field_current_as_16_bits(proud_buzeni));
      break;
    case 2:
      set_frame(wire::kIdReferenceInForce, wire::kLengthReferenceInForce, static_cast<uint32_t>(In_ref_kotva));
      break;
    case 3:  // operating-mode state, direction and field state, the latched trip's fault code
      set_frame(wire::kIdStates, wire::kLengthStates,
                static_cast<uint32_t>(stav_FSM0) << (8u * wire::kStatesOperatingModeByte) |
                    static_cast<uint32_t>(stav) << (8u * wire::kStatesDriveStateByte) |
                    static_cast<uint32_t>(trip_code) << (8u * wire::kStatesTripCodeByte));
      break;
    default:
      break;
  }
}

// The interrupt chain toggles PA10 of the same port.
void toggle_link_indicator() { toggle_output_pin(GPIOA, GPIO_Pin_11); }

bool vehicle_unit_in_command() {
  const uint8_t mode = stav_FSM0;
  return mode == wire::kOperatingModeCan || mode == wire::kOperatingModeCanRecovery;
}

bool bus_off() { return CAN_GetFlagStatus(CAN1, CAN_FLAG_BOF) == SET; }

// The controller leaves bus-off by itself within about 2 ms, long before the next
// slot; its error latch (MSR.ERRI, set by a bus-off) still tells. Read and
// cleared in every slot, so a bus-off outside CAN mode is not reported later.
bool was_off_the_bus_since_last_slot() {
  const bool latched = (CAN1->MSR & CAN_MSR_ERRI) != 0;
  if (latched) CAN1->MSR = CAN_MSR_ERRI;
  return latched || bus_off();
}

// All three mailboxes still pending (nothing acknowledged for three slots) or the
// controller off the bus since the last slot: the operating-mode machine stops
// driving on stale commands. Outside CAN mode nobody depends on the link, so
// nothing is flagged.
void report_transmit_fault(uint8_t transmit_result) {
  const bool was_off_the_bus = was_off_the_bus_since_last_slot();
  if (!vehicle_unit_in_command()) return;
  if (transmit_result == CAN_TxStatus_NoMailBox || was_off_the_bus) {
    CAN_err_tx = kTransmitFault;
  }
}

}  // namespace

void Init_CAN() {
  RCC_APB1PeriphClockCmd(RCC_APB1Periph_CAN1, ENABLE);

  CAN_InitTypeDef timing;
  timing.CAN_Prescaler = kBitRatePrescaler;
  timing.CAN_Mode = CAN_Mode_Normal;
  timing.CAN_SJW = CAN_SJW_2tq;
  timing.CAN_BS1 = CAN_BS1_11tq;
  timing.CAN_BS2 = CAN_BS2_4tq;
  timing.CAN_TTCM = DISABLE;
  // Leaves bus-off by itself after 128 x 11 recessive bits: without it one bus-off
  // would end the link until a reset.
  timing.CAN_ABOM = ENABLE;
  timing.CAN_AWUM = DISABLE;
  timing.CAN_NART = DISABLE;
  timing.CAN_RFLM = DISABLE;
  timing.CAN_TXFP = DISABLE;
  CAN_Init(CAN1, &timing);

  // All-zero mask: every frame is accepted; the receive interrupt selects.
  CAN_FilterInitTypeDef filter;
  filter.CAN_FilterNumber = 0;
  filter.CAN_FilterMode = CAN_FilterMode_IdMask;
  filter.CAN_FilterScale = CAN_FilterScale_32bit;
  filter.CAN_FilterIdHigh = 0;
  filter.CAN_FilterIdLow = 0;
  filter.CAN_FilterMaskIdHigh = 0;
  filter.CAN_FilterMaskIdLow = 0;
  filter.CAN_FilterFIFOAssignment = CAN_Filter_FIFO0;
  filter.CAN_FilterActivation = ENABLE;
  CAN_FilterInit(&filter);

  CAN_ITConfig(CAN1, CAN_IT_FMP0, ENABLE);
  // Latches a bus-off in MSR.ERRI for the transmit step; without ERRIE (and with
  // the status-change line closed) it raises no interrupt.
  CAN_ITConfig(CAN1, CAN_IT_BOF, ENABLE);
}

// Frames 0 and 1 go into the link's own variables; the operating-mode machine
// takes them over only in CAN mode.
extern "C" void USB_LP_CAN1_RX0_IRQHandler() {
  RxMessage.StdId = 0;
  RxMessage.IDE = 0;
  RxMessage.DLC = 0;
  for (uint8_t n = 0; n < 4; ++n) RxMessage.Data[n] = 0;

  CAN_Receive(CAN1, CAN_FIFO0, &RxMessage);
  can_data = 0;
  if (RxMessage.IDE == CAN_Id_Extended) return;

  // Neither the length nor the remote flag is looked at.
  switch (RxMessage.StdId) {
    case wire::kIdArmatureReference:
      can_data = RxMessage.Data[3];
      can_data = (can_data << 8) + RxMessage.Data[2];
      can_data = (can_data << 8) + RxMessage.Data[1];
      can_data = (can_data << 8) + RxMessage.Data[0];
      // Limited: a single extreme value would wind the armature regulator up and
      // hold the chopper at full duty long after the reference is back at 0.
      CAN_rx_ref_kotva = regulator_math::limit(static_cast<int32_t>(can_data), wire::kArmatureReferenceLimit_mA);
      CAN_rx_ref_tick = SystemTicks;
      break;
    case wire::kIdLever:
      CAN_rx_paka = static_cast<int8_t>(RxMessage.Data[0]);
      CAN_rx_paka_tick = SystemTicks;
      break;
    case wire::kIdModeRequest:
      pal_FSM = RxMessage.Data[0];
      break;
    default:
      break;
  }
}

// The status queried at the start of a slot is that of the frame sent one slot
// earlier, so PA11 toggles every 50 ms only while frames are acknowledged.
void CAN_vysilani() {
  if (CAN_time < kPwmPeriodsPerSlot) return;
  CAN_time = 0;
  UART_time = static_cast<uint16_t>(UART_time + 1);

  if (CAN_TransmitStatus(CAN1, TransmitMailbox) == CAN_TxStatus_Ok) {
    toggle_link_indicator();
  }

  const uint8_t frame = CAN_zprava;
  fill_frame(frame);
  const uint8_t result = CAN_Transmit(CAN1, &TxMessage);
  TransmitMailbox = result;
  report_transmit_fault(result);

  CAN_zprava = static_cast<uint8_t>((frame + 1) % wire::kFramesInRotation);
}
