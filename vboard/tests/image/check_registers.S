@ int check_registers(uint32_t rounds): fills r0-r12 with patterns and checks them
@ `rounds` times; returns the number of mismatches. Interrupts that land in the
@ loop must save and restore every register and the flags.
  .syntax unified
  .thumb
  .global check_registers
  .type check_registers, %function
check_registers:
  push {r4-r11, lr}
  mov lr, r0            @ rounds
  movs r0, #0
  push {r0}             @ error count at [sp]
1:
  ldr r0, =0x10101010
  ldr r1, =0x21212121
  ldr r2, =0x32323232
  ldr r3, =0x43434343
  ldr r4, =0x54545454
  ldr r5, =0x65656565
  ldr r6, =0x76767676
  ldr r7, =0x87878787
  ldr r8, =0x98989898
  ldr r9, =0xA9A9A9A9
  ldr r10, =0xBABABABA
  ldr r11, =0xCBCBCBCB
  ldr r12, =0xDCDCDCDC
  .rept 8
  cmp r0, r0
  nop
  nop
  .endr
  ldr r11, =0x10101010
  cmp r0, r11
  bne 2f
  ldr r11, =0x21212121
  cmp r1, r11
  bne 2f
  ldr r11, =0x32323232
  cmp r2, r11
  bne 2f
  ldr r11, =0x43434343
  cmp r3, r11
  bne 2f
  ldr r11, =0x54545454
  cmp r4, r11
  bne 2f
  ldr r11, =0x65656565
  cmp r5, r11
  bne 2f
  ldr r11, =0x76767676
  cmp r6, r11
  bne 2f
  ldr r11, =0x87878787
  cmp r7, r11
  bne 2f
  ldr r11, =0x98989898
  cmp r8, r11
  bne 2f
  ldr r11, =0xA9A9A9A9
  cmp r9, r11
  bne 2f
  ldr r11, =0xBABABABA
  cmp r10, r11
  bne 2f
  ldr r11, =0xDCDCDCDC
  cmp r12, r11
  bne 2f
  b 3f
2:
  ldr r0, [sp]
  adds r0, #1
  str r0, [sp]
3:
  subs lr, lr, #1
  bne 1b
  pop {r0}
  pop {r4-r11, pc}
  .ltorg
