#!/usr/bin/env bash
# The main job: the firmware image's size, then the image on the virtual board,
# by default driving the motor model through the shipped drive scenario.
set -eu
cd "$(dirname "$0")/.."
arm-none-eabi-size build/target/kelvara.elf
if [ -x build/host/kelvara-vb ]; then
  [ $# -gt 0 ] || set -- --plant --script vboard/plant/scenarios/drive.vbs --trace build/drive-trace.csv
  exec build/host/kelvara-vb build/target/kelvara.elf "$@"
fi
