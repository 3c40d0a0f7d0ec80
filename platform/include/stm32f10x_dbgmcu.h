// MCU debug component: what stops while a debugger halts the core.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

#define DBGMCU_IWDG_STOP ((uint32_t)0x00000100)
#define DBGMCU_WWDG_STOP ((uint32_t)0x00000200)
#define DBGMCU_TIM1_STOP ((uint32_t)0x00000400)  // counter stopped, outputs disabled as if MOE were clear
#define DBGMCU_TIM2_STOP ((uint32_t)0x00000800)
#define DBGMCU_TIM3_STOP ((uint32_t)0x00001000)  // counter stopped, outputs hold their level
#define DBGMCU_TIM4_STOP ((uint32_t)0x00002000)
#define DBGMCU_CAN1_STOP ((uint32_t)0x00004000)

// Defined here, so that a caller passing constants gets only the register writes
// they come to.
inline void DBGMCU_Config(uint32_t DBGMCU_Periph, FunctionalState NewState) {
  set_or_clear(DBGMCU->CR, DBGMCU_Periph, NewState);
}
