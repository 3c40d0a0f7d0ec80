// Cortex-M3 core peripherals: interrupt controller (NVIC), system control block
// (SCB) and system timer (SysTick), with the access functions the controller uses.
// The device's interrupt numbers (IRQn_Type) and __NVIC_PRIO_BITS come from
// stm32f10x.h, which includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_register.h"
#include "stm32f10x.h"

#ifndef __NVIC_PRIO_BITS
#define __NVIC_PRIO_BITS 4
#endif

// ---------------------------------------------------------------------------
// Register structs

typedef struct {
  reg32_t ISER[8];
  uint32_t RESERVED0[24];
  reg32_t ICER[8];
  uint32_t RESERVED1[24];
  reg32_t ISPR[8];
  uint32_t RESERVED2[24];
  reg32_t ICPR[8];
  uint32_t RESERVED3[24];
  reg32_t IABR[8];
  uint32_t RESERVED4[56];
  reg8_t IP[240];
  uint32_t RESERVED5[644];
  reg32_t STIR;
} NVIC_Type;

typedef struct {
  reg32_t CPUID;
  reg32_t ICSR;
  reg32_t VTOR;
  reg32_t AIRCR;
  reg32_t SCR;
  reg32_t CCR;
  reg8_t SHP[12];
  reg32_t SHCSR;
  reg32_t CFSR;
  reg32_t HFSR;
  reg32_t DFSR;
  reg32_t MMFAR;
  reg32_t BFAR;
  reg32_t AFSR;
  reg32_t PFR[2];
  reg32_t DFR;
  reg32_t ADR;
  reg32_t MMFR[4];
  reg32_t ISAR[5];
} SCB_Type;

typedef struct {
  reg32_t CTRL;
  reg32_t LOAD;
  reg32_t VAL;
  reg32_t CALIB;
} SysTick_Type;

static_assert(offsetof(NVIC_Type, ICER) == 0x080, "NVIC layout");
static_assert(offsetof(NVIC_Type, ISPR) == 0x100, "NVIC layout");
static_assert(offsetof(NVIC_Type, ICPR) == 0x180, "NVIC layout");
static_assert(offsetof(NVIC_Type, IABR) == 0x200, "NVIC layout");
static_assert(offsetof(NVIC_Type, IP) == 0x300, "NVIC layout");
static_assert(offsetof(NVIC_Type, STIR) == 0xE00, "NVIC layout");
static_assert(offsetof(SCB_Type, SHP) == 0x18, "SCB layout");
static_assert(offsetof(SCB_Type, SHCSR) == 0x24, "SCB layout");
static_assert(offsetof(SCB_Type, CFSR) == 0x28, "SCB layout");
static_assert(offsetof(SCB_Type, ISAR) == 0x60, "SCB layout");
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C, "SysTick layout");

// ---------------------------------------------------------------------------
// Addresses

#define SCS_BASE ((uint32_t)0xE000E000)
#define SysTick_BASE (SCS_BASE + 0x0010)
#define NVIC_BASE (SCS_BASE + 0x0100)
#define SCB_BASE (SCS_BASE + 0x0D00)

#ifdef KELVARA_HOST

namespace host_device {
extern NVIC_Type nvic;
extern SCB_Type scb;
extern SysTick_Type systick;
}  // namespace host_device

#define NVIC (&host_device::nvic)
#define SCB (&host_device::scb)
#define SysTick (&host_device::systick)

#else

#define NVIC ((NVIC_Type*)NVIC_BASE)
#define SCB ((SCB_Type*)SCB_BASE)
#define SysTick ((SysTick_Type*)SysTick_BASE)

#endif

// ---------------------------------------------------------------------------
// Bit fields

#define SCB_ICSR_PENDSVSET_Msk (1UL << 28)
#define SCB_ICSR_PENDSVCLR_Msk (1UL << 27)
#define SCB_ICSR_PENDSTSET_Msk (1UL << 26)
#define SCB_ICSR_PENDSTCLR_Msk (1UL << 25)
#define SCB_ICSR_VECTACTIVE_Msk (0x1FFUL)

#define SCB_AIRCR_VECTKEY_Pos 16
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_PRIGROUP_Pos 8
#define SCB_AIRCR_PRIGROUP_Msk (7UL << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ_Msk (1UL << 2)

#define SysTick_CTRL_COUNTFLAG_Pos 16
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << SysTick_CTRL_COUNTFLAG_Pos)
#define SysTick_CTRL_CLKSOURCE_Pos 2
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << SysTick_CTRL_CLKSOURCE_Pos)
#define SysTick_CTRL_TICKINT_Pos 1
#define SysTick_CTRL_TICKINT_Msk (1UL << SysTick_CTRL_TICKINT_Pos)
#define SysTick_CTRL_ENABLE_Pos 0
#define SysTick_CTRL_ENABLE_Msk (1UL << SysTick_CTRL_ENABLE_Pos)
#define SysTick_LOAD_RELOAD_Pos 0
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFUL << SysTick_LOAD_RELOAD_Pos)
#define SysTick_VAL_CURRENT_Msk (0xFFFFFFUL)

// ---------------------------------------------------------------------------
// Intrinsics. On the host they do nothing: there is no core to talk to.

#ifdef KELVARA_HOST
static inline void __NOP(void) {}
static inline void __WFI(void) {}
static inline void __DSB(void) {}
static inline void __ISB(void) {}
static inline void __enable_irq(void) {}
static inline void __disable_irq(void) {}
#else
static inline void __NOP(void) { __asm volatile("nop"); }
static inline void __WFI(void) { __asm volatile("wfi"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
#endif

// ---------------------------------------------------------------------------
// Interrupt controller. Each set/clear register has one bit per line: writing 1
// acts on that line, writing 0 leaves it alone, so no read-modify-write is needed.

static inline uint32_t NVIC_LineBit(IRQn_Type IRQn) {
  return (uint32_t)1 << ((uint32_t)IRQn & 0x1F);
}

static inline void NVIC_EnableIRQ(IRQn_Type IRQn) {
  NVIC->ISER[(uint32_t)IRQn >> 5] = NVIC_LineBit(IRQn);
}

static inline void NVIC_DisableIRQ(IRQn_Type IRQn) {
  NVIC->ICER[(uint32_t)IRQn >> 5] = NVIC_LineBit(IRQn);
}

static inline uint32_t NVIC_GetPendingIRQ(IRQn_Type IRQn) {
  return ((uint32_t)NVIC->ISPR[(uint32_t)IRQn >> 5] & NVIC_LineBit(IRQn)) ? 1 : 0;
}

static inline void NVIC_SetPendingIRQ(IRQn_Type IRQn) {
  NVIC->ISPR[(uint32_t)IRQn >> 5] = NVIC_LineBit(IRQn);
}

static inline void NVIC_ClearPendingIRQ(IRQn_Type IRQn) {
  NVIC->ICPR[(uint32_t)IRQn >> 5] = NVIC_LineBit(IRQn);
}

static inline uint32_t NVIC_GetActive(IRQn_Type IRQn) {
  return ((uint32_t)NVIC->IABR[(uint32_t)IRQn >> 5] & NVIC_LineBit(IRQn)) ? 1 : 0;
}

// Priorities live in the upper __NVIC_PRIO_BITS of a byte: device lines in
// NVIC->IP, core exceptions (negative numbers) in SCB->SHP, whose first byte
// belongs to exception 4 (MemManage).
static inline void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority) {
  const uint8_t encoded = (uint8_t)((priority << (8 - __NVIC_PRIO_BITS)) & 0xFF);
  if ((int32_t)IRQn < 0) {
    SCB->SHP[((uint32_t)IRQn & 0xF) - 4] = encoded;
  } else {
    NVIC->IP[(uint32_t)IRQn] = encoded;
  }
}

static inline uint32_t NVIC_GetPriority(IRQn_Type IRQn) {
  if ((int32_t)IRQn < 0) {
    return (uint32_t)SCB->SHP[((uint32_t)IRQn & 0xF) - 4] >> (8 - __NVIC_PRIO_BITS);
  }
  return (uint32_t)NVIC->IP[(uint32_t)IRQn] >> (8 - __NVIC_PRIO_BITS);
}

// ---------------------------------------------------------------------------
// System timer: a tick every `ticks` core clock cycles, lowest priority.
// Returns 1 and changes nothing if the reload value does not fit in 24 bits.

static inline uint32_t SysTick_Config(uint32_t ticks) {
  if (ticks > SysTick_LOAD_RELOAD_Msk) return 1;
  SysTick->LOAD = (ticks & SysTick_LOAD_RELOAD_Msk) - 1;
  NVIC_SetPriority(SysTick_IRQn, (1UL << __NVIC_PRIO_BITS) - 1);
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0;
}
