#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the virtual board need;
# with an argument, also those of one more target: coverage (make coverage) or
# lint (make lint). As root it runs apt-get; otherwise it prints the one line to
# run and fails.
set -eu
packages=(cmake make g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
          gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
          libstdc++-arm-none-eabi-newlib libunicorn-dev libtcmalloc-minimal4 python3 python3-can gnuplot-nox
          libreadline-dev python3-canmatrix gdb-multiarch openocd stlink-tools
          python3-aiohttp python3-selenium chromium chromium-driver
          python3-dask python3-distributed python3-pandas python3-scipy python3-matplotlib python3-tables openssl
          clang libclang-rt-dev  # the fuzz tree: clang with libFuzzer and its sanitizers
          clang-format)  # the tree's one layout, checked by the tests
case "${1:-}" in
  "") ;;
  coverage) packages+=(gcovr) ;;
  lint) packages+=(cppcheck clang-tidy) ;;
  *) echo "usage: $0 [coverage|lint]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
