// Device header of the STM32F103 medium-density line (64 KB flash, 20 KB RAM):
// interrupt numbers, peripheral register structs, base addresses and the register
// bit names that the controller uses.
//
// On the device each peripheral macro (TIM1, ADC1, ...) is a pointer to the
// peripheral's bus address. On the host (KELVARA_HOST) it points at an in-memory
// instance of the same struct (platform/host), whose registers are HostRegister
// cells that tests can observe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_register.h"

// ---------------------------------------------------------------------------
// Common types

typedef enum { RESET = 0, SET = !RESET } FlagStatus, ITStatus;
// DISABLE is 0 and ENABLE is 1. set_or_clear in register_bits.h compares against DISABLE, so a
// nonzero value counts as enable there.
typedef enum { DISABLE = 0, ENABLE = !DISABLE } FunctionalState;
// Here 0 means failure, the opposite of SysTick_Config in core_cm3.h, which returns 0 on success
// and 1 on failure. Compare with the names rather than testing for zero.
typedef enum { ERROR = 0, SUCCESS = !ERROR } ErrorStatus;

// Evaluates its argument a second time when the first comparison fails, so pass an expression
// without side effects.
#define IS_FUNCTIONAL_STATE(STATE) (((STATE) == DISABLE) || ((STATE) == ENABLE))

// ---------------------------------------------------------------------------
// Interrupt numbers: core exceptions negative, device lines from 0.

typedef enum IRQn {
  // Core exceptions are their exception number minus 16, so the low four bits give the exception
  // back: -14 & 0xF is 2. This one has a fixed priority and no byte in SCB->SHP, so the NVIC
  // priority functions are for -12 and above.
  NonMaskableInt_IRQn = -14,
  // First exception with a settable priority: -12 & 0xF is 4, and 4 - 4 selects SHP[0] in
  // NVIC_SetPriority.
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  // -1 & 0xF is 15, so its priority is SHP[11], the last byte of that array. SysTick_Config writes
  // 15 there, stored as 0xF0.
  SysTick_IRQn = -1,

  // From here the value is the position in the vector table and the bit position in the NVIC
  // registers, so numbers must not be shifted to close a gap or add a name.
  WWDG_IRQn = 0,
  PVD_IRQn = 1,
  TAMPER_IRQn = 2,
  RTC_IRQn = 3,
  FLASH_IRQn = 4,
  RCC_IRQn = 5,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  EXTI2_IRQn = 8,
  EXTI3_IRQn = 9,
  EXTI4_IRQn = 10,
  DMA1_Channel1_IRQn = 11,
  DMA1_Channel2_IRQn = 12,
  DMA1_Channel3_IRQn = 13,
  DMA1_Channel4_IRQn = 14,
  DMA1_Channel5_IRQn = 15,
  DMA1_Channel6_IRQn = 16,
  DMA1_Channel7_IRQn = 17,
  // One line serves both converters; a handler has to look at the status register of each to learn
  // which one raised it.
  ADC1_2_IRQn = 18,
  // This line and the next are shared between USB and CAN1, hence the double names. CAN1 transmit,
  // receive FIFO 0, receive FIFO 1 and status changes arrive on four separate lines, 19 to 22.
  USB_HP_CAN1_TX_IRQn = 19,
  USB_LP_CAN1_RX0_IRQn = 20,
  CAN1_RX1_IRQn = 21,
  CAN1_SCE_IRQn = 22,
  // Five external lines share this interrupt, as six share EXTI15_10, so a handler must check
  // which of them is pending.
  EXTI9_5_IRQn = 23,
  TIM1_BRK_IRQn = 24,
  TIM1_UP_IRQn = 25,
  TIM1_TRG_COM_IRQn = 26,
  TIM1_CC_IRQn = 27,
  TIM2_IRQn = 28,
  TIM3_IRQn = 29,
  TIM4_IRQn = 30,
  I2C1_EV_IRQn = 31,
  // First line in the second word of each NVIC set or clear register: 32 >> 5 is 1 and 32 & 0x1F
  // is 0, so it is bit 0 of ISER[1].
  I2C1_ER_IRQn = 32,
  I2C2_EV_IRQn = 33,
  I2C2_ER_IRQn = 34,
  SPI1_IRQn = 35,
  SPI2_IRQn = 36,
  // Worked through NVIC_EnableIRQ: 37 >> 5 is 1 and 37 & 0x1F is 5, so enabling it writes 0x20 to
  // ISER[1].
  USART1_IRQn = 37,
  USART2_IRQn = 38,
  USART3_IRQn = 39,
  EXTI15_10_IRQn = 40,
  RTCAlarm_IRQn = 41,
  // Highest line number; KELVARA_DEVICE_IRQ_COUNT is this value plus one, because the lines start
  // at 0.
  USBWakeUp_IRQn = 42
} IRQn_Type;

// Number of device interrupt lines of the medium-density line.
#define KELVARA_DEVICE_IRQ_COUNT 43

// Core peripherals (NVIC, SCB, SysTick) and their access functions.
#define __CM3_REV 0x0101
#define __MPU_PRESENT 0
// Four bits give priorities 0 (most urgent) to 15, kept in the top of each byte: priority 5 is
// stored as 0x50. This define and IRQn_Type must come before the include below, whose inline
// functions use both. Either header may be included first: the include guard stops the circle, and
// the interrupt numbers are still seen before those functions.
#define __NVIC_PRIO_BITS 4
#define __Vendor_SysTickConfig 0
#include "core_cm3.h"

// ---------------------------------------------------------------------------
// Peripheral register structs (register order and gaps as on the bus)

typedef struct {
  // Ten 32-bit registers without a gap, so an offset is four times the position: CSR is the tenth,
  // at 9 * 4 = 0x24.
  reg32_t CR;
  reg32_t CFGR;
  reg32_t CIR;
  reg32_t APB2RSTR;
  reg32_t APB1RSTR;
  reg32_t AHBENR;
  // On the device a peripheral ignores writes until its clock is enabled here or in APB1ENR, so
  // the enable comes before its configuration. The host cells accept writes whatever these
  // registers hold.
  reg32_t APB2ENR;
  reg32_t APB1ENR;
  reg32_t BDCR;
  reg32_t CSR;
} RCC_TypeDef;

typedef struct {
  reg32_t ACR;
  reg32_t KEYR;
  reg32_t OPTKEYR;
  reg32_t SR;
  reg32_t CR;
  reg32_t AR;
  // Declared as a register cell, but it serves as a gap: its four bytes put OBR at 0x1C and WRPR
  // at 0x20.
  reg32_t RESERVED;
  reg32_t OBR;
  reg32_t WRPR;
} FLASH_TypeDef;

// Independent watchdog: key, prescaler, reload and status registers.
typedef struct {
  // On the device, PR and RLR take a new value only after the access key has been written here.
  // The host cells store whatever is written, so a missing key goes unnoticed there unless a write
  // hook models it.
  reg32_t KR;
  reg32_t PR;
  reg32_t RLR;
  reg32_t SR;
} IWDG_TypeDef;

// MCU debug component: device identity and what stops while a debugger halts the core.
typedef struct {
  // The host's reset leaves this at 0; a test that needs a device identity has to put one in with
  // set_raw() or answer through a read hook.
  reg32_t IDCODE;
  reg32_t CR;
} DBGMCU_TypeDef;

typedef struct {
  // Eight pins a register, four bits a pin. Pin 10 is in CRH at bit (10 - 8) * 4 = 8. On the host
  // both ports start at 0x44444444.
  reg32_t CRL;
  reg32_t CRH;
  reg32_t IDR;
  reg32_t ODR;
  // The low half sets pins and the high half clears them, and zero bits do nothing. One write
  // therefore changes chosen pins without a read-modify-write that an interrupt could split. On
  // the host ODR does not follow unless a write hook carries the change over.
  reg32_t BSRR;
  reg32_t BRR;
  reg32_t LCKR;
} GPIO_TypeDef;

typedef struct {
  reg32_t EVCR;
  reg32_t MAPR;
  reg32_t EXTICR[4];
  // Fills offset 0x18: EXTICR covers 0x08 to 0x17, and MAPR2 must be at 0x1C.
  uint32_t RESERVED0;
  reg32_t MAPR2;
} AFIO_TypeDef;

typedef struct {
  // Every 16-bit register is followed by a 16-bit gap, which keeps the 4-byte spacing of the bus.
  // CCR1 is the fourteenth register, so it is at 13 * 4 = 0x34. The gaps are plain integers and do
  // not pass through the host hooks.
  reg16_t CR1;
  uint16_t RESERVED0;
  reg16_t CR2;
  uint16_t RESERVED1;
  reg16_t SMCR;
  uint16_t RESERVED2;
  reg16_t DIER;
  uint16_t RESERVED3;
  // On the device a flag is cleared by writing 0 to it, and writing 1 leaves it alone. So the
  // usual clear is a plain write of the complement, not a read-modify-write that could lose a flag
  // raised in between. A host cell just stores the value: writing ~TIM_SR_UIF leaves 0xFFFE unless
  // a write hook models the clearing.
  reg16_t SR;
  uint16_t RESERVED4;
  // The device clears these bits by itself once the event is made; on the host they stay as
  // written until a hook or a test clears them.
  reg16_t EGR;
  uint16_t RESERVED5;
  reg16_t CCMR1;
  uint16_t RESERVED6;
  reg16_t CCMR2;
  uint16_t RESERVED7;
  reg16_t CCER;
  uint16_t RESERVED8;
  reg16_t CNT;
  uint16_t RESERVED9;
  // The counter clock is divided by PSC + 1, so 0 means undivided. The register is buffered: a new
  // value takes effect at the next update event.
  reg16_t PSC;
  uint16_t RESERVED10;
  reg16_t ARR;
  uint16_t RESERVED11;
  // TIM3 uses this same struct, but RCR and BDTR exist only in the advanced timer, TIM1.
  reg16_t RCR;
  uint16_t RESERVED12;
  reg16_t CCR1;
  uint16_t RESERVED13;
  reg16_t CCR2;
  uint16_t RESERVED14;
  reg16_t CCR3;
  uint16_t RESERVED15;
  reg16_t CCR4;
  uint16_t RESERVED16;
  reg16_t BDTR;
  uint16_t RESERVED17;
  reg16_t DCR;
  uint16_t RESERVED18;
  reg16_t DMAR;
  uint16_t RESERVED19;
} TIM_TypeDef;

typedef struct {
  reg32_t SR;
  reg32_t CR1;
  reg32_t CR2;
  // SMPR1 holds the sampling times of channels 10 and up, SMPR2 those of channels 0 to 9, three
  // bits each. Channel 3 is in SMPR2, bits 9 to 11.
  reg32_t SMPR1;
  reg32_t SMPR2;
  reg32_t JOFR1;
  reg32_t JOFR2;
  reg32_t JOFR3;
  reg32_t JOFR4;
  reg32_t HTR;
  reg32_t LTR;
  // The sequence registers run backwards: SQR3 holds the first six conversions, SQR2 the next six,
  // and SQR1 the last four together with the sequence length.
  reg32_t SQR1;
  reg32_t SQR2;
  reg32_t SQR3;
  reg32_t JSQR;
  reg32_t JDR1;
  reg32_t JDR2;
  reg32_t JDR3;
  reg32_t JDR4;
  // Reading this clears EOC on the device. On the host a read has no side effect unless a read
  // hook supplies it.
  reg32_t DR;
} ADC_TypeDef;

typedef struct {
  reg16_t SR;
  uint16_t RESERVED0;
  // One address, two registers on the device: a read returns the received byte and a write queues
  // one to send. The host has a single cell for both, so a model must use the hooks to keep the
  // directions apart.
  reg16_t DR;
  uint16_t RESERVED1;
  reg16_t BRR;
  uint16_t RESERVED2;
  reg16_t CR1;
  uint16_t RESERVED3;
  reg16_t CR2;
  uint16_t RESERVED4;
  reg16_t CR3;
  uint16_t RESERVED5;
  reg16_t GTPR;
  uint16_t RESERVED6;
} USART_TypeDef;

typedef struct {
  // Holds the identifier and also the transmit request bit. Fill TDTR, TDLR and TDHR first and set
  // TXRQ here last, or the mailbox may go out with old data.
  reg32_t TIR;
  reg32_t TDTR;
  reg32_t TDLR;
  reg32_t TDHR;
} CAN_TxMailBox_TypeDef;

typedef struct {
  // The four registers show the oldest frame in the FIFO. Read all that is needed before releasing
  // it with RFOM, since the release brings up the next frame.
  reg32_t RIR;
  reg32_t RDTR;
  reg32_t RDLR;
  reg32_t RDHR;
} CAN_FIFOMailBox_TypeDef;

typedef struct {
  // What the two words mean, identifier and mask or two identifiers, depends on the bank's bits in
  // FM1R and FS1R. Change them while the bank is inactive or the filters are in initialisation
  // mode.
  reg32_t FR1;
  reg32_t FR2;
} CAN_FilterRegister_TypeDef;

typedef struct {
  reg32_t MCR;
  reg32_t MSR;
  reg32_t TSR;
  reg32_t RF0R;
  reg32_t RF1R;
  reg32_t IER;
  reg32_t ESR;
  reg32_t BTR;
  // BTR ends at 0x20 and the mailboxes start at 0x180: the 0x160 bytes between them are 88 words.
  uint32_t RESERVED0[88];
  CAN_TxMailBox_TypeDef sTxMailBox[3];
  CAN_FIFOMailBox_TypeDef sFIFOMailBox[2];
  // The two FIFO mailboxes end at 0x1D0; 12 words (0x30 bytes) lead to FMR at 0x200.
  uint32_t RESERVED1[12];
  reg32_t FMR;
  // In this register and in FS1R, FFA1R and FA1R, bit n belongs to sFilterRegister[n]. The single
  // reserved words between them keep each on its own 8-byte step.
  reg32_t FM1R;
  uint32_t RESERVED2;
  reg32_t FS1R;
  uint32_t RESERVED3;
  reg32_t FFA1R;
  uint32_t RESERVED4;
  reg32_t FA1R;
  uint32_t RESERVED5[8];
  // 14 banks of 8 bytes take 0x70 bytes, so the struct ends at 0x240 + 0x70 = 0x2B0, the size
  // asserted below.
  CAN_FilterRegister_TypeDef sFilterRegister[14];
} CAN_TypeDef;

// Register offsets are bus facts; the structs must match them exactly.
static_assert(offsetof(RCC_TypeDef, CSR) == 0x24, "RCC layout");
// Checking the last member is enough to catch a missing or extra register before it. The asserts
// hold in both builds because a HostRegister cell is exactly as wide as its integer.
static_assert(offsetof(FLASH_TypeDef, WRPR) == 0x20, "FLASH layout");
static_assert(offsetof(DBGMCU_TypeDef, CR) == 0x04, "DBGMCU layout");
static_assert(offsetof(IWDG_TypeDef, SR) == 0x0C, "IWDG layout");
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x18, "GPIO layout");
static_assert(offsetof(AFIO_TypeDef, MAPR) == 0x04, "AFIO layout");
static_assert(offsetof(AFIO_TypeDef, MAPR2) == 0x1C, "AFIO layout");
static_assert(offsetof(TIM_TypeDef, SR) == 0x10, "TIM layout");
static_assert(offsetof(TIM_TypeDef, CCER) == 0x20, "TIM layout");
static_assert(offsetof(TIM_TypeDef, RCR) == 0x30, "TIM layout");
static_assert(offsetof(TIM_TypeDef, CCR1) == 0x34, "TIM layout");
static_assert(offsetof(TIM_TypeDef, CCR4) == 0x40, "TIM layout");
static_assert(offsetof(TIM_TypeDef, BDTR) == 0x44, "TIM layout");
// The size, not just an offset, is checked here, so that the last gap after DMAR counts too.
static_assert(sizeof(TIM_TypeDef) == 0x50, "TIM layout");
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x2C, "ADC layout");
static_assert(offsetof(ADC_TypeDef, SQR3) == 0x34, "ADC layout");
static_assert(offsetof(ADC_TypeDef, DR) == 0x4C, "ADC layout");
static_assert(offsetof(USART_TypeDef, BRR) == 0x08, "USART layout");
static_assert(offsetof(USART_TypeDef, GTPR) == 0x18, "USART layout");
static_assert(offsetof(CAN_TypeDef, BTR) == 0x1C, "CAN layout");
static_assert(offsetof(CAN_TypeDef, sTxMailBox) == 0x180, "CAN layout");
static_assert(offsetof(CAN_TypeDef, sFIFOMailBox) == 0x1B0, "CAN layout");
static_assert(offsetof(CAN_TypeDef, FMR) == 0x200, "CAN layout");
static_assert(offsetof(CAN_TypeDef, FS1R) == 0x20C, "CAN layout");
static_assert(offsetof(CAN_TypeDef, FFA1R) == 0x214, "CAN layout");
static_assert(offsetof(CAN_TypeDef, FA1R) == 0x21C, "CAN layout");
static_assert(offsetof(CAN_TypeDef, sFilterRegister) == 0x240, "CAN layout");
static_assert(sizeof(CAN_TypeDef) == 0x2B0, "CAN layout");

// ---------------------------------------------------------------------------
// Memory map

#define FLASH_BASE ((uint32_t)0x08000000)
#define SRAM_BASE ((uint32_t)0x20000000)
#define PERIPH_BASE ((uint32_t)0x40000000)

#define APB1PERIPH_BASE PERIPH_BASE
// Addresses are built up in steps: TIM1 is 0x40000000 + 0x10000 + 0x2C00 = 0x40012C00. Which bus a
// block hangs on also decides which clock enable register it needs.
#define APB2PERIPH_BASE (PERIPH_BASE + 0x10000)
#define AHBPERIPH_BASE (PERIPH_BASE + 0x20000)

// A base address alone gives no access. TIM2, TIM4, USART2, USART3 and GPIOC have one here but no
// pointer macro in either build.
#define TIM2_BASE (APB1PERIPH_BASE + 0x0000)
#define TIM3_BASE (APB1PERIPH_BASE + 0x0400)
#define TIM4_BASE (APB1PERIPH_BASE + 0x0800)
#define USART2_BASE (APB1PERIPH_BASE + 0x4400)
#define USART3_BASE (APB1PERIPH_BASE + 0x4800)
#define CAN1_BASE (APB1PERIPH_BASE + 0x6400)
#define IWDG_BASE (APB1PERIPH_BASE + 0x3000)

#define AFIO_BASE (APB2PERIPH_BASE + 0x0000)
#define GPIOA_BASE (APB2PERIPH_BASE + 0x0800)
#define GPIOB_BASE (APB2PERIPH_BASE + 0x0C00)
#define GPIOC_BASE (APB2PERIPH_BASE + 0x1000)
#define ADC1_BASE (APB2PERIPH_BASE + 0x2400)
#define ADC2_BASE (APB2PERIPH_BASE + 0x2800)
#define TIM1_BASE (APB2PERIPH_BASE + 0x2C00)
#define USART1_BASE (APB2PERIPH_BASE + 0x3800)

#define RCC_BASE (AHBPERIPH_BASE + 0x1000)
// Registers of the flash controller, at 0x40022000; FLASH_BASE above is where the flash memory
// itself is mapped.
#define FLASH_R_BASE (AHBPERIPH_BASE + 0x2000)
#define DBGMCU_BASE ((uint32_t)0xE0042000)

#ifdef KELVARA_HOST

namespace host_device {
// The instances are defined in platform/host/host_registers.cpp. A new peripheral needs a
// definition and a clear() call there, a declaration here, and a pointer macro in both branches
// below.
extern RCC_TypeDef rcc;
extern FLASH_TypeDef flash;
extern GPIO_TypeDef gpioa;
extern GPIO_TypeDef gpiob;
extern AFIO_TypeDef afio;
extern TIM_TypeDef tim1;
extern TIM_TypeDef tim3;
extern ADC_TypeDef adc1;
extern ADC_TypeDef adc2;
extern USART_TypeDef usart1;
extern CAN_TypeDef can1;
extern DBGMCU_TypeDef dbgmcu;
extern IWDG_TypeDef iwdg;
}  // namespace host_device

#define RCC (&host_device::rcc)
#define FLASH (&host_device::flash)
#define GPIOA (&host_device::gpioa)
#define GPIOB (&host_device::gpiob)
#define AFIO (&host_device::afio)
#define TIM1 (&host_device::tim1)
#define TIM3 (&host_device::tim3)
#define ADC1 (&host_device::adc1)
#define ADC2 (&host_device::adc2)
#define USART1 (&host_device::usart1)
#define CAN1 (&host_device::can1)
#define DBGMCU (&host_device::dbgmcu)
#define IWDG (&host_device::iwdg)
// The host instances are separate objects with no fixed distance between them, so the address
// arithmetic of the device build cannot be used. The argument is evaluated and dropped, and the
// result is the second converter.
#define ADC2_OF_ADC1(adc1) ((void)(adc1), ADC2)

#else

#define RCC ((RCC_TypeDef*)RCC_BASE)
// Built on FLASH_R_BASE, not FLASH_BASE: with the latter, register accesses would land in program
// memory.
#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#define GPIOA ((GPIO_TypeDef*)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef*)GPIOB_BASE)
#define AFIO ((AFIO_TypeDef*)AFIO_BASE)
#define TIM1 ((TIM_TypeDef*)TIM1_BASE)
#define TIM3 ((TIM_TypeDef*)TIM3_BASE)
#define ADC1 ((ADC_TypeDef*)ADC1_BASE)
#define ADC2 ((ADC_TypeDef*)ADC2_BASE)
#define USART1 ((USART_TypeDef*)USART1_BASE)
#define CAN1 ((CAN_TypeDef*)CAN1_BASE)
#define IWDG ((IWDG_TypeDef*)IWDG_BASE)
#define DBGMCU ((DBGMCU_TypeDef*)DBGMCU_BASE)
// ADC2 from a pointer to ADC1: one base register reaches both converters.
#define ADC2_OF_ADC1(adc1) ((ADC_TypeDef*)((uintptr_t)(adc1) + (ADC2_BASE - ADC1_BASE)))

#endif

// ---------------------------------------------------------------------------
// RCC bits

#define RCC_CR_HSION ((uint32_t)0x00000001)
// Ready bits such as this one, HSERDY and PLLRDY are set by the hardware after the matching enable
// bit. On the host nothing follows the enable unless a hook does it, so a loop without a timeout
// would wait forever.
#define RCC_CR_HSIRDY ((uint32_t)0x00000002)
// The host's reset value 0x83 has 0x80 in this field: 0x80 >> 3 is 16, the middle of 0 to 31.
#define RCC_CR_HSITRIM ((uint32_t)0x000000F8)
#define RCC_CR_HSICAL ((uint32_t)0x0000FF00)
#define RCC_CR_HSEON ((uint32_t)0x00010000)
#define RCC_CR_HSERDY ((uint32_t)0x00020000)
#define RCC_CR_HSEBYP ((uint32_t)0x00040000)
#define RCC_CR_CSSON ((uint32_t)0x00080000)
#define RCC_CR_PLLON ((uint32_t)0x01000000)
#define RCC_CR_PLLRDY ((uint32_t)0x02000000)

// SW asks for a clock source, and SWS reports the one in use, two bits higher: PLL is 2 here and 2
// << 2 = 8 there. After writing SW, wait for SWS. Flash wait states must be raised before a faster
// clock is selected.
#define RCC_CFGR_SW ((uint32_t)0x00000003)
#define RCC_CFGR_SW_HSI ((uint32_t)0x00000000)
#define RCC_CFGR_SW_HSE ((uint32_t)0x00000001)
#define RCC_CFGR_SW_PLL ((uint32_t)0x00000002)
#define RCC_CFGR_SWS ((uint32_t)0x0000000C)
#define RCC_CFGR_SWS_HSI ((uint32_t)0x00000000)
#define RCC_CFGR_SWS_HSE ((uint32_t)0x00000004)
#define RCC_CFGR_SWS_PLL ((uint32_t)0x00000008)
// The top bit of the field turns division on, so DIV1 is 0 and DIV2 starts at 0x80. There is no
// division by 32: the codes go from 16 straight to 64.
#define RCC_CFGR_HPRE ((uint32_t)0x000000F0)
#define RCC_CFGR_HPRE_DIV1 ((uint32_t)0x00000000)
#define RCC_CFGR_HPRE_DIV2 ((uint32_t)0x00000080)
#define RCC_CFGR_HPRE_DIV4 ((uint32_t)0x00000090)
#define RCC_CFGR_HPRE_DIV8 ((uint32_t)0x000000A0)
#define RCC_CFGR_HPRE_DIV16 ((uint32_t)0x000000B0)
#define RCC_CFGR_HPRE_DIV64 ((uint32_t)0x000000C0)
#define RCC_CFGR_HPRE_DIV128 ((uint32_t)0x000000D0)
#define RCC_CFGR_HPRE_DIV256 ((uint32_t)0x000000E0)
#define RCC_CFGR_HPRE_DIV512 ((uint32_t)0x000000F0)
// APB1 may run at 36 MHz at most, so a 72 MHz core needs at least DIV2 here. With a division other
// than 1 the timers on the bus get twice the bus clock, which matters when a timer period is
// worked out.
#define RCC_CFGR_PPRE1 ((uint32_t)0x00000700)
#define RCC_CFGR_PPRE1_DIV1 ((uint32_t)0x00000000)
#define RCC_CFGR_PPRE1_DIV2 ((uint32_t)0x00000400)
#define RCC_CFGR_PPRE1_DIV4 ((uint32_t)0x00000500)
#define RCC_CFGR_PPRE1_DIV8 ((uint32_t)0x00000600)
#define RCC_CFGR_PPRE1_DIV16 ((uint32_t)0x00000700)
// Same codes as PPRE1, three bits higher: DIV2 is 0x400 << 3 = 0x2000.
#define RCC_CFGR_PPRE2 ((uint32_t)0x00003800)
#define RCC_CFGR_PPRE2_DIV1 ((uint32_t)0x00000000)
#define RCC_CFGR_PPRE2_DIV2 ((uint32_t)0x00002000)
#define RCC_CFGR_PPRE2_DIV4 ((uint32_t)0x00002800)
#define RCC_CFGR_PPRE2_DIV8 ((uint32_t)0x00003000)
#define RCC_CFGR_PPRE2_DIV16 ((uint32_t)0x00003800)
// The converters take at most 14 MHz. From a 72 MHz APB2, DIV4 would give 18 MHz and DIV6 gives 12
// MHz.
#define RCC_CFGR_ADCPRE ((uint32_t)0x0000C000)
#define RCC_CFGR_ADCPRE_DIV2 ((uint32_t)0x00000000)
#define RCC_CFGR_ADCPRE_DIV4 ((uint32_t)0x00004000)
#define RCC_CFGR_ADCPRE_DIV6 ((uint32_t)0x00008000)
#define RCC_CFGR_ADCPRE_DIV8 ((uint32_t)0x0000C000)
#define RCC_CFGR_PLLSRC ((uint32_t)0x00010000)
#define RCC_CFGR_PLLXTPRE ((uint32_t)0x00020000)
// The code is the factor minus 2, shifted by 18: a factor of 9 is 7 << 18 = 0x1C0000. The factor
// and the source bits above can be changed only while the PLL is off.
#define RCC_CFGR_PLLMULL ((uint32_t)0x003C0000)
#define RCC_CFGR_PLLMULL2 ((uint32_t)0x00000000)
#define RCC_CFGR_PLLMULL4 ((uint32_t)0x00080000)
#define RCC_CFGR_PLLMULL8 ((uint32_t)0x00180000)
#define RCC_CFGR_PLLMULL9 ((uint32_t)0x001C0000)
#define RCC_CFGR_PLLMULL16 ((uint32_t)0x00380000)
#define RCC_CFGR_USBPRE ((uint32_t)0x00400000)
#define RCC_CFGR_MCO ((uint32_t)0x07000000)

#define RCC_AHBENR_DMA1EN ((uint32_t)0x00000001)
// Together with FLITFEN this makes the reset value 0x14. Add other bits with a read-modify-write,
// so that these two keep their state.
#define RCC_AHBENR_SRAMEN ((uint32_t)0x00000004)
#define RCC_AHBENR_FLITFEN ((uint32_t)0x00000010)
#define RCC_AHBENR_CRCEN ((uint32_t)0x00000040)

#define RCC_APB2ENR_AFIOEN ((uint32_t)0x00000001)
#define RCC_APB2ENR_IOPAEN ((uint32_t)0x00000004)
#define RCC_APB2ENR_IOPBEN ((uint32_t)0x00000008)
#define RCC_APB2ENR_IOPCEN ((uint32_t)0x00000010)
#define RCC_APB2ENR_IOPDEN ((uint32_t)0x00000020)
#define RCC_APB2ENR_ADC1EN ((uint32_t)0x00000200)
#define RCC_APB2ENR_ADC2EN ((uint32_t)0x00000400)
#define RCC_APB2ENR_TIM1EN ((uint32_t)0x00000800)
#define RCC_APB2ENR_SPI1EN ((uint32_t)0x00001000)
#define RCC_APB2ENR_USART1EN ((uint32_t)0x00004000)

#define RCC_APB1ENR_TIM2EN ((uint32_t)0x00000001)
#define RCC_APB1ENR_TIM3EN ((uint32_t)0x00000002)
#define RCC_APB1ENR_TIM4EN ((uint32_t)0x00000004)
#define RCC_APB1ENR_WWDGEN ((uint32_t)0x00000800)
#define RCC_APB1ENR_SPI2EN ((uint32_t)0x00004000)
#define RCC_APB1ENR_USART2EN ((uint32_t)0x00020000)
#define RCC_APB1ENR_USART3EN ((uint32_t)0x00040000)
#define RCC_APB1ENR_I2C1EN ((uint32_t)0x00200000)
#define RCC_APB1ENR_I2C2EN ((uint32_t)0x00400000)
#define RCC_APB1ENR_USBEN ((uint32_t)0x00800000)
#define RCC_APB1ENR_CAN1EN ((uint32_t)0x02000000)
#define RCC_APB1ENR_BKPEN ((uint32_t)0x08000000)
#define RCC_APB1ENR_PWREN ((uint32_t)0x10000000)

// ---------------------------------------------------------------------------
// FLASH interface bits

#define FLASH_ACR_LATENCY ((uint32_t)0x00000007)
#define FLASH_ACR_HLFCYA ((uint32_t)0x00000008)
// PRFTBE switches the prefetch buffer on and PRFTBS reports that it is on. Both are set in the
// host's reset value 0x30.
#define FLASH_ACR_PRFTBE ((uint32_t)0x00000010)
#define FLASH_ACR_PRFTBS ((uint32_t)0x00000020)

// ---------------------------------------------------------------------------
// GPIO bits: each pin has a 4-bit field MODE[1:0] CNF[1:0] in CRL (pins 0-7)
// or CRH (pins 8-15).

#define GPIO_CRL_MODE0 ((uint32_t)0x00000003)
// Masks for pin 0; shift them left by 4 for each further pin. The reset nibble 0x4 is MODE 0
// (input) with CNF 1 (floating).
#define GPIO_CRL_CNF0 ((uint32_t)0x0000000C)
#define GPIO_CRH_MODE8 ((uint32_t)0x00000003)
#define GPIO_CRH_CNF8 ((uint32_t)0x0000000C)

#define GPIO_ODR_ODR10 ((uint16_t)0x0400)
#define GPIO_ODR_ODR11 ((uint16_t)0x0800)

// ---------------------------------------------------------------------------
// AFIO bits

#define AFIO_MAPR_SPI1_REMAP ((uint32_t)0x00000001)
#define AFIO_MAPR_I2C1_REMAP ((uint32_t)0x00000002)
#define AFIO_MAPR_USART1_REMAP ((uint32_t)0x00000004)
#define AFIO_MAPR_USART2_REMAP ((uint32_t)0x00000008)
#define AFIO_MAPR_USART3_REMAP ((uint32_t)0x00000030)
// In this header's remap fields, suffixes _0 and _1 name the single bits, while the worded names
// are whole field values. Clear the full mask before setting a value, because OR-ing alone can
// leave a bit of the old choice.
#define AFIO_MAPR_USART3_REMAP_0 ((uint32_t)0x00000010)
#define AFIO_MAPR_USART3_REMAP_1 ((uint32_t)0x00000020)
#define AFIO_MAPR_USART3_REMAP_NOREMAP ((uint32_t)0x00000000)
#define AFIO_MAPR_USART3_REMAP_PARTIALREMAP ((uint32_t)0x00000010)
#define AFIO_MAPR_USART3_REMAP_FULLREMAP ((uint32_t)0x00000030)
#define AFIO_MAPR_TIM1_REMAP ((uint32_t)0x000000C0)
#define AFIO_MAPR_TIM1_REMAP_0 ((uint32_t)0x00000040)
#define AFIO_MAPR_TIM1_REMAP_1 ((uint32_t)0x00000080)
#define AFIO_MAPR_TIM1_REMAP_NOREMAP ((uint32_t)0x00000000)
#define AFIO_MAPR_TIM1_REMAP_PARTIALREMAP ((uint32_t)0x00000040)
#define AFIO_MAPR_TIM1_REMAP_FULLREMAP ((uint32_t)0x000000C0)
#define AFIO_MAPR_TIM2_REMAP ((uint32_t)0x00000300)
#define AFIO_MAPR_TIM3_REMAP ((uint32_t)0x00000C00)
#define AFIO_MAPR_TIM3_REMAP_0 ((uint32_t)0x00000400)
#define AFIO_MAPR_TIM3_REMAP_1 ((uint32_t)0x00000800)
#define AFIO_MAPR_TIM3_REMAP_NOREMAP ((uint32_t)0x00000000)
// Partial remap is field value 2 for TIM3, but value 1 for TIM1 (0x40) and USART3 (0x10), so the
// codes cannot be carried from one to another.
#define AFIO_MAPR_TIM3_REMAP_PARTIALREMAP ((uint32_t)0x00000800)
#define AFIO_MAPR_TIM3_REMAP_FULLREMAP ((uint32_t)0x00000C00)
#define AFIO_MAPR_TIM4_REMAP ((uint32_t)0x00001000)
#define AFIO_MAPR_CAN_REMAP ((uint32_t)0x00006000)
#define AFIO_MAPR_CAN_REMAP_0 ((uint32_t)0x00002000)
#define AFIO_MAPR_CAN_REMAP_1 ((uint32_t)0x00004000)
#define AFIO_MAPR_CAN_REMAP_REMAP1 ((uint32_t)0x00000000)
// The codes are 0, 2 and 3 for REMAP1 to REMAP3; value 1 has no name here.
#define AFIO_MAPR_CAN_REMAP_REMAP2 ((uint32_t)0x00004000)
#define AFIO_MAPR_CAN_REMAP_REMAP3 ((uint32_t)0x00006000)
#define AFIO_MAPR_PD01_REMAP ((uint32_t)0x00008000)
// On the device this field cannot be read back reliably. A read-modify-write of MAPR for another
// remap must therefore clear it and put the wanted setting in again. A host cell returns what was
// stored and will not show the mistake.
#define AFIO_MAPR_SWJ_CFG ((uint32_t)0x07000000)
#define AFIO_MAPR_SWJ_CFG_0 ((uint32_t)0x01000000)
#define AFIO_MAPR_SWJ_CFG_1 ((uint32_t)0x02000000)
#define AFIO_MAPR_SWJ_CFG_2 ((uint32_t)0x04000000)
#define AFIO_MAPR_SWJ_CFG_RESET ((uint32_t)0x00000000)
#define AFIO_MAPR_SWJ_CFG_NOJNTRST ((uint32_t)0x01000000)
// Frees the JTAG-only pins but keeps serial wire debug. SWJ_CFG_DISABLE gives up both, so a
// debugger can no longer attach while that setting is active.
#define AFIO_MAPR_SWJ_CFG_JTAGDISABLE ((uint32_t)0x02000000)
#define AFIO_MAPR_SWJ_CFG_DISABLE ((uint32_t)0x04000000)

// ---------------------------------------------------------------------------
// TIM bits

#define TIM_CR1_CEN ((uint16_t)0x0001)
#define TIM_CR1_UDIS ((uint16_t)0x0002)
#define TIM_CR1_URS ((uint16_t)0x0004)
#define TIM_CR1_OPM ((uint16_t)0x0008)
#define TIM_CR1_DIR ((uint16_t)0x0010)
// Zero counts in one direction, and the other three values count up and down. Change the mode
// while the counter is stopped.
#define TIM_CR1_CMS ((uint16_t)0x0060)
#define TIM_CR1_CMS_0 ((uint16_t)0x0020)
#define TIM_CR1_CMS_1 ((uint16_t)0x0040)
#define TIM_CR1_ARPE ((uint16_t)0x0080)
#define TIM_CR1_CKD ((uint16_t)0x0300)
#define TIM_CR1_CKD_0 ((uint16_t)0x0100)
#define TIM_CR1_CKD_1 ((uint16_t)0x0200)

#define TIM_CR2_CCPC ((uint16_t)0x0001)
#define TIM_CR2_CCUS ((uint16_t)0x0004)
#define TIM_CR2_CCDS ((uint16_t)0x0008)
#define TIM_CR2_MMS ((uint16_t)0x0070)
#define TIM_CR2_TI1S ((uint16_t)0x0080)
// The OIS bits give the output levels while MOE is clear, and so decide what a connected power
// stage sees after a break.
#define TIM_CR2_OIS1 ((uint16_t)0x0100)
#define TIM_CR2_OIS1N ((uint16_t)0x0200)
#define TIM_CR2_OIS2 ((uint16_t)0x0400)
#define TIM_CR2_OIS2N ((uint16_t)0x0800)
#define TIM_CR2_OIS3 ((uint16_t)0x1000)
#define TIM_CR2_OIS3N ((uint16_t)0x2000)
#define TIM_CR2_OIS4 ((uint16_t)0x4000)

#define TIM_SMCR_SMS ((uint16_t)0x0007)
#define TIM_SMCR_TS ((uint16_t)0x0070)
#define TIM_SMCR_MSM ((uint16_t)0x0080)
#define TIM_SMCR_ETF ((uint16_t)0x0F00)
#define TIM_SMCR_ETPS ((uint16_t)0x3000)
#define TIM_SMCR_ECE ((uint16_t)0x4000)
#define TIM_SMCR_ETP ((uint16_t)0x8000)

// The enable bits from UIE to BIE have the same positions as the flags in TIM_SR, so SR & DIER
// leaves the flags whose interrupt is enabled. UDE is a DMA request and has no flag at its
// position.
#define TIM_DIER_UIE ((uint16_t)0x0001)
#define TIM_DIER_CC1IE ((uint16_t)0x0002)
#define TIM_DIER_CC2IE ((uint16_t)0x0004)
#define TIM_DIER_CC3IE ((uint16_t)0x0008)
#define TIM_DIER_CC4IE ((uint16_t)0x0010)
#define TIM_DIER_COMIE ((uint16_t)0x0020)
#define TIM_DIER_TIE ((uint16_t)0x0040)
#define TIM_DIER_BIE ((uint16_t)0x0080)
#define TIM_DIER_UDE ((uint16_t)0x0100)

#define TIM_SR_UIF ((uint16_t)0x0001)
#define TIM_SR_CC1IF ((uint16_t)0x0002)
#define TIM_SR_CC2IF ((uint16_t)0x0004)
#define TIM_SR_CC3IF ((uint16_t)0x0008)
#define TIM_SR_CC4IF ((uint16_t)0x0010)
#define TIM_SR_COMIF ((uint16_t)0x0020)
#define TIM_SR_TIF ((uint16_t)0x0040)
#define TIM_SR_BIF ((uint16_t)0x0080)
// Each overcapture flag is its capture flag moved up by 8: CC1IF 0x0002 becomes 0x0200.
#define TIM_SR_CC1OF ((uint16_t)0x0200)
#define TIM_SR_CC2OF ((uint16_t)0x0400)
#define TIM_SR_CC3OF ((uint16_t)0x0800)
#define TIM_SR_CC4OF ((uint16_t)0x1000)

// Forces an update event, which loads the buffered PSC and other preloaded values at once. It also
// sets UIF unless URS is set, so clear the flag before enabling the update interrupt.
#define TIM_EGR_UG ((uint8_t)0x01)
#define TIM_EGR_CC1G ((uint8_t)0x02)
#define TIM_EGR_CC2G ((uint8_t)0x04)
#define TIM_EGR_CC3G ((uint8_t)0x08)
#define TIM_EGR_CC4G ((uint8_t)0x10)
#define TIM_EGR_COMG ((uint8_t)0x20)
#define TIM_EGR_TG ((uint8_t)0x40)
#define TIM_EGR_BG ((uint8_t)0x80)

#define TIM_CCMR1_CC1S ((uint16_t)0x0003)
#define TIM_CCMR1_OC1FE ((uint16_t)0x0004)
#define TIM_CCMR1_OC1PE ((uint16_t)0x0008)
// PWM mode 1 is 110 in this field, OC1M_2 | OC1M_1 = 0x60; PWM mode 2 sets all three bits, 0x70.
#define TIM_CCMR1_OC1M ((uint16_t)0x0070)
#define TIM_CCMR1_OC1M_0 ((uint16_t)0x0010)
#define TIM_CCMR1_OC1M_1 ((uint16_t)0x0020)
#define TIM_CCMR1_OC1M_2 ((uint16_t)0x0040)
#define TIM_CCMR1_OC1CE ((uint16_t)0x0080)
// The high byte repeats the low byte's layout for the second channel: OC2M is OC1M << 8. CCMR2
// does the same for channels 3 and 4.
#define TIM_CCMR1_CC2S ((uint16_t)0x0300)
#define TIM_CCMR1_OC2FE ((uint16_t)0x0400)
#define TIM_CCMR1_OC2PE ((uint16_t)0x0800)
#define TIM_CCMR1_OC2M ((uint16_t)0x7000)
#define TIM_CCMR1_OC2M_0 ((uint16_t)0x1000)
#define TIM_CCMR1_OC2M_1 ((uint16_t)0x2000)
#define TIM_CCMR1_OC2M_2 ((uint16_t)0x4000)
#define TIM_CCMR1_OC2CE ((uint16_t)0x8000)

#define TIM_CCMR2_CC3S ((uint16_t)0x0003)
#define TIM_CCMR2_OC3FE ((uint16_t)0x0004)
#define TIM_CCMR2_OC3PE ((uint16_t)0x0008)
#define TIM_CCMR2_OC3M ((uint16_t)0x0070)
#define TIM_CCMR2_OC3M_0 ((uint16_t)0x0010)
#define TIM_CCMR2_OC3M_1 ((uint16_t)0x0020)
#define TIM_CCMR2_OC3M_2 ((uint16_t)0x0040)
#define TIM_CCMR2_OC3CE ((uint16_t)0x0080)
#define TIM_CCMR2_CC4S ((uint16_t)0x0300)
#define TIM_CCMR2_OC4FE ((uint16_t)0x0400)
#define TIM_CCMR2_OC4PE ((uint16_t)0x0800)
#define TIM_CCMR2_OC4M ((uint16_t)0x7000)
#define TIM_CCMR2_OC4M_0 ((uint16_t)0x1000)
#define TIM_CCMR2_OC4M_1 ((uint16_t)0x2000)
#define TIM_CCMR2_OC4M_2 ((uint16_t)0x4000)
#define TIM_CCMR2_OC4CE ((uint16_t)0x8000)

// Four bits a channel, so channel n starts at bit 4 * (n - 1): CC3E is 1 << 8. Channel 4 has no
// complementary output and so no NE or NP bits.
#define TIM_CCER_CC1E ((uint16_t)0x0001)
#define TIM_CCER_CC1P ((uint16_t)0x0002)
#define TIM_CCER_CC1NE ((uint16_t)0x0004)
#define TIM_CCER_CC1NP ((uint16_t)0x0008)
#define TIM_CCER_CC2E ((uint16_t)0x0010)
#define TIM_CCER_CC2P ((uint16_t)0x0020)
#define TIM_CCER_CC2NE ((uint16_t)0x0040)
#define TIM_CCER_CC2NP ((uint16_t)0x0080)
#define TIM_CCER_CC3E ((uint16_t)0x0100)
#define TIM_CCER_CC3P ((uint16_t)0x0200)
#define TIM_CCER_CC3NE ((uint16_t)0x0400)
#define TIM_CCER_CC3NP ((uint16_t)0x0800)
#define TIM_CCER_CC4E ((uint16_t)0x1000)
#define TIM_CCER_CC4P ((uint16_t)0x2000)

// Up to 0x7F the dead time is this many timer clock steps; above that the coding becomes coarser.
// With an undivided 72 MHz clock, 72 gives 1 microsecond.
#define TIM_BDTR_DTG ((uint16_t)0x00FF)
// Once a lock level is written, the device refuses changes to the protected bits until the next
// reset. Write the dead time, break and lock settings together. A host cell can still be
// rewritten.
#define TIM_BDTR_LOCK ((uint16_t)0x0300)
#define TIM_BDTR_OSSI ((uint16_t)0x0400)
#define TIM_BDTR_OSSR ((uint16_t)0x0800)
#define TIM_BDTR_BKE ((uint16_t)0x1000)
#define TIM_BDTR_BKP ((uint16_t)0x2000)
#define TIM_BDTR_AOE ((uint16_t)0x4000)
// Without this bit the TIM1 outputs stay off even when their CCER bits are set. A break clears it
// in hardware; with AOE clear, software has to set it again.
#define TIM_BDTR_MOE ((uint16_t)0x8000)

// ---------------------------------------------------------------------------
// ADC bits

#define ADC_SR_AWD ((uint8_t)0x01)
// The narrow cast does not narrow a complement: the value is promoted to int first, so ~ADC_SR_EOC
// written to the 32-bit register is 0xFFFFFFFD.
#define ADC_SR_EOC ((uint8_t)0x02)
#define ADC_SR_JEOC ((uint8_t)0x04)
#define ADC_SR_JSTRT ((uint8_t)0x08)
#define ADC_SR_STRT ((uint8_t)0x10)

#define ADC_CR1_AWDCH ((uint32_t)0x0000001F)
#define ADC_CR1_EOCIE ((uint32_t)0x00000020)
#define ADC_CR1_AWDIE ((uint32_t)0x00000040)
#define ADC_CR1_JEOCIE ((uint32_t)0x00000080)
#define ADC_CR1_SCAN ((uint32_t)0x00000100)
#define ADC_CR1_AWDSGL ((uint32_t)0x00000200)
#define ADC_CR1_JAUTO ((uint32_t)0x00000400)
#define ADC_CR1_DISCEN ((uint32_t)0x00000800)
#define ADC_CR1_JDISCEN ((uint32_t)0x00001000)
#define ADC_CR1_DISCNUM ((uint32_t)0x0000E000)
#define ADC_CR1_DUALMOD ((uint32_t)0x000F0000)
#define ADC_CR1_JAWDEN ((uint32_t)0x00400000)
#define ADC_CR1_AWDEN ((uint32_t)0x00800000)

// The first write of 1 powers the converter up. Writing 1 again with no other bit of CR2 changed
// starts a conversion, so repeated writes are not harmless.
#define ADC_CR2_ADON ((uint32_t)0x00000001)
#define ADC_CR2_CONT ((uint32_t)0x00000002)
// Calibration starts when CAL is written and ends when the hardware clears it; RSTCAL works alike
// and comes first. On the host a hook must clear both, or a loop waiting for them does not end.
#define ADC_CR2_CAL ((uint32_t)0x00000004)
#define ADC_CR2_RSTCAL ((uint32_t)0x00000008)
#define ADC_CR2_DMA ((uint32_t)0x00000100)
#define ADC_CR2_ALIGN ((uint32_t)0x00000800)
#define ADC_CR2_JEXTSEL ((uint32_t)0x00007000)
#define ADC_CR2_JEXTTRIG ((uint32_t)0x00008000)
#define ADC_CR2_EXTSEL ((uint32_t)0x000E0000)
#define ADC_CR2_EXTSEL_0 ((uint32_t)0x00020000)
#define ADC_CR2_EXTSEL_1 ((uint32_t)0x00040000)
#define ADC_CR2_EXTSEL_2 ((uint32_t)0x00080000)
// Needed for a software start as well: SWSTART is one of the trigger sources, chosen by setting
// all three EXTSEL bits.
#define ADC_CR2_EXTTRIG ((uint32_t)0x00100000)
#define ADC_CR2_JSWSTART ((uint32_t)0x00200000)
#define ADC_CR2_SWSTART ((uint32_t)0x00400000)
#define ADC_CR2_TSVREFE ((uint32_t)0x00800000)

// Holds the number of conversions minus one: a sequence of ten is 9 << 20 = 0x900000.
#define ADC_SQR1_L ((uint32_t)0x00F00000)
// Five bits a conversion: the nth of the first six starts at bit 5 * (n - 1) of SQR3.
#define ADC_SQR3_SQ1 ((uint32_t)0x0000001F)
#define ADC_DR_DATA ((uint32_t)0x0000FFFF)

// ---------------------------------------------------------------------------
// USART bits

#define USART_SR_PE ((uint16_t)0x0001)
#define USART_SR_FE ((uint16_t)0x0002)
#define USART_SR_NE ((uint16_t)0x0004)
#define USART_SR_ORE ((uint16_t)0x0008)
#define USART_SR_IDLE ((uint16_t)0x0010)
#define USART_SR_RXNE ((uint16_t)0x0020)
// TC means that the last bit has left the pin, and TXE only that DR can take another byte. Wait
// for TC before switching the transmitter off. Both are set in the host's reset value 0x00C0.
#define USART_SR_TC ((uint16_t)0x0040)
#define USART_SR_TXE ((uint16_t)0x0080)
#define USART_SR_LBD ((uint16_t)0x0100)
#define USART_SR_CTS ((uint16_t)0x0200)

#define USART_DR_DR ((uint16_t)0x01FF)

// Fraction and mantissa together are the peripheral clock divided by the baud rate: 72 MHz /
// 115200 = 625 = 0x271, which is mantissa 39 and fraction 1 (39 * 16 + 1).
#define USART_BRR_DIV_Fraction ((uint16_t)0x000F)
#define USART_BRR_DIV_Mantissa ((uint16_t)0xFFF0)

#define USART_CR1_SBK ((uint16_t)0x0001)
#define USART_CR1_RWU ((uint16_t)0x0002)
#define USART_CR1_RE ((uint16_t)0x0004)
#define USART_CR1_TE ((uint16_t)0x0008)
// IDLEIE, RXNEIE, TCIE and TXEIE have the positions of their flags in USART_SR. PEIE does not: it
// is 0x0100 while PE is 0x0001.
#define USART_CR1_IDLEIE ((uint16_t)0x0010)
#define USART_CR1_RXNEIE ((uint16_t)0x0020)
#define USART_CR1_TCIE ((uint16_t)0x0040)
#define USART_CR1_TXEIE ((uint16_t)0x0080)
#define USART_CR1_PEIE ((uint16_t)0x0100)
#define USART_CR1_PS ((uint16_t)0x0200)
// The parity bit takes the place of the top data bit, so eight data bits with parity also need M
// set.
#define USART_CR1_PCE ((uint16_t)0x0400)
#define USART_CR1_WAKE ((uint16_t)0x0800)
#define USART_CR1_M ((uint16_t)0x1000)
#define USART_CR1_UE ((uint16_t)0x2000)

#define USART_CR2_ADD ((uint16_t)0x000F)
#define USART_CR2_LBDL ((uint16_t)0x0020)
#define USART_CR2_LBDIE ((uint16_t)0x0040)
#define USART_CR2_LBCL ((uint16_t)0x0100)
#define USART_CR2_CPHA ((uint16_t)0x0200)
#define USART_CR2_CPOL ((uint16_t)0x0400)
#define USART_CR2_CLKEN ((uint16_t)0x0800)
#define USART_CR2_STOP ((uint16_t)0x3000)
#define USART_CR2_LINEN ((uint16_t)0x4000)

#define USART_CR3_EIE ((uint16_t)0x0001)
#define USART_CR3_IREN ((uint16_t)0x0002)
#define USART_CR3_IRLP ((uint16_t)0x0004)
#define USART_CR3_HDSEL ((uint16_t)0x0008)
#define USART_CR3_NACK ((uint16_t)0x0010)
#define USART_CR3_SCEN ((uint16_t)0x0020)
#define USART_CR3_DMAR ((uint16_t)0x0040)
#define USART_CR3_DMAT ((uint16_t)0x0080)
#define USART_CR3_RTSE ((uint16_t)0x0100)
#define USART_CR3_CTSE ((uint16_t)0x0200)
#define USART_CR3_CTSIE ((uint16_t)0x0400)

// ---------------------------------------------------------------------------
// bxCAN bits

#define CAN_MCR_INRQ ((uint32_t)0x00000001)
// Set after reset, as in the host's value 0x00010002. Clear it and set INRQ, then wait for INAK in
// CAN_MSR before touching the bit timing.
#define CAN_MCR_SLEEP ((uint32_t)0x00000002)
#define CAN_MCR_TXFP ((uint32_t)0x00000004)
#define CAN_MCR_RFLM ((uint32_t)0x00000008)
#define CAN_MCR_NART ((uint32_t)0x00000010)
#define CAN_MCR_AWUM ((uint32_t)0x00000020)
#define CAN_MCR_ABOM ((uint32_t)0x00000040)
#define CAN_MCR_TTCM ((uint32_t)0x00000080)
#define CAN_MCR_RESET ((uint32_t)0x00008000)
#define CAN_MCR_DBF ((uint32_t)0x00010000)

#define CAN_MSR_INAK ((uint32_t)0x00000001)
#define CAN_MSR_SLAK ((uint32_t)0x00000002)
#define CAN_MSR_ERRI ((uint32_t)0x00000004)
#define CAN_MSR_WKUI ((uint32_t)0x00000008)
#define CAN_MSR_SLAKI ((uint32_t)0x00000010)
#define CAN_MSR_TXM ((uint32_t)0x00000100)
#define CAN_MSR_RXM ((uint32_t)0x00000200)
#define CAN_MSR_SAMP ((uint32_t)0x00000400)
#define CAN_MSR_RX ((uint32_t)0x00000800)

// Eight bits a mailbox: RQCP1 is RQCP0 << 8. These flags clear when 1 is written, so use a plain
// write; |= would also clear the completed flags of other mailboxes.
#define CAN_TSR_RQCP0 ((uint32_t)0x00000001)
#define CAN_TSR_TXOK0 ((uint32_t)0x00000002)
#define CAN_TSR_ALST0 ((uint32_t)0x00000004)
#define CAN_TSR_TERR0 ((uint32_t)0x00000008)
#define CAN_TSR_ABRQ0 ((uint32_t)0x00000080)
#define CAN_TSR_RQCP1 ((uint32_t)0x00000100)
#define CAN_TSR_TXOK1 ((uint32_t)0x00000200)
#define CAN_TSR_ALST1 ((uint32_t)0x00000400)
#define CAN_TSR_TERR1 ((uint32_t)0x00000800)
#define CAN_TSR_ABRQ1 ((uint32_t)0x00008000)
#define CAN_TSR_RQCP2 ((uint32_t)0x00010000)
#define CAN_TSR_TXOK2 ((uint32_t)0x00020000)
#define CAN_TSR_ALST2 ((uint32_t)0x00040000)
#define CAN_TSR_TERR2 ((uint32_t)0x00080000)
#define CAN_TSR_ABRQ2 ((uint32_t)0x00800000)
#define CAN_TSR_CODE ((uint32_t)0x03000000)
// The sum of TME0 to TME2, all set in the host's reset value. Testing against this mask tells
// whether at least one mailbox is free.
#define CAN_TSR_TME ((uint32_t)0x1C000000)
#define CAN_TSR_TME0 ((uint32_t)0x04000000)
#define CAN_TSR_TME1 ((uint32_t)0x08000000)
#define CAN_TSR_TME2 ((uint32_t)0x10000000)
#define CAN_TSR_LOW ((uint32_t)0xE0000000)
#define CAN_TSR_LOW0 ((uint32_t)0x20000000)
#define CAN_TSR_LOW1 ((uint32_t)0x40000000)
#define CAN_TSR_LOW2 ((uint32_t)0x80000000)

#define CAN_RF0R_FMP0 ((uint8_t)0x03)
#define CAN_RF0R_FULL0 ((uint8_t)0x08)
#define CAN_RF0R_FOVR0 ((uint8_t)0x10)
// Releases the frame just read. Write it alone: FULL0 and FOVR0 clear when 1 is written, so |=
// would wipe an overrun that has not been noticed yet.
#define CAN_RF0R_RFOM0 ((uint8_t)0x20)

#define CAN_RF1R_FMP1 ((uint8_t)0x03)
#define CAN_RF1R_FULL1 ((uint8_t)0x08)
#define CAN_RF1R_FOVR1 ((uint8_t)0x10)
#define CAN_RF1R_RFOM1 ((uint8_t)0x20)

#define CAN_IER_TMEIE ((uint32_t)0x00000001)
#define CAN_IER_FMPIE0 ((uint32_t)0x00000002)
#define CAN_IER_FFIE0 ((uint32_t)0x00000004)
#define CAN_IER_FOVIE0 ((uint32_t)0x00000008)
#define CAN_IER_FMPIE1 ((uint32_t)0x00000010)
#define CAN_IER_FFIE1 ((uint32_t)0x00000020)
#define CAN_IER_FOVIE1 ((uint32_t)0x00000040)
#define CAN_IER_EWGIE ((uint32_t)0x00000100)
#define CAN_IER_EPVIE ((uint32_t)0x00000200)
#define CAN_IER_BOFIE ((uint32_t)0x00000400)
#define CAN_IER_LECIE ((uint32_t)0x00000800)
// Master switch for the error sources EWGIE, EPVIE, BOFIE and LECIE; without it they raise no
// interrupt.
#define CAN_IER_ERRIE ((uint32_t)0x00008000)
#define CAN_IER_WKUIE ((uint32_t)0x00010000)
#define CAN_IER_SLKIE ((uint32_t)0x00020000)

#define CAN_ESR_EWGF ((uint32_t)0x00000001)
#define CAN_ESR_EPVF ((uint32_t)0x00000002)
#define CAN_ESR_BOFF ((uint32_t)0x00000004)
#define CAN_ESR_LEC ((uint32_t)0x00000070)
#define CAN_ESR_TEC ((uint32_t)0x00FF0000)
#define CAN_ESR_REC ((uint32_t)0xFF000000)

// The timing fields hold their value minus one. The reset value 0x01230000 has TS1 = 3 and TS2 =
// 2, so a bit lasts 1 + 4 + 3 = 8 quanta, with prescaler 1. The register can be written only in
// initialisation mode.
#define CAN_BTR_BRP ((uint32_t)0x000003FF)
#define CAN_BTR_TS1 ((uint32_t)0x000F0000)
#define CAN_BTR_TS2 ((uint32_t)0x00700000)
#define CAN_BTR_SJW ((uint32_t)0x03000000)
#define CAN_BTR_LBKM ((uint32_t)0x40000000)
#define CAN_BTR_SILM ((uint32_t)0x80000000)

#define CAN_TI0R_TXRQ ((uint32_t)0x00000001)
#define CAN_TI0R_RTR ((uint32_t)0x00000002)
#define CAN_TI0R_IDE ((uint32_t)0x00000004)
// An extended identifier spans both fields and is written as id << 3 with IDE set. A standard one
// uses STID alone, as id << 21: 0x123 becomes 0x24600000.
#define CAN_TI0R_EXID ((uint32_t)0x001FFFF8)
#define CAN_TI0R_STID ((uint32_t)0xFFE00000)
#define CAN_TI1R_TXRQ CAN_TI0R_TXRQ
#define CAN_TI2R_TXRQ CAN_TI0R_TXRQ

#define CAN_TDT0R_DLC ((uint32_t)0x0000000F)
#define CAN_TDT0R_TGT ((uint32_t)0x00000100)
#define CAN_TDT0R_TIME ((uint32_t)0xFFFF0000)

#define CAN_RI0R_RTR ((uint32_t)0x00000002)
#define CAN_RI0R_IDE ((uint32_t)0x00000004)
#define CAN_RI0R_EXID ((uint32_t)0x001FFFF8)
#define CAN_RI0R_STID ((uint32_t)0xFFE00000)

// Four bits can hold up to 15, but a classic CAN frame has at most 8 data bytes, so limit the
// value before using it as a length.
#define CAN_RDT0R_DLC ((uint32_t)0x0000000F)
#define CAN_RDT0R_FMI ((uint32_t)0x0000FF00)
#define CAN_RDT0R_TIME ((uint32_t)0xFFFF0000)

// Set in the host's reset value. Reception stays off while it is set, so clear it once the banks
// are written, keeping the other bits of FMR.
#define CAN_FMR_FINIT ((uint8_t)0x01)
