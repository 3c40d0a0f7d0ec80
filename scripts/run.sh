#!/usr/bin/env bash
# The main job: the firmware image's size, then the image on the virtual board.
set -eu
cd "$(dirname "$0")/.."
arm-none-eabi-size build/target/kelvara.elf
if [ -x build/host/kelvara-vb ]; then
  exec build/host/kelvara-vb build/target/kelvara.elf "$@"
fi
