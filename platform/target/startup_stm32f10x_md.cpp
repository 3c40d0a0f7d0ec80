// Start-up code of the STM32F103 medium-density line: the vector table at the
// start of flash and the reset handler that brings the C++ run time up.
//
// Reset order: the clock tree is set up first (SystemInit runs on the stack
// alone, before any variable has its value), then .data is copied from flash,
// .bss is zeroed, the static constructors run, and main is called.
#include <cstdint>

using Handler = void (*)(void);

// Symbols of the linker script.
extern "C" {
extern uint32_t _estack;  // top of the 1024-byte stack
extern uint32_t _sidata;  // load address of .data in flash
extern uint32_t _sdata;
extern uint32_t _edata;
extern uint32_t _sbss;
extern uint32_t _ebss;
extern Handler __init_array_start[];
extern Handler __init_array_end[];
}

extern "C" void SystemInit(void);
int main(void);

extern "C" {

void Reset_Handler(void);

// Safe state of the application's outputs, called first by Default_Handler. It
// must use no stack: the fault that led here may have been a stack fault. The
// application defines it; without one nothing is done.
void Fault_OutputsInactive(void) __attribute__((weak));
void Fault_OutputsInactive(void) {}

// Every vector without a handler of its own ends here and spins for ever, after
// the outputs' safe state. Naked: no frame, nothing pushed on a stack that may
// be the fault's cause.
__attribute__((naked)) void Default_Handler(void) {
  __asm volatile(
      "  bl Fault_OutputsInactive\n"
      "1: b 1b\n");
}

#define KELVARA_WEAK_HANDLER(name) void name(void) __attribute__((weak, nothrow, alias("Default_Handler")))

KELVARA_WEAK_HANDLER(NMI_Handler);
KELVARA_WEAK_HANDLER(HardFault_Handler);
KELVARA_WEAK_HANDLER(MemManage_Handler);
KELVARA_WEAK_HANDLER(BusFault_Handler);
KELVARA_WEAK_HANDLER(UsageFault_Handler);
KELVARA_WEAK_HANDLER(SVC_Handler);
KELVARA_WEAK_HANDLER(DebugMon_Handler);
KELVARA_WEAK_HANDLER(PendSV_Handler);
KELVARA_WEAK_HANDLER(SysTick_Handler);

KELVARA_WEAK_HANDLER(WWDG_IRQHandler);
KELVARA_WEAK_HANDLER(PVD_IRQHandler);
KELVARA_WEAK_HANDLER(TAMPER_IRQHandler);
KELVARA_WEAK_HANDLER(RTC_IRQHandler);
KELVARA_WEAK_HANDLER(FLASH_IRQHandler);
KELVARA_WEAK_HANDLER(RCC_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI0_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI1_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI2_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI3_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI4_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel1_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel2_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel3_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel4_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel5_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel6_IRQHandler);
KELVARA_WEAK_HANDLER(DMA1_Channel7_IRQHandler);
KELVARA_WEAK_HANDLER(ADC1_2_IRQHandler);
KELVARA_WEAK_HANDLER(USB_HP_CAN1_TX_IRQHandler);
KELVARA_WEAK_HANDLER(USB_LP_CAN1_RX0_IRQHandler);
KELVARA_WEAK_HANDLER(CAN1_RX1_IRQHandler);
KELVARA_WEAK_HANDLER(CAN1_SCE_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI9_5_IRQHandler);
KELVARA_WEAK_HANDLER(TIM1_BRK_IRQHandler);
KELVARA_WEAK_HANDLER(TIM1_UP_IRQHandler);
KELVARA_WEAK_HANDLER(TIM1_TRG_COM_IRQHandler);
KELVARA_WEAK_HANDLER(TIM1_CC_IRQHandler);
KELVARA_WEAK_HANDLER(TIM2_IRQHandler);
KELVARA_WEAK_HANDLER(TIM3_IRQHandler);
KELVARA_WEAK_HANDLER(TIM4_IRQHandler);
KELVARA_WEAK_HANDLER(I2C1_EV_IRQHandler);
KELVARA_WEAK_HANDLER(I2C1_ER_IRQHandler);
KELVARA_WEAK_HANDLER(I2C2_EV_IRQHandler);
KELVARA_WEAK_HANDLER(I2C2_ER_IRQHandler);
KELVARA_WEAK_HANDLER(SPI1_IRQHandler);
KELVARA_WEAK_HANDLER(SPI2_IRQHandler);
KELVARA_WEAK_HANDLER(USART1_IRQHandler);
KELVARA_WEAK_HANDLER(USART2_IRQHandler);
KELVARA_WEAK_HANDLER(USART3_IRQHandler);
KELVARA_WEAK_HANDLER(EXTI15_10_IRQHandler);
KELVARA_WEAK_HANDLER(RTCAlarm_IRQHandler);
KELVARA_WEAK_HANDLER(USBWakeUp_IRQHandler);

#undef KELVARA_WEAK_HANDLER

}  // extern "C"

namespace {

constexpr unsigned kCoreExceptionCount = 15;    // vectors 1..15
constexpr unsigned kDeviceInterruptCount = 43;  // vectors 16..58

// Layout the core reads at reset: initial stack pointer, then the vectors.
struct VectorTable {
  uint32_t* initial_stack_pointer;
  Handler core_exceptions[kCoreExceptionCount];
  Handler device_interrupts[kDeviceInterruptCount];
};

static_assert(sizeof(VectorTable) == 4 * (1 + kCoreExceptionCount + kDeviceInterruptCount), "vector table layout");

}  // namespace

// Placed at 0x08000000 by the linker script; kept although nothing refers to it.
extern "C" __attribute__((section(".isr_vector"), used)) const VectorTable g_pfnVectors = {
    &_estack,
    {
        Reset_Handler,
        NMI_Handler,
        HardFault_Handler,
        MemManage_Handler,
        BusFault_Handler,
        UsageFault_Handler,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        SVC_Handler,
        DebugMon_Handler,
        nullptr,
        PendSV_Handler,
        SysTick_Handler,
    },
    {
        WWDG_IRQHandler,             // 0
        PVD_IRQHandler,              // 1
        TAMPER_IRQHandler,           // 2
        RTC_IRQHandler,              // 3
        FLASH_IRQHandler,            // 4
        RCC_IRQHandler,              // 5
        EXTI0_IRQHandler,            // 6
        EXTI1_IRQHandler,            // 7
        EXTI2_IRQHandler,            // 8
        EXTI3_IRQHandler,            // 9
        EXTI4_IRQHandler,            // 10
        DMA1_Channel1_IRQHandler,    // 11
        DMA1_Channel2_IRQHandler,    // 12
        DMA1_Channel3_IRQHandler,    // 13
        DMA1_Channel4_IRQHandler,    // 14
        DMA1_Channel5_IRQHandler,    // 15
        DMA1_Channel6_IRQHandler,    // 16
        DMA1_Channel7_IRQHandler,    // 17
        ADC1_2_IRQHandler,           // 18
        USB_HP_CAN1_TX_IRQHandler,   // 19
        USB_LP_CAN1_RX0_IRQHandler,  // 20
        CAN1_RX1_IRQHandler,         // 21
        CAN1_SCE_IRQHandler,         // 22
        EXTI9_5_IRQHandler,          // 23
        TIM1_BRK_IRQHandler,         // 24
        TIM1_UP_IRQHandler,          // 25
        TIM1_TRG_COM_IRQHandler,     // 26
        TIM1_CC_IRQHandler,          // 27
        TIM2_IRQHandler,             // 28
        TIM3_IRQHandler,             // 29
        TIM4_IRQHandler,             // 30
        I2C1_EV_IRQHandler,          // 31
        I2C1_ER_IRQHandler,          // 32
        I2C2_EV_IRQHandler,          // 33
        I2C2_ER_IRQHandler,          // 34
        SPI1_IRQHandler,             // 35
        SPI2_IRQHandler,             // 36
        USART1_IRQHandler,           // 37
        USART2_IRQHandler,           // 38
        USART3_IRQHandler,           // 39
        EXTI15_10_IRQHandler,        // 40
        RTCAlarm_IRQHandler,         // 41
        USBWakeUp_IRQHandler,        // 42
    },
};

extern "C" void Reset_Handler(void) {
  SystemInit();

  // Word copies through volatile pointers: nothing may turn them into library
  // calls or reorder them around the section bounds.
  const volatile uint32_t* source = &_sidata;
  for (volatile uint32_t* word = &_sdata; word < &_edata; ++word) *word = *source++;
  for (volatile uint32_t* word = &_sbss; word < &_ebss; ++word) *word = 0;

  for (Handler* constructor = __init_array_start; constructor < __init_array_end; ++constructor) {
    (*constructor)();
  }

  main();
  // main never returns; should it ever, the core spins here.
  for (;;) {
  }
}
