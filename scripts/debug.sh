#!/usr/bin/env bash
# Debugging and flashing, each printing the exact commands it runs (with
# DEBUG_PRINT=1 it prints them and runs nothing):
#   scripts/debug.sh vb      the virtual board on the default drive, halted at the
#                            reset vector, with gdb-multiarch attached and a breakpoint at main;
#                            the controller's console on a pty whose path it prints
#   scripts/debug.sh flash   a real board through an ST-LINK: OpenOCD (interface/stlink.cfg,
#                            target/stm32f1x.cfg) writes build/target/kelvara.hex; without
#                            OpenOCD (or with FLASH_TOOL=st-flash) st-flash writes
#                            build/target/kelvara.bin at 0x08000000
#   scripts/debug.sh board   OpenOCD's GDB server on the real board, gdb-multiarch attached
# GDB_PORT (default 3333) is the port of either GDB server. DEBUG_IMAGE=1 takes the
# -Og image of build/target-debug (make builds it) instead of the shipped one.
set -u
cd "$(dirname "$0")/.."
tree=build/target
[ "${DEBUG_IMAGE:-0}" = 1 ] && tree=build/target-debug
hex=$tree/kelvara.hex
bin=$tree/kelvara.bin
elf=$tree/kelvara.elf
port=${GDB_PORT:-3333}
openocd_config=(-f interface/stlink.cfg -f target/stm32f1x.cfg)
no_probe="no ST-LINK probe answered: plug the ST-LINK into USB (lsusb shows 0483:3748 or 0483:374b), \
wire SWDIO, SWCLK, GND and 3.3 V to the board (see docs/hardware.md) and power the board"

# The command as it would be typed: words with spaces in double quotes.
show() {
  local line="+" word
  for word in "$@"; do
    if [[ $word =~ [[:space:]] ]]; then line+=" \"$word\""; else line+=" $word"; fi
  done
  echo "$line" >&2
}
run() {
  show "$@"
  [ "${DEBUG_PRINT:-0}" = 1 ] && return 0
  "$@"
}
need_image() {
  [ "${DEBUG_PRINT:-0}" = 1 ] || [ -f "$1" ] || { echo "debug: $1 is missing: run make build first" >&2; exit 1; }
}

flash() {
  need_image "$hex"
  if [ "${FLASH_TOOL:-}" != st-flash ] && command -v openocd >/dev/null; then
    run openocd "${openocd_config[@]}" -c "program $hex verify reset exit" && return 0
  elif command -v st-flash >/dev/null; then
    need_image "$bin"
    run st-flash --reset write "$bin" 0x08000000 && return 0
  else
    echo "debug: neither openocd nor st-flash is installed: run scripts/deps.sh (packages openocd, stlink-tools)" >&2
    exit 1
  fi
  echo "debug: flashing failed: $no_probe" >&2
  exit 1
}

# Starts a GDB server in a session of its own (Ctrl-C in GDB interrupts the
# firmware, not the server), waits until its log shows READY, then runs GDB;
# the server ends with this script.
#   serve_and_attach LOG READY FAILURE -- SERVER... -- CLIENT...
serve_and_attach() {
  local log=$1 ready=$2 failure=$3
  shift 4
  local server=() client=()
  while [ "$1" != -- ]; do server+=("$1"); shift; done
  shift
  client=("$@")
  show "${server[@]}"
  show "${client[@]}"
  [ "${DEBUG_PRINT:-0}" = 1 ] && return 0
  setsid "${server[@]}" >"$log" 2>&1 &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null' EXIT
  for _ in $(seq 50); do
    grep -q "$ready" "$log" && break
    if ! kill -0 $server_pid 2>/dev/null; then
      cat "$log" >&2
      echo "debug: $failure" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "debug: the server's messages go to $log" >&2
  [ -n "${after_ready:-}" ] && "$after_ready" "$log"
  "${client[@]}"
}

# The console's pty as the board printed it, for a terminal program or the client.
show_console() {
  local pty
  pty=$(sed -n 's/.*console on \(\/dev\/[^ ]*\).*/\1/p' "$1" | head -1)
  [ -n "$pty" ] || return 0
  echo "debug: the controller's console is on $pty: build/host/kelvara-console $pty, or picocom -b 115200 $pty" >&2
}

virtual_board() {
  need_image "$elf"
  after_ready=show_console
  serve_and_attach build/debug-vb.log "GDB server on" "the virtual board did not start (see above)" \
    -- build/host/kelvara-vb "$elf" --gdb "$port" --gdb-wait --console pty --plant \
       --script vboard/plant/scenarios/drive.vbs \
    -- gdb-multiarch "$elf" -ex "target remote 127.0.0.1:$port" -ex "break main" -ex "continue"
}

board() {
  need_image "$elf"
  command -v openocd >/dev/null || { echo "debug: openocd is not installed: run scripts/deps.sh" >&2; exit 1; }
  serve_and_attach build/debug-openocd.log "Listening on port $port for gdb connections" "OpenOCD stopped: $no_probe" \
    -- openocd "${openocd_config[@]}" -c "gdb_port $port" \
    -- gdb-multiarch "$elf" -ex "target extended-remote 127.0.0.1:$port" -ex "monitor reset halt" \
       -ex "break main" -ex "continue"
}

case "${1:-}" in
  vb) virtual_board ;;
  flash) flash ;;
  board) board ;;
  *) echo "usage: scripts/debug.sh vb|flash|board" >&2; exit 2 ;;
esac
