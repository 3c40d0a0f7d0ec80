// Operating-mode machine: chooses where the drive takes its armature reference
// and lever position from (vehicle unit over CAN, service console, or pedal and
// lever voltages), publishes them in CAN_ref_kotva and rad_paka and then runs the
// direction and field machine. One pass: the transition checks of the current
// state in order (the last that holds wins), then the writes of the state the
// pass began in; a new state acts from the next pass.
//
// States 2, 3 and 4 recover from a lost CAN link: hold the armature at zero for
// 500 ms, run on CAN again for a 10 s probation, and stop for good if the link is
// lost again within it, with the direction machine's stopped outputs. Only the
// manual-mode code leaves that stop. The link is lost when a transmission fails
// or when the vehicle unit's frame 0 or frame 1 is overdue (a unit gone silent
// while another node still acknowledges).
#include <cstdint>

#include "comm/can_link_rx.hpp"
#include "base/state.hpp"
#include "supervision/standstill_windows.hpp"
#include "supervision/state_machines.hpp"

namespace {

enum : uint8_t {
  kIdle = 0,
  kCanMode = 1,
  kCanLossHold = 2,
  kCanProbation = 3,
  kCanLossStop = 4,
  kManualMode = 5,
  kLocalMode = 6,
};

constexpr uint8_t kCanModeRequest = 3;

// Raw 12-bit readings of the local inputs.
constexpr uint16_t kLeverEntryMax = 100;    // lever at P: local mode may begin
constexpr uint16_t kLeverExitAbove = 2200;  // local mode ends above this
constexpr uint32_t kPedalEntryAbove = 1800;
constexpr uint32_t kPedalEntryBelow = 2200;

// Pedal reading 0..4095 spans -100000..+100000 mA.
constexpr uint32_t kPedalSpanMilliamps = 200000;
constexpr uint32_t kPedalFullScale = 4095;
constexpr uint32_t kPedalOffsetMilliamps = 100000;

// Lever reading bands: 480 counts per position above 1000.
constexpr int32_t kLeverBandStart = 1000;
constexpr int32_t kLeverBandWidth = 480;
constexpr int8_t kLeverFirst = 0;
constexpr int8_t kLeverLast = 3;

// Recovery times in milliseconds, compared for equality.
constexpr uint32_t kHoldMilliseconds = 500;
constexpr uint32_t kProbationMilliseconds = 10000;

int32_t pedal_reference() {
  const uint32_t scaled = plyn_pedal * kPedalSpanMilliamps / kPedalFullScale;
  return static_cast<int32_t>(scaled - kPedalOffsetMilliamps);
}

int8_t lever_position() {
  const int32_t band = (static_cast<int32_t>(rad_paka_adc) - kLeverBandStart) / kLeverBandWidth;
  int8_t position = static_cast<int8_t>(band);
  if (position < kLeverFirst) position = kLeverFirst;
  if (position > kLeverLast) position = kLeverLast;
  return position;
}

bool local_entry_window() {
  return rad_paka_adc <= kLeverEntryMax && plyn_pedal > kPedalEntryAbove && plyn_pedal < kPedalEntryBelow;
}

// Each millisecond flag of the time base is counted once.
void count_millisecond() {
  if (flag_1ms != 0) {
    cas_obnovy = cas_obnovy + 1;
    flag_1ms = 0;
  }
}

// The vehicle unit's last frames 0 and 1 become the active command.
void take_can_command() {
  CAN_ref_kotva = CAN_rx_ref_kotva;
  rad_paka = CAN_rx_paka;
}

// A failed transmission or a frame overdue.
bool link_lost() { return CAN_err_tx != 0 || can_receive_timed_out(); }

// At a loss the last received reference and lever are forgotten once the
// leaving pass has run on them: a stale command is never taken up again, the
// drive resumes only on frames received after the loss.
void forget_can_command_at_loss(uint8_t state_before) {
  if (stav_FSM0 == state_before) return;
  if (stav_FSM0 != kCanLossHold && stav_FSM0 != kCanLossStop) return;
  CAN_rx_ref_kotva = 0;
  CAN_rx_paka = 0;
}

void idle() {
  if (UART_code_en != 0) stav_FSM0 = kManualMode;
  if (pal_FSM == kCanModeRequest) stav_FSM0 = kCanMode;
  if (local_entry_window()) stav_FSM0 = kLocalMode;

  standstill_windows_stop();
  // Enables first, so no regulator run follows the clearing of its sum.
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
  Sum_kotva = 0;
  Sum_buzeni = 0;
  CAN_ref_kotva = 0;
  In_ref_kotva = 0;
  rad_paka = 0;
  // Frames received before CAN mode is entered are lost; the unit's frames are
  // due within the time-out from the entry on.
  CAN_rx_ref_kotva = 0;
  CAN_rx_paka = 0;
  restart_can_receive_timeout();
}

void can_mode() {
  if (UART_code_en != 0) stav_FSM0 = kManualMode;
  if (link_lost()) stav_FSM0 = kCanLossHold;

  take_can_command();
  FSM1();
  forget_can_command_at_loss(kCanMode);
}

// The lever-driven sequence is frozen and the armature reference held at zero.
void can_loss_hold() {
  if (UART_code_en != 0) stav_FSM0 = kManualMode;
  count_millisecond();
  if (cas_obnovy == kHoldMilliseconds) {
    cas_obnovy = 0;
    CAN_err_tx = 0;
    stav_FSM0 = kCanProbation;
  }

  standstill_windows_stop();
  Sum_kotva = 0;
  Sum_buzeni = 0;
  In_ref_kotva = 0;
}

// Drives on the CAN command again while the link proves itself.
void can_probation() {
  if (UART_code_en != 0) stav_FSM0 = kManualMode;
  if (link_lost()) stav_FSM0 = kCanLossStop;
  count_millisecond();
  if (cas_obnovy == kProbationMilliseconds) {
    // A later loss of the link gets its full hold time again.
    cas_obnovy = 0;
    stav_FSM0 = kCanMode;
  }

  take_can_command();
  FSM1();
  forget_can_command_at_loss(kCanProbation);
}

void can_loss_stop() {
  if (UART_code_en != 0) stav_FSM0 = kManualMode;

  stav = 0;
  In_ref_kotva = 0;
  // The stopped outputs: without them both regulators would hold the field
  // energised, in a state that only the console leaves.
  buzeni_max = 0;
  reg_kotva_en = 0;
  reg_buzeni_en = 0;
}

void manual_mode() {
  CAN_ref_kotva = UART_ref_kotva;
  rad_paka = static_cast<int8_t>(UART_paka);
  UART_control_en = 1;
  // The CAN link's error has no meaning here; the break message must print.
  CAN_err_tx = 0;
  FSM1();
}

void local_mode() {
  if (rad_paka_adc > kLeverExitAbove) stav_FSM0 = kIdle;

  CAN_ref_kotva = pedal_reference();
  rad_paka = lever_position();
  FSM1();
}

}  // namespace

void FSM0() {
  switch (stav_FSM0) {
    case kIdle:
      idle();
      break;
    case kCanMode:
      can_mode();
      break;
    case kCanLossHold:
      can_loss_hold();
      break;
    case kCanProbation:
      can_probation();
      break;
    case kCanLossStop:
      can_loss_stop();
      break;
    case kManualMode:
      manual_mode();
      break;
    case kLocalMode:
      local_mode();
      break;
    default:
      break;
  }
}
