// The controller's shared state: every variable through which the main loop and
// the interrupt handlers exchange information. All of them are volatile: each
// read and write reaches memory as written, in order, and nothing is cached in a
// register across passes (several contexts read what another one writes).
#pragma once

#include <cstdint>

#include "stm32f10x_can.h"

// Time base
extern volatile uint32_t SystemTicks;

// Measurements
extern volatile int32_t proud_kotva;    // armature current, mA
extern volatile int32_t proud_buzeni;   // field current, mA
extern volatile uint16_t rad_paka_adc;  // gear-lever input, raw
extern volatile uint32_t plyn_pedal;    // throttle pedal input, raw
extern volatile int8_t ADC_kanal;       // phase in progress: 0 field, 1 armature
extern volatile uint16_t timer;         // TIM1 count when the field regulator ended

// References, limits and enables
extern volatile int32_t CAN_ref_kotva;
extern volatile int32_t UART_ref_kotva;
extern volatile int32_t In_ref_kotva;
extern volatile int32_t In_ref_buzeni;
extern volatile uint32_t buzeni_max_ref;
extern volatile uint32_t buzeni_max;
extern volatile int32_t buzeni_min;
extern volatile uint8_t reverzace;
extern volatile uint8_t reg_kotva_en;
extern volatile uint8_t reg_buzeni_en;

// Armature current regulator
extern volatile int32_t Err_kotva;
extern volatile int32_t U_kotva;
extern volatile int32_t Out_kotva;
extern volatile int32_t Exc_kotva;
extern volatile int32_t Sum_kotva;
extern volatile uint16_t kotva_H;
extern volatile uint16_t kotva_L;

// Field reference (field-weakening) regulator
extern volatile int32_t Err;
extern volatile int32_t U;
extern volatile int32_t Exc;
extern volatile int32_t Sum;

// Field current regulator
extern volatile int32_t Err_buzeni;
extern volatile int32_t U_buzeni;
extern volatile int32_t Out_buzeni;
extern volatile int32_t Exc_buzeni;
extern volatile int32_t Sum_buzeni;

// Regulator gains
extern volatile int16_t Kp;
extern volatile int16_t Ki;
extern volatile int16_t Kp_buzeni;
extern volatile int16_t Ki_buzeni;
extern volatile int16_t Kp_kotva;
extern volatile int16_t Ki_kotva;

// Operating mode and direction
extern volatile uint8_t stav_FSM0;
extern volatile uint8_t stav;
extern volatile int8_t rad_paka;
extern volatile uint8_t UART_paka;
extern volatile uint8_t pal_FSM;
extern volatile uint8_t UART_code_en;
extern volatile uint8_t UART_control_en;
extern volatile uint8_t CAN_err_tx;
extern volatile uint32_t cas_obnovy;

// Timing counters
extern volatile uint16_t CAN_time;
extern volatile uint16_t UART_time;
extern volatile uint16_t vysilej;
extern volatile uint32_t cas_1ms;
extern volatile uint32_t flag_1ms;

// Communication
extern volatile int8_t cmd;
extern volatile uint8_t CAN_zprava;
extern volatile uint8_t TransmitMailbox;
extern volatile uint32_t can_data;
extern CanTxMsg TxMessage;  // main loop only
extern CanRxMsg RxMessage;  // CAN receive interrupt only

// Step-response recorders
extern volatile uint16_t zaznam_strida;
extern volatile uint16_t i;
