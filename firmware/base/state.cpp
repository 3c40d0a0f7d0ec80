/*
 * Gives the shared state its start values, in place before main runs and so before any interrupt
 * line is opened.
 */
#include "base/state.hpp"

// Wraps to 0 after 2^32 ticks, about 49.7 days.
volatile uint32_t SystemTicks = 0;

volatile int32_t proud_kotva = 0;
volatile int32_t proud_buzeni = 0;
volatile uint16_t rad_paka_adc = 0;
volatile uint32_t plyn_pedal = 0;
volatile int8_t ADC_kanal = 0;
volatile uint16_t timer = 0;

volatile int32_t CAN_ref_kotva = 0;
volatile int32_t UART_ref_kotva = 0;
volatile int32_t In_ref_kotva = 0;
volatile int32_t In_ref_buzeni = 0;
// Starts below kFieldLimitMilliamps (10500): a build-up to 10 A peaks at about 11.83 A, under the
// 12.5 A field trip.
volatile uint32_t buzeni_max_ref = 10000;
volatile uint32_t buzeni_max = 0;
// Equal to kRunDownFieldFloor, so run_down_field() gives 1000 mA at start; only a larger value
// changes its result.
volatile int32_t buzeni_min = 1000;
volatile uint8_t reverzace = 0;
// Both enables must start at 0: TIM1 drives its outputs during start-up, before the main loop's
// first pass.
volatile uint8_t reg_kotva_en = 0;
volatile uint8_t reg_buzeni_en = 0;

volatile int32_t Err_kotva = 0;
volatile int32_t U_kotva = 0;
volatile int32_t Out_kotva = 0;
volatile int32_t Exc_kotva = 0;
volatile int32_t Sum_kotva = 0;
volatile uint16_t kotva_H = 0;
volatile uint16_t kotva_L = 1600;

volatile int32_t Err = 0;
volatile int32_t U = 0;
volatile int32_t Exc = 0;
volatile int32_t Sum = 0;

volatile int32_t Err_buzeni = 0;
volatile int32_t U_buzeni = 0;
volatile int32_t Out_buzeni = 0;
volatile int32_t Exc_buzeni = 0;
volatile int32_t Sum_buzeni = 0;

// Gains stay 16 bits wide because divide_wide() relies on products of at most 2^46.
volatile int16_t Kp = 21;
volatile int16_t Ki = 5;
volatile int16_t Kp_buzeni = 81;
volatile int16_t Ki_buzeni = 10;
volatile int16_t Kp_kotva = 90;
volatile int16_t Ki_kotva = 1;

volatile uint8_t stav_FSM0 = 0;
volatile uint8_t stav = 0;
volatile int8_t rad_paka = 0;
volatile uint8_t UART_paka = 0;
volatile uint8_t pal_FSM = 0;
volatile uint8_t UART_code_en = 0;
volatile uint8_t UART_control_en = 0;
volatile uint8_t CAN_err_tx = 0;
volatile uint32_t cas_obnovy = 0;

volatile uint16_t CAN_time = 0;
volatile uint16_t UART_time = 1;
volatile uint16_t vysilej = 20;
volatile uint32_t cas_1ms = 0;
volatile uint32_t flag_1ms = 0;

volatile int8_t cmd = 0;
volatile uint8_t CAN_zprava = 0;
volatile uint8_t TransmitMailbox = 0;
volatile uint32_t can_data = 0;
// Not volatile, unlike the rest: each message belongs to one context.
CanTxMsg TxMessage = {};
CanRxMsg RxMessage = {};

volatile uint16_t zaznam_strida = 0;
volatile uint16_t i = 0;
