// MCU debug component driver: freeze of peripherals while the core is halted.
#include "stm32f10x_dbgmcu.h"

#include "register_bits.h"

void DBGMCU_Config(uint32_t DBGMCU_Periph, FunctionalState NewState) {
  set_or_clear(DBGMCU->CR, DBGMCU_Periph, NewState);
}
