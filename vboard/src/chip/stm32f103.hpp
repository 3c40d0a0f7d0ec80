// The chip: an STM32F103 of medium density, as data. Where each model sits on
// the bus, which RCC enable bit clocks it and which NVIC lines it raises (the
// reference manual's memory map and vector table); the board builds its models
// from these rows and wires them (board.cpp), and routes their signals to the
// pins by the table in pin_routes.cpp.
#pragma once

#include <cstdint>

#include "peripheral.hpp"

namespace vb::stm32f103 {

// Memories and the peripheral space (APB1, APB2, AHB up to the CRC unit).
constexpr std::uint32_t kFlashMemoryBase = 0x08000000u, kFlashMemorySize = 64 * 1024;
constexpr std::uint32_t kSramBase = 0x20000000u, kSramSize = 20 * 1024;
constexpr std::uint32_t kPeripheralSpaceBase = 0x40000000u, kPeripheralSpaceSize = 0x24000u;

// Bus models: name, base, size, clock gate.
constexpr Placement kRcc{"RCC", 0x40021000u, 0x400, {ClockGate::kAlways, 0}};
constexpr Placement kFlash{"FLASH", 0x40022000u, 0x400, {ClockGate::kAhb, 4}};
constexpr Placement kAfio{"AFIO", 0x40010000u, 0x400, {ClockGate::kApb2, 0}};
constexpr Placement kGpioA{"GPIOA", 0x40010800u, 0x400, {ClockGate::kApb2, 2}};
constexpr Placement kGpioB{"GPIOB", 0x40010C00u, 0x400, {ClockGate::kApb2, 3}};
constexpr Placement kAdc1{"ADC1", 0x40012400u, 0x400, {ClockGate::kApb2, 9}};
constexpr Placement kAdc2{"ADC2", 0x40012800u, 0x400, {ClockGate::kApb2, 10}};
constexpr Placement kTim1{"TIM1", 0x40012C00u, 0x400, {ClockGate::kApb2, 11}};
constexpr Placement kUsart1{"USART1", 0x40013800u, 0x400, {ClockGate::kApb2, 14}};
constexpr Placement kTim3{"TIM3", 0x40000400u, 0x400, {ClockGate::kApb1, 1}};
constexpr Placement kIwdg{"IWDG", 0x40003000u, 0x400, {ClockGate::kAlways, 0}};
constexpr Placement kCan1{"CAN1", 0x40006400u, 0x400, {ClockGate::kApb1, 25}};
constexpr Placement kPwr{"PWR", 0x40007000u, 0x400, {ClockGate::kApb1, 28}};
// The core's private bus: the system control space, the DWT and the MCU debug unit.
constexpr Placement kScs{"SCS", 0xE000E000u, 0x1000, {ClockGate::kAlways, 0}};
constexpr Placement kDwt{"DWT", 0xE0001000u, 0x1000, {ClockGate::kAlways, 0}};
constexpr Placement kDbgMcu{"DBGMCU", 0xE0042000u, 0x1000, {ClockGate::kAlways, 0}};

// NVIC request lines (position in the vector table after the 16 core exceptions).
constexpr unsigned kIrqAdc1_2 = 18;
constexpr unsigned kIrqCan1Tx = 19, kIrqCan1Rx0 = 20, kIrqCan1Rx1 = 21, kIrqCan1Sce = 22;
constexpr unsigned kIrqTim1Brk = 24, kIrqTim1Up = 25, kIrqTim1TrgCom = 26, kIrqTim1Cc = 27;
constexpr unsigned kIrqTim3 = 29;
constexpr unsigned kIrqUsart1 = 37;

}  // namespace vb::stm32f103
