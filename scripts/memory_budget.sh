#!/usr/bin/env bash
# Checks the firmware image against its budget: flash 15.25 KB (the image needs
# 14.8 KB, 15,108 B, with the stage protections, the watchdog, the plugging guard,
# the recorders' standstill check, the thermal limit and the moves across the
# armature chopper's dead band: 508 B, about 3 %, of
# margin for what comes; the chip has 64 KB), RAM 7.5 KB (variables, recorder
# buffers and the 1024-byte stack).
set -eu
elf=${1:-build/target/kelvara.elf}
read -r text data bss _ < <(arm-none-eabi-size "$elf" | tail -n 1)
flash=$((text + data))
ram=$((data + bss))
echo "flash $flash B of 15616 B, RAM $ram B of 7680 B"
[ "$flash" -le 15616 ] && [ "$ram" -le 7680 ]
