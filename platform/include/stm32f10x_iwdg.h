// Independent watchdog: a 12-bit down counter on the LSI (30 to 60 kHz) through a
// prescaler of 4 x 2^PR; reaching zero resets the chip. Once started it cannot be
// stopped; PR and RLR can only be written after the unlock key.
#pragma once

#include <cstdint>

#include "register_bits.h"
#include "stm32f10x.h"

#define IWDG_WriteAccess_Enable ((uint16_t)0x5555)
#define IWDG_WriteAccess_Disable ((uint16_t)0x0000)

#define IWDG_Prescaler_4 ((uint8_t)0x00)
#define IWDG_Prescaler_8 ((uint8_t)0x01)
#define IWDG_Prescaler_16 ((uint8_t)0x02)
#define IWDG_Prescaler_32 ((uint8_t)0x03)
#define IWDG_Prescaler_64 ((uint8_t)0x04)
#define IWDG_Prescaler_128 ((uint8_t)0x05)
#define IWDG_Prescaler_256 ((uint8_t)0x06)

#define IWDG_FLAG_PVU ((uint16_t)0x0001)  // prescaler update in progress
#define IWDG_FLAG_RVU ((uint16_t)0x0002)  // reload update in progress

// Defined here, so that a caller passing constants gets only the register writes
// they come to; the drivers' source keeps what is called from the interrupt chain.
namespace iwdg_driver {
inline constexpr uint16_t kKeyReload = 0xAAAA;
inline constexpr uint16_t kKeyStart = 0xCCCC;
inline constexpr uint16_t kReloadMask = 0x0FFF;
}  // namespace iwdg_driver

inline void IWDG_WriteAccessCmd(uint16_t IWDG_WriteAccess) { IWDG->KR = IWDG_WriteAccess; }

inline void IWDG_SetPrescaler(uint8_t IWDG_Prescaler) { IWDG->PR = IWDG_Prescaler; }

inline void IWDG_SetReload(uint16_t Reload) { IWDG->RLR = Reload & iwdg_driver::kReloadMask; }

inline void IWDG_Enable() { IWDG->KR = iwdg_driver::kKeyStart; }

inline FlagStatus IWDG_GetFlagStatus(uint16_t IWDG_FLAG) { return (IWDG->SR & IWDG_FLAG) != 0 ? SET : RESET; }

void IWDG_ReloadCounter();
