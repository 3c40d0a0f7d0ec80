@ Timing probes: short instruction sequences whose cycle counts follow from the
@ Cortex-M3 timings by hand (the host test states them). Each probe is aligned to
@ a 64-bit flash line so that fetch timing does not depend on where it lands.
@ The caller has enabled DWT_CYCCNT.
  .syntax unified
  .thumb

  .equ DWT_CYCCNT, 0xE0001004
  .equ SYST_CVR, 0xE000E018
  .equ NVIC_ISPR0, 0xE000E200
  .equ TIM3_BASE, 0x40000400

@ void time_sequence(uint32_t out[4]): DWT_CYCCNT and SysTick VAL read before and
@ after a fixed sequence, all in one block: out = {CYCCNT, VAL, VAL, CYCCNT}.
  .global time_sequence
  .type time_sequence, %function
  .balign 8
time_sequence:
  push {r4-r7, lr}
  ldr r2, =DWT_CYCCNT
  ldr r3, =SYST_CVR
  mov r7, r0
  movs r1, #3
  nop
  ldr r4, [r2]            @ CYCCNT
  ldr r5, [r3]            @ VAL
  adds r1, r1, #1
  muls r1, r1, r1
  mla r1, r1, r1, r1
  udiv r1, r1, r1
  nop
  ldr r6, [r3]            @ VAL
  ldr r0, [r2]            @ CYCCNT
  str r4, [r7, #0]
  str r5, [r7, #4]
  str r6, [r7, #8]
  str r0, [r7, #12]
  pop {r4-r7, pc}
  .ltorg

@ uint32_t tim3_flag_after_N(void): starts TIM3 (CEN) and reads its SR N + 2
@ cycles after the start's data phase; returns SR.
  .macro flag_probe name, nops
  .global \name
  .type \name, %function
  .balign 8
\name:
  ldr r1, =TIM3_BASE
  movs r2, #1
  nop
  str r2, [r1, #0]        @ CR1 = CEN
  .rept \nops
  nop
  .endr
  ldr r0, [r1, #16]       @ SR
  bx lr
  .ltorg
  .endm
  flag_probe tim3_flag_after_18, 18
  flag_probe tim3_flag_after_19, 19

@ void time_exception(uint32_t out[2], uint32_t irqs): pends `irqs` (NVIC_ISPR0)
@ and reads DWT_CYCCNT just before and as the first thing after the exceptions
@ have returned: out = {before, after}.
  .global time_exception
  .type time_exception, %function
  .balign 8
time_exception:
  push {r4, lr}
  mov r3, r1
  ldr r1, =NVIC_ISPR0
  ldr r2, =DWT_CYCCNT
  ldr r4, [r2]            @ before
  str r3, [r1]            @ pend
  b 1f
  .balign 8
1:
  ldr r1, =DWT_CYCCNT
  ldr r1, [r1]            @ after the return
  str r4, [r0, #0]
  str r1, [r0, #4]
  pop {r4, pc}
  .ltorg

@ IRQ3: reads DWT_CYCCNT first and last (exception_cycles[0], [1]).
  .global Irq3_Handler
  .type Irq3_Handler, %function
  .balign 8
Irq3_Handler:
  ldr r0, =DWT_CYCCNT
  ldr r0, [r0]
  ldr r1, =exception_cycles
  str r0, [r1]
  ldr r0, =DWT_CYCCNT
  ldr r0, [r0]
  str r0, [r1, #4]
  bx lr
  .ltorg

@ IRQ4 (tail-chained after IRQ3): reads DWT_CYCCNT first (exception_cycles[2]).
  .global Irq4_Handler
  .type Irq4_Handler, %function
  .balign 8
Irq4_Handler:
  ldr r0, =DWT_CYCCNT
  ldr r0, [r0]
  ldr r1, =exception_cycles
  str r0, [r1, #8]
  bx lr
  .ltorg

@ TIM3 update: reads TIM3 CNT first, the cycles since the update event
@ (exception_cycles[3]), and stops the timer.
  .global Tim3_Handler
  .type Tim3_Handler, %function
  .balign 8
Tim3_Handler:
  ldr r1, =TIM3_BASE
  ldr r0, [r1, #0x24]
  ldr r2, =exception_cycles
  str r0, [r2, #12]
  movs r0, #0
  str r0, [r1, #0]        @ CR1: stop
  str r0, [r1, #16]       @ SR: clear UIF
  bx lr
  .ltorg

@ void wait_in_blocks(uint32_t rounds): loops through blocks of 8 NOPs and a branch.
  .global wait_in_blocks
  .type wait_in_blocks, %function
  .balign 8
wait_in_blocks:
1:
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  subs r0, r0, #1
  bne 1b
  bx lr

@ void frame_probe(void): pends IRQ6 with SP at 4 modulo 8. stack_frame[0] is that
@ SP; Irq6_Handler records its SP (stack_frame[1]) and the stacked xPSR ([2]).
  .global frame_probe
  .type frame_probe, %function
  .balign 8
frame_probe:
  push {r4, lr}
  mov r4, sp
  mov r0, sp
  bic r0, r0, #7
  sub r0, r0, #4
  mov sp, r0
  ldr r1, =stack_frame
  str r0, [r1]
  ldr r1, =NVIC_ISPR0
  movs r2, #64
  str r2, [r1]
  b 1f
1:
  mov sp, r4
  pop {r4, pc}
  .ltorg

  .global Irq6_Handler
  .type Irq6_Handler, %function
  .balign 8
Irq6_Handler:
  ldr r1, =stack_frame
  mov r0, sp
  str r0, [r1, #4]
  ldr r0, [sp, #28]
  str r0, [r1, #8]
  bx lr
  .ltorg

@ void split_probe(volatile uint32_t *r4_at_end): pends IRQ7 inside one long
@ straight block of 40 ADDS to r4 and stores r4 after them. Irq7_Handler records
@ r4 as it finds it (split_seen[0]) and its return address (split_seen[1]). Aligned
@ so that the block does not cross a 1-KB page (Unicorn ends a block there).
  .global split_probe
  .type split_probe, %function
  .balign 128
split_probe:
  push {r4, lr}
  ldr r1, =NVIC_ISPR0
  movs r2, #128
  movs r4, #0
  str r2, [r1]            @ pend IRQ7
  .global split_probe_adds
split_probe_adds:
  .rept 40
  adds r4, r4, #1
  .endr
  b 1f                    @ the block ends here
1:
  str r4, [r0]
  pop {r4, pc}
  .ltorg

  .global Irq7_Handler
  .type Irq7_Handler, %function
  .balign 8
Irq7_Handler:
  ldr r1, =split_seen
  str r4, [r1]            @ the ADDS run before the entry
  ldr r0, [sp, #24]       @ stacked return address
  str r0, [r1, #4]
  bx lr
  .ltorg

@ IRQ8: waits until TIM3 CNT reaches 990 (ARR 999: the update event comes 10 counts
@ later), then runs a last block of 14 ADDS, short of a split point, during which
@ the update event falls: TIM3's interrupt (same priority) tail-chains at the return.
  .global Irq8_Handler
  .type Irq8_Handler, %function
  .balign 128
Irq8_Handler:
  ldr r1, =TIM3_BASE
  movw r3, #990
1:
  ldr r0, [r1, #0x24]     @ CNT
  cmp r0, r3
  blo 1b
  .rept 14
  adds r2, r2, #1
  .endr
  bx lr
  .ltorg
