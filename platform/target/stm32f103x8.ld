/* Memory layout of the STM32F103x8 (64 KB flash, 20 KB RAM): vector table at the
   start of flash, code and constants, initial values of .data; in RAM .data,
   .bss and the 1024-byte stack at the end of the used area. No heap: nothing
   provides _sbrk, so code that would need malloc does not link. */

ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
  RAM   (xrw) : ORIGIN = 0x20000000, LENGTH = 20K
}

_stack_size = 1024;

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } > FLASH

  /* The interrupt handlers' code first, each piece from a flash line (8 bytes)
     on: the interrupt chain's unit (the only code in plain .text: the rest of
     the firmware and the drivers have a section per function), its cold paths
     and the regulators' out-of-line templates, the three functions outside it
     that the chain calls (conversion result, watchdog feed), the CAN receive
     handler with its driver call, SysTick; all other code after them. A change
     to other code so moves no handler's code against the flash lines. */
  .text :
  {
    . = ALIGN(4);
    _shandler_text = .;
    *(.text)
    . = ALIGN(8);
    *(.text.unlikely .text.unlikely.*)
    *(.text._ZN14regulator_math*)
    . = ALIGN(8);
    *(.text._Z22ADC_GetConversionValueP11ADC_TypeDef)
    . = ALIGN(8);
    *(.text._Z13feed_watchdogv)
    . = ALIGN(8);
    *(.text._Z18IWDG_ReloadCounterv)
    . = ALIGN(8);
    *(.text.USB_LP_CAN1_RX0_IRQHandler)
    *(.text._Z11CAN_ReceiveP11CAN_TypeDefhP8CanRxMsg)
    . = ALIGN(8);
    *(.text.SysTick_Handler)
    _ehandler_text = .;
    *(.text*)
    *(.glue_7)
    *(.glue_7t)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
    _etext = .;
  } > FLASH

  .rodata :
  {
    . = ALIGN(4);
    *(.rodata)
    *(.rodata*)
    . = ALIGN(4);
  } > FLASH

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
  .ARM :
  {
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
  } > FLASH

  /* Static constructors, run by Reset_Handler in this order. */
  .init_array :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.preinit_array*))
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    __init_array_end = .;
  } > FLASH

  .fini_array :
  {
    . = ALIGN(4);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
  } > FLASH

  _sidata = LOADADDR(.data);

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data)
    *(.data*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } > RAM

  /* The stack grows down from _estack; 8-byte aligned as the call standard asks. */
  .stack (NOLOAD) :
  {
    . = ALIGN(8);
    _sstack = .;
    . = . + _stack_size;
    . = ALIGN(8);
    _estack = .;
  } > RAM

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
