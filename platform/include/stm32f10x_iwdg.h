// Independent watchdog: a 12-bit down counter on the LSI (30 to 60 kHz) through a
// prescaler of 4 x 2^PR; reaching zero resets the chip. Once started it cannot be
// stopped; PR and RLR can only be written after the unlock key.
#pragma once

#include <cstdint>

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

void IWDG_WriteAccessCmd(uint16_t IWDG_WriteAccess);
void IWDG_SetPrescaler(uint8_t IWDG_Prescaler);
void IWDG_SetReload(uint16_t Reload);
void IWDG_ReloadCounter();
void IWDG_Enable();
FlagStatus IWDG_GetFlagStatus(uint16_t IWDG_FLAG);
