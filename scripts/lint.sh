#!/usr/bin/env bash
# cppcheck and clang-tidy on the firmware and its platform layer, as the target
# compiler sees them. Findings judged false are suppressed with their reasons in
# lint/; anything else fails the run (exit 1) and is listed.
set -eu
cd "$(dirname "$0")/.."
sources=$(ls firmware/*/*.cpp platform/src/*.cpp platform/target/*.cpp)
status=0

echo "cppcheck:"
cppcheck -q --std=c++17 --language=c++ --platform=unix32 -Iplatform/include -Ifirmware -Iprotocol \
  --enable=warning,style,performance,portability --inline-suppr \
  --suppressions-list=lint/cppcheck-suppressions.txt --error-exitcode=1 \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' $sources 2>&1 || status=1

# The target's own C and C++ library headers (newlib, libstdc++ of arm-none-eabi).
gcc_dir=$(dirname "$(arm-none-eabi-gcc -print-libgcc-file-name)")
version=$(arm-none-eabi-gcc -dumpversion)
target_include=$(cd "$gcc_dir/../../../arm-none-eabi/include" && pwd)
flags=(--target=arm-none-eabi -mcpu=cortex-m3 -mthumb -std=c++17 -ffreestanding -fno-exceptions -fno-rtti
       -nostdinc++ -isystem "$target_include/c++/$version"
       -isystem "$target_include/c++/$version/arm-none-eabi/thumb/v7-m/nofp"
       -isystem "$gcc_dir/include" -isystem "$target_include" -Iplatform/include -Ifirmware -Iprotocol)

echo "clang-tidy:"
findings=$(clang-tidy --quiet --config-file=lint/clang-tidy.yaml $sources -- "${flags[@]}" 2>/dev/null |
           grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sed "s|^$PWD/||" || true)
while read -r check file _; do
  [ -z "$check" ] || [ "${check:0:1}" = "#" ] && continue
  findings=$(printf '%s\n' "$findings" | grep -v -E "^$file:.*[[,]$check[],]" || true)
done < lint/clang-tidy-suppressions.txt
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  status=1
fi
[ $status -eq 0 ] && echo "no findings beyond those suppressed in lint/"
exit $status
