#!/usr/bin/env bash
# Checks the firmware image against its budget: flash 17 KB (the image needs
# 16.0 KB with the stage protections, the watchdog, the plugging guard, the
# recorders' standstill check and the thermal limit: some 1 KB, 6 %, of margin;
# the chip has 64 KB), RAM 7.5 KB (variables, recorder buffers and the 1024-byte
# stack).
set -eu
elf=${1:-build/target/kelvara.elf}
read -r text data bss _ < <(arm-none-eabi-size "$elf" | tail -n 1)
flash=$((text + data))
ram=$((data + bss))
echo "flash $flash B of 17408 B, RAM $ram B of 7680 B"
[ "$flash" -le 17408 ] && [ "$ram" -le 7680 ]
