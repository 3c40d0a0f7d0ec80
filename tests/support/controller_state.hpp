// Puts every shared controller variable back to its power-on value, so each test
// starts from the state the firmware has after reset.
#pragma once

#include "comm/can_link_rx.hpp"
#include "base/standstill_window.hpp"
#include "control/interrupt_chain.hpp"
#include "control/leg_dead_band.hpp"
#include "control/plugging_guard.hpp"
#include "control/regulators.hpp"
#include "supervision/standstill_windows.hpp"
#include "base/state.hpp"
#include "base/event_reports.hpp"
#include "base/liveness.hpp"
#include "control/chain_watch.hpp"
#include "control/sensor_zero.hpp"
#include "control/stage_trips.hpp"
#include "supervision/thermal_limit.hpp"
#include "base/trip_state.hpp"

// Restores the global state that controller tests share and stands in for the core's hand-over to
// PendSV. The reset assigns plain variables itself and calls helpers such as reset_heating for
// state kept elsewhere; registers not assigned here are left to FakeDevice. Afterwards a test can
// run the ADC handler and then run_pended_chain_tail, which acts only when the pending bit is set.
inline void reset_controller_state() {
  SystemTicks = 0;
  proud_kotva = 0;
  proud_buzeni = 0;
  rad_paka_adc = 0;
  plyn_pedal = 0;
  ADC_kanal = 0;
  timer = 0;
  CAN_ref_kotva = 0;
  UART_ref_kotva = 0;
  In_ref_kotva = 0;
  In_ref_buzeni = 0;
  // Several variables start at non-zero values, among them this limit, the gains, UART_time and
  // phase_result_seen, so zeroing everything would not give the same state.
  buzeni_max_ref = 10000;
  buzeni_max = 0;
  buzeni_min = 1000;
  reverzace = 0;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  Err_kotva = 0;
  U_kotva = 0;
  Out_kotva = 0;
  Exc_kotva = 0;
  Sum_kotva = 0;
  no_current_periods = 0;
  current_before_band = 0;
  high_diode_periods = 0;
  // The pair 0 and 1600 matches the compare values that the timer test loads into channels 1 and
  // 2.
  kotva_H = 0;
  kotva_L = 1600;
  Err = 0;
  U = 0;
  Exc = 0;
  Sum = 0;
  Err_buzeni = 0;
  U_buzeni = 0;
  Out_buzeni = 0;
  Exc_buzeni = 0;
  Sum_buzeni = 0;
  Kp = 21;
  Ki = 5;
  Kp_buzeni = 81;
  Ki_buzeni = 10;
  Kp_kotva = 90;
  Ki_kotva = 1;
  stav_FSM0 = 0;
  stav = 0;
  rad_paka = 0;
  UART_paka = 0;
  pal_FSM = 0;
  UART_code_en = 0;
  UART_control_en = 0;
  CAN_err_tx = 0;
  cas_obnovy = 0;
  CAN_time = 0;
  UART_time = 1;
  vysilej = 20;
  cas_1ms = 0;
  flag_1ms = 0;
  cmd = 0;
  CAN_zprava = 0;
  TransmitMailbox = 0;
  can_data = 0;
  TxMessage = CanTxMsg{};
  RxMessage = CanRxMsg{};
  zaznam_strida = 0;
  i = 0;
  CAN_rx_ref_kotva = 0;
  CAN_rx_paka = 0;
  CAN_rx_ref_tick = 0;
  CAN_rx_paka_tick = 0;
  break_hold = 0;
  break_report_pending = 0;
  trip_release_report_pending = 0;
  trip_code = kTripNone;
  phase_result_seen = 1;
  main_loop_alive = 0;
  armature_zero_raw = kArmatureZeroRaw;
  field_zero_raw = kFieldZeroRaw;
  // The current at the top ADC reading, 4095, derived from the same zero point as
  // armature_zero_raw above; a changed zero needs both values updated together.
  armature_rail_milliamps = kArmatureMilliampsPerCount * (kArmatureZeroRaw - 4095);
  reset_response_watches();
  trip_report_pending = 0;
  discard_field_reference();
  standstill_windows_stop();
  reset_heating();
  plugging_guard.field_limit = kNoPluggingLimit;
  plugging_guard.previous_current = 0;
  plugging_guard.legs_drove = 0;
  plugging_guard.quiet_periods = 0;
  plugging_guard.cut_from_reference = 0;
  // Derived from the two constants, so it follows when either is retuned.
  plugging_guard.cut_from = kPluggingCurrent - kPluggingCutAhead;
  // These bounds start with the same numbers as buzeni_max and buzeni_min above.
  field_bounds.upper = 0;
  field_bounds.lower = 1000;
  chain_period = 0;
  // Ordinary stores that go through the write hook: a handler already attached to SQR3 sees them,
  // unlike the set_raw on ICSR below.
  ADC1->SQR3 = 0;  // channel 0: no phase's
  ADC2->SQR3 = 0;
  SCB->ICSR.set_raw(0);
}

// The chain's tail as the core runs it once the armature phase's ADC handler has
// returned: when that handler pended it.
inline void run_pended_chain_tail() {
  if ((SCB->ICSR.raw() & SCB_ICSR_PENDSVSET_Msk) == 0) return;
  // Cleared before the handler runs, as the core does on exception entry, so a request raised
  // inside the handler stays pending for a later call.
  SCB->ICSR.set_raw(0);
  PendSV_Handler();
}
