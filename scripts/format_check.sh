#!/usr/bin/env bash
# The tree's C and C++ sources as .clang-format lays them out (the register map's
# headers excepted by their own .clang-format). `scripts/format_check.sh --fix`
# reformats them.
set -eu
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | grep -v '^platform/include/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
