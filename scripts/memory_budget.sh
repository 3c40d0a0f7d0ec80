#!/usr/bin/env bash
# Checks the firmware image against its budget: flash 18 KB (16 KB until the stage
# protections, the watchdog and the plugging guard; the chip has 64 KB), RAM 7.5 KB
# (variables, recorder buffers and the 1024-byte stack).
set -eu
elf=${1:-build/target/kelvara.elf}
read -r text data bss _ < <(arm-none-eabi-size "$elf" | tail -n 1)
flash=$((text + data))
ram=$((data + bss))
echo "flash $flash B of 18432 B, RAM $ram B of 7680 B"
[ "$flash" -le 18432 ] && [ "$ram" -le 7680 ]
