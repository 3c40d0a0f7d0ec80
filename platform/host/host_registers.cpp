// The in-memory peripherals of the host build and their reset values.
#include <cstring>

#include "core_cm3.h"
#include "stm32f10x.h"

namespace host_device {

RCC_TypeDef rcc;
FLASH_TypeDef flash;
GPIO_TypeDef gpioa;
GPIO_TypeDef gpiob;
AFIO_TypeDef afio;
TIM_TypeDef tim1;
TIM_TypeDef tim3;
ADC_TypeDef adc1;
ADC_TypeDef adc2;
USART_TypeDef usart1;
CAN_TypeDef can1;
DBGMCU_TypeDef dbgmcu;
IWDG_TypeDef iwdg;
NVIC_Type nvic;
SCB_Type scb;
SysTick_Type systick;

namespace {

template <typename Peripheral>
void clear(Peripheral& peripheral) {
  std::memset(static_cast<void*>(&peripheral), 0, sizeof peripheral);
}

// Registers whose reset value is not zero (reference manual values).
void load_reset_values() {
  rcc.CR.set_raw(0x00000083);      // HSI on and ready, trim at mid-range
  rcc.AHBENR.set_raw(0x00000014);  // SRAM and flash interface clocked
  rcc.CSR.set_raw(0x0C000000);     // pin and power-on reset flags
  flash.ACR.set_raw(0x00000030);   // prefetch buffer enabled and on, no wait state
  for (GPIO_TypeDef* port : {&gpioa, &gpiob}) {
    port->CRL.set_raw(0x44444444);  // every pin a floating input
    port->CRH.set_raw(0x44444444);
  }
  usart1.SR.set_raw(0x00C0);     // transmit register empty, transmission complete
  can1.MCR.set_raw(0x00010002);  // sleep mode, frozen in debug
  can1.MSR.set_raw(0x00000C02);  // sleep acknowledged, recessive bus sampled
  can1.TSR.set_raw(0x1C000000);  // all three transmit mailboxes empty
  can1.BTR.set_raw(0x01230000);
  iwdg.RLR.set_raw(0x00000FFF);   // reload at its largest
  can1.FMR.set_raw(0x2A1C0E01);   // filters in initialisation mode
  scb.CPUID.set_raw(0x411FC231);  // Cortex-M3 r1p1
  scb.AIRCR.set_raw(0xFA050000);  // key status as read back
}

void reset_memory() {
  clear(rcc);
  clear(flash);
  clear(gpioa);
  clear(gpiob);
  clear(afio);
  clear(tim1);
  clear(tim3);
  clear(adc1);
  clear(adc2);
  clear(usart1);
  clear(can1);
  clear(dbgmcu);
  clear(iwdg);
  clear(nvic);
  clear(scb);
  clear(systick);
  load_reset_values();
}

// The peripherals start in their reset state, as after power-on.
const bool registers_at_reset = (reset_memory(), true);

}  // namespace

void reset_registers() {
  clear_hooks();
  reset_memory();
}

}  // namespace host_device
