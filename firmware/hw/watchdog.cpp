/*
 * Sets up and feeds the independent watchdog and reports whether it caused the last reset.
 */
#include "hw/watchdog.hpp"

#include <cstdint>

#include "stm32f10x.h"
#include "stm32f10x_dbgmcu.h"
#include "stm32f10x_iwdg.h"
#include "stm32f10x_rcc.h"

namespace {
constexpr uint16_t kReload = 187;
}  // namespace

void start_watchdog() {
  // A debugger's halt must not end in a reset.
  DBGMCU_Config(DBGMCU_IWDG_STOP, ENABLE);
  // The prescaler and reload registers ignore writes until this unlock.
  IWDG_WriteAccessCmd(IWDG_WriteAccess_Enable);
  IWDG_SetPrescaler(IWDG_Prescaler_32);
  IWDG_SetReload(kReload);
  IWDG_ReloadCounter();
  IWDG_Enable();
}

void feed_watchdog() { IWDG_ReloadCounter(); }

bool last_reset_by_watchdog() {
  const bool by_watchdog = RCC_GetFlagStatus(RCC_FLAG_IWDGRST) == SET;
  // Must follow the read, as it wipes the flag; a second call returns false.
  RCC_ClearFlag();
  return by_watchdog;
}
