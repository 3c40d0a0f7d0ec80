#!/usr/bin/env bash
# Checks the firmware image against its budget: flash 16 KB (the image needs
# 15.3 KB with the stage protections, the watchdog and the plugging guard: some
# 700 B, 4 %, of margin; the chip has 64 KB), RAM 7.5 KB (variables, recorder
# buffers and the 1024-byte stack).
set -eu
elf=${1:-build/target/kelvara.elf}
read -r text data bss _ < <(arm-none-eabi-size "$elf" | tail -n 1)
flash=$((text + data))
ram=$((data + bss))
echo "flash $flash B of 16384 B, RAM $ram B of 7680 B"
[ "$flash" -le 16384 ] && [ "$ram" -le 7680 ]
