#include "app/main_loop.hpp"

#include "comm/can_link.hpp"
#include "comm/console.hpp"
#include "base/console_output.hpp"
#include "base/liveness.hpp"
#include "control/interrupt_chain.hpp"
#include "control/sensor_zero.hpp"
#include "hw/watchdog.hpp"
#include "base/time_base.hpp"
#include "comm/event_messages.hpp"
#include "core_cm3.h"
#include "hw/init.hpp"
#include "stm32f10x.h"
#include "stm32f10x_tim.h"
#include "supervision/state_machines.hpp"
#include "supervision/thermal_limit.hpp"
#include "supervision/trip_release.hpp"

namespace {
constexpr uint32_t kSettlingMilliseconds = 1000;
}

void start_up() {
  // From power-up on: a start-up that hangs is reset as well.
  start_watchdog();
  const bool restarted_by_watchdog = last_reset_by_watchdog();
  Init_GPIO();
  Init_USART1();
  Init_ADC1();
  Init_ADC2();
  Init_TIM1();
  Init_TIM3();
  Init_CAN();
  SysTick_Config(kSysTickCyclesPerTick);

  printf("\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n");

  TIM_Cmd(TIM1, ENABLE);
  TIM_Cmd(TIM3, ENABLE);

  // The automatic output enable (kept on by lock level 1) sets TIM1's main output
  // enable at the first update event: TIM1 drives its outputs from here, held at
  // the off values only because the chain runs with both regulators disabled.
  NVIC_SetPriority(PendSV_IRQn, kChainTailPriority);
  prime_chain_conversions();
  NVIC_EnableIRQ(ADC1_2_IRQn);
  NVIC_EnableIRQ(TIM1_UP_IRQn);
  NVIC_EnableIRQ(USB_LP_CAN1_RX0_IRQn);

  // The settling wait stands for the main loop's passes (the chain feeds the
  // watchdog meanwhile); the current sensors' zeros are measured in it.
  calibrate_current_sensors(kSettlingMilliseconds);

  // After a watchdog reset the drive stays off until the lever has been at P for
  // a second, and the console says why.
  if (restarted_by_watchdog) note_watchdog_restart();

  // A break latched during the settling wait is served as soon as its line opens.
  NVIC_EnableIRQ(TIM1_BRK_IRQn);
  TIM1->BDTR = static_cast<uint16_t>(TIM1->BDTR | TIM_BDTR_MOE);  // set already, see above
}

void main_loop_pass(uint32_t& uart_data) {
  main_loop_alive = 1;
  report_noted_events();
  UART_stav();
  UART_prikaz(uart_data);
  CAN_vysilani();
  estimate_heating();
  FSM0();
  release_trip_at_park();
}

int main() {
  start_up();
  uint32_t uart_data = 0;
  for (;;) {
    main_loop_pass(uart_data);
  }
}
