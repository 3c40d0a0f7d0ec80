#!/usr/bin/env bash
# The main job: the firmware image's size, then the image on the virtual board,
# by default driving the motor model through the shipped drive scenario.
set -eu
cd "$(dirname "$0")/.."
arm-none-eabi-size build/target/kelvara.elf
if [ -x build/host/kelvara-vb ]; then
  [ $# -eq 0 ] || exec build/host/kelvara-vb build/target/kelvara.elf "$@"
  build/host/kelvara-vb build/target/kelvara.elf --plant --script vboard/plant/scenarios/drive.vbs \
      --trace build/drive-trace.csv
  # The drive ends with its plot: currents, references, duties, speed, states.
  build/host/kelvara-plot build/drive-trace.csv --title "default drive scenario"
fi
