#include "comm/console.hpp"

#include "console_protocol.hpp"
#include "base/console_output.hpp"
#include "base/drive_limits.hpp"
#include "base/state.hpp"
#include "diag/recorders.hpp"
#include "hw/pwm_timing.hpp"
#include "stm32f10x.h"
#include "stm32f10x_usart.h"

// Values are handed to printf as the conversion reads them: int for %d,
// unsigned for %u, each widened to 32 bits with its own sign first.

namespace {

// The command numbers and scalings (console_protocol.hpp) that the console
// client uses to predict what is stored.
namespace wire = kelvara::protocol::console;
using wire::kByteFullScale;
using wire::kFieldLimitStep_mA;

// The step duties are duties of the PWM period, the field's at most the field
// stage's largest duty.
static_assert(wire::kStepDutyFullScale_counts == kPwmPeriodCounts, "step duties in counts of the PWM period");
static_assert(wire::kFieldStepDutyLimit_counts == kFieldDutyLimitCounts, "the field step within the field stage");
static_assert(wire::kFieldLimitMax_mA == kFieldLimitMilliamps, "the field limits the operator may set");

constexpr int8_t kWaitingForData = 0;
constexpr int8_t kDataHeld = 10;
constexpr uint16_t kCountRestarted = 1;

unsigned as_unsigned(int32_t value) { return static_cast<unsigned>(value); }

// Commands 1 and 2: what the field sensor can measure and the winding may carry.
uint32_t field_limit_from_byte(uint32_t a) {
  constexpr uint32_t kHighest = static_cast<uint32_t>(kFieldLimitMilliamps);
  const uint32_t milliamps = a * kFieldLimitStep_mA;
  return milliamps > kHighest ? kHighest : milliamps;
}

// Commands 3 to 8 store the data byte unchanged into a regulator gain. A current
// loop's gain (commands 5 to 8) that would leave both its gains at 0 is refused:
// that loop would be open, its output frozen wherever it stood (343 A measured).
struct GainCommand {
  volatile int16_t* gain;
  const char* confirmation;
  volatile int16_t* other_gain_of_current_loop;  // null for the field-weakening loop
};
constexpr uint8_t kFirstGainCommand = wire::kCommandKp;
const GainCommand kGainCommands[] = {
    {&Kp, "\r\nKp regulatoru zadane hodnoty buzeni nastavena na %3u\r\n", nullptr},
    {&Ki, "\r\nKi regulatoru zadane hodnoty buzeni nastavena na %3u%%\r\n", nullptr},
    {&Kp_buzeni, "\r\nKp regulatoru proudu buzeni nastavena na %3u%%\r\n", &Ki_buzeni},
    {&Ki_buzeni, "\r\nKi regulatoru proudu buzeni nastavena na %3u*0,1%%\r\n", &Kp_buzeni},
    {&Kp_kotva, "\r\nKp regulatoru proudu kotvy nastavena na %3u%%\r\n", &Ki_kotva},
    {&Ki_kotva, "\r\nKi regulatoru proudu kotvy nastavena na %3u*0,1%%\r\n", &Kp_kotva},
};

bool opens_a_current_loop(const GainCommand& setting, uint32_t a) {
  return a == 0 && setting.other_gain_of_current_loop != nullptr && *setting.other_gain_of_current_loop == 0;
}

void print_help() {
  printf(
      "\r\nDraku, neznamy prikaz! Zadej jeden z nasledujicich:\r\n\r\n 0 - proud kotvy\r\n 1 - max "
      "buzeni v 100mA\r\n 2 - min buzeni v 100mA\r\n");
  printf(
      " 3 - Kp\r\n 4 - Ki\r\n 5 - Kp_buzeni\r\n 6 - Ki_buzeni\r\n 7 - Kp_kotva\r\n 8 - Ki_kotva\r\n 9 - "
      "vysilani dat v 10ms\r\n 10 - poloha rad paky 0123 => PRND\r\n");
  printf(
      " 11 - Strida zaznamu buzeni %%\r\n 12 - Strida zaznamu kotvy %%\r\n 13 - Uroven pribuzeni "
      "zaznamu %%\r\n\r\n");
}

// Each command stores first, then confirms, then acts.
void run_manual_command(uint8_t command, uint32_t a) {
  switch (command) {
    case wire::kCommandArmatureReference:
      UART_ref_kotva = static_cast<int32_t>(a * wire::kArmatureReferenceSpan_mA / kByteFullScale -
                                            wire::kArmatureReferenceOffset_mA);
      // Shows the reference just set, so the operator sees what will be driven.
      printf("\r\nZadany proud kotvy nastaven na %4dmA\r\n", static_cast<int>(UART_ref_kotva));
      break;
    case wire::kCommandFieldMax:
      buzeni_max_ref = field_limit_from_byte(a);
      printf("\r\nMaximalni budici proud nastaven na %4umA\r\n", static_cast<unsigned>(buzeni_max_ref));
      break;
    case wire::kCommandFieldMin:
      buzeni_min = static_cast<int32_t>(field_limit_from_byte(a));
      printf("\r\nMinimalni budici proud nastaven na %4umA\r\n", as_unsigned(buzeni_min));
      break;
    case wire::kCommandKp:
    case wire::kCommandKi:
    case wire::kCommandKpField:
    case wire::kCommandKiField:
    case wire::kCommandKpArmature:
    case wire::kCommandKiArmature: {
      const GainCommand& setting = kGainCommands[command - kFirstGainCommand];
      if (opens_a_current_loop(setting, a)) {
        printf("\r\nNastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0\r\n");
        break;
      }
      *setting.gain = static_cast<int16_t>(a);
      printf(setting.confirmation, as_unsigned(*setting.gain));
      break;
    }
    case wire::kCommandStatusPeriod:
      // In manual mode the period is set in steps of two transmit slots.
      vysilej = static_cast<uint16_t>(wire::kStatusPeriodSlotsPerStepManual * a);
      printf("\r\nZmena nastaveni vysilani na %4u\r\n", static_cast<unsigned>(a));
      UART_time = kCountRestarted;
      break;
    case wire::kCommandLever:
      UART_paka = static_cast<uint8_t>(a);
      // The lever in force; the operating-mode step takes the new one later this pass.
      printf("\r\nReverzace =%2u\r\n", as_unsigned(rad_paka));
      break;
    case wire::kCommandRecordField: {
      uint32_t step = a * kPwmPeriodCounts / kByteFullScale;
      if (step > kFieldDutyLimitCounts) step = kFieldDutyLimitCounts;
      zaznam_strida = static_cast<uint16_t>(step);
      printf("\r\nZahajen zaznam proudu buzeni pri stride %2u%%\r\n",
             static_cast<unsigned>(zaznam_strida / wire::kStepDutyCountsPerPrintedPercent));
      Zaznam_buzeni();
      break;
    }
    case wire::kCommandRecordArmature:
      zaznam_strida = static_cast<uint16_t>(a * kPwmPeriodCounts / kByteFullScale);
      printf("\r\nZahajen zaznam proudu kotvy pri stride %2u%%\r\n",
             static_cast<unsigned>(zaznam_strida / wire::kStepDutyCountsPerPrintedPercent));
      Zaznam_kotvy();
      break;
    case wire::kCommandRecordWeakening:
      zaznam_strida = static_cast<uint16_t>(a * wire::kWeakeningBoostFullScale_percent / kByteFullScale);
      printf("\r\nZahajen zaznam proudu kotvy pri pribuzeni motoru o %2u%%\r\n", static_cast<unsigned>(zaznam_strida));
      Zaznam_odbuzovani();
      break;
    default:
      print_help();
      break;
  }
}

// Before manual mode only the status-line period can be set, in single slots.
void run_locked_command(uint8_t command, uint32_t a) {
  if (command == wire::kCommandStatusPeriod) {
    vysilej = static_cast<uint16_t>(a);
    printf("\r\nZmena nastaveni vysilani na %4u\r\n", static_cast<unsigned>(vysilej));
    UART_time = kCountRestarted;
  } else {
    printf("\r\nZadej kod pro vstup do manualniho rezimu\r\n");
  }
}

}  // namespace

void UART_stav() {
  const uint16_t period = vysilej;
  if (period == 0) return;
  if (UART_time < period) return;
  printf("If %5dmA  Iq %6dmA  If_z %5dmA  s_f %5d  s_q %4d FSM0 %1u FSM1 %1u R %1u P %4d t %4d\r\n",
         static_cast<int>(proud_buzeni), static_cast<int>(proud_kotva), static_cast<int>(In_ref_buzeni),
         static_cast<int>(Out_buzeni), static_cast<int>(Out_kotva), static_cast<unsigned>(stav_FSM0),
         static_cast<unsigned>(stav), as_unsigned(rad_paka), static_cast<int>(CAN_ref_kotva), static_cast<int>(timer));
  UART_time = 0;
}

void UART_prikaz(uint32_t& uart_data) {
  if (USART_GetFlagStatus(USART1, USART_FLAG_RXNE) != SET) return;

  if (cmd == kWaitingForData) {
    uart_data = USART_ReceiveData(USART1);
    printf("\r\nData mam, zadej prikaz\r\n");
    cmd = kDataHeld;
    return;
  }

  cmd = static_cast<int8_t>(USART_ReceiveData(USART1));
  const uint8_t command = static_cast<uint8_t>(cmd);
  const uint32_t data = uart_data;

  // Checked for every command byte, so the unlocking pair is also dispatched.
  if (data == wire::kUnlockCode && command == wire::kUnlockCode) {
    UART_code_en = 1;
    printf("\r\nManualni rezim povolen Gryfiku!!\r\n");
  }

  if (UART_control_en != 0) {
    run_manual_command(command, data);
  } else {
    run_locked_command(command, data);
  }
  cmd = kWaitingForData;
}
