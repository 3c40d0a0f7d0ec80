// Independent watchdog driver: the key register's three keys and the two
// protected registers.
#include "stm32f10x_iwdg.h"

namespace {
constexpr uint16_t kKeyReload = 0xAAAA;
constexpr uint16_t kKeyStart = 0xCCCC;
constexpr uint16_t kReloadMask = 0x0FFF;
}  // namespace

void IWDG_WriteAccessCmd(uint16_t IWDG_WriteAccess) { IWDG->KR = IWDG_WriteAccess; }

void IWDG_SetPrescaler(uint8_t IWDG_Prescaler) { IWDG->PR = IWDG_Prescaler; }

void IWDG_SetReload(uint16_t Reload) { IWDG->RLR = Reload & kReloadMask; }

void IWDG_ReloadCounter() { IWDG->KR = kKeyReload; }

void IWDG_Enable() { IWDG->KR = kKeyStart; }

FlagStatus IWDG_GetFlagStatus(uint16_t IWDG_FLAG) { return (IWDG->SR & IWDG_FLAG) != 0 ? SET : RESET; }
