#!/usr/bin/env bash
# Checks the firmware image against its budget: flash 16.5 KB (the image needs
# 15.7 KB, 16,124 B, with the stage protections, the watchdog, the plugging guard,
# the recorders' standstill check and the thermal limit: 772 B, about 5 %, of
# margin for what comes; the chip has 64 KB), RAM 7.5 KB (variables, recorder
# buffers and the 1024-byte stack).
set -eu
elf=${1:-build/target/kelvara.elf}
read -r text data bss _ < <(arm-none-eabi-size "$elf" | tail -n 1)
flash=$((text + data))
ram=$((data + bss))
echo "flash $flash B of 16896 B, RAM $ram B of 7680 B"
[ "$flash" -le 16896 ] && [ "$ram" -le 7680 ]
