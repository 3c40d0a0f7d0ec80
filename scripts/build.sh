#!/usr/bin/env bash
# Builds one of the two trees and says so in a line or two: what was compiled and
# linked, and for the image its flash and RAM use. The build's own output goes to
# build/TREE.log; when the build fails, all of it is printed.
#   scripts/build.sh target|target-debug|host|fuzz|sanitized [JOBS] [CMAKE_TARGET]
set -u
cd "$(dirname "$0")/.."
tree=${1:?usage: scripts/build.sh target|target-debug|host|fuzz|sanitized [JOBS] [CMAKE_TARGET]}
jobs=${2:-$(nproc)}
only=()
[ -n "${3:-}" ] && only=(--target "$3")
case "$tree" in
  target) configure=(-S . -B build/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)
          what="firmware image" ;;
  target-debug) configure=(-S . -B build/target-debug -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Debug)
          what="debug image (-Og)" ;;
  host)   configure=(-S . -B build/host -DCMAKE_BUILD_TYPE=Debug)
          what="host tree (unit tests, virtual board, tools)" ;;
  fuzz)   configure=(-S . -B build/fuzz -DKELVARA_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug)
          export CC=clang CXX=clang++  # libFuzzer: the fuzz tree is clang's
          what="fuzz targets (clang)" ;;
  sanitized) configure=(-S . -B build/sanitized -DKELVARA_SANITIZED_BOARD=ON -DCMAKE_BUILD_TYPE=Debug)
          what="sanitized board" ;;
  *)      echo "scripts/build.sh: no tree '$tree' (target, target-debug, host, fuzz or sanitized)" >&2; exit 2 ;;
esac
mkdir -p build
log=build/$tree.log
echo "building the $what in build/$tree (log: $log)"
if ! { cmake --no-warn-unused-cli "${configure[@]}" && cmake --build "build/$tree" -j "$jobs" "${only[@]}" -- --no-print-directory; } \
    >"$log" 2>&1; then
  cat "$log" >&2
  echo "scripts/build.sh: the build of build/$tree failed; the whole output is above and in $log" >&2
  exit 1
fi
compiled=$(grep -c 'Building \(C\|CXX\|ASM\) object' "$log")
linked=$(grep -c 'Linking ' "$log")
if [ "$compiled" -eq 0 ] && [ "$linked" -eq 0 ]; then
  echo "  up to date"
else
  echo "  $compiled files compiled, $linked linked"
fi
if [ "$tree" = target ] || [ "$tree" = target-debug ]; then
  # The linker's memory report, if it linked; otherwise the image's sections as they are.
  usage=$(awk '/^ *(FLASH|RAM):/ {printf "%s%s %s %s of %s %s (%s)", sep, $1, $2, $3, $4, $5, $6; sep=", "}' "$log")
  if [ -n "$usage" ]; then
    echo "  build/$tree/kelvara.elf: $usage"
  fi
fi
