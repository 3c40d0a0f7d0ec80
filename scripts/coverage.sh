#!/usr/bin/env bash
# Line coverage of the unit and board tests: the host tree built again with
# --coverage (build/gcov), the whole suite run there, and gcovr's report of the
# firmware, platform, board and tool sources written as HTML to build/coverage/
# (index.html), with a summary per file on the terminal. No threshold: the report
# is read for behaviour that no test runs.
set -eu
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
tree=build/gcov
report=build/coverage
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$tree" -j "$jobs"
find "$tree" -name '*.gcda' -delete
# Notes of objects the build no longer makes (a source moved to another target)
# would be read as stale: only those of the objects in the compile database stay.
/usr/bin/python3 - "$tree" <<'PY'
import json, os, shlex, sys
tree = os.path.abspath(sys.argv[1])
live = set()
for entry in json.load(open(os.path.join(tree, "compile_commands.json"))):
    words = shlex.split(entry["command"])
    obj = os.path.normpath(os.path.join(entry["directory"], words[words.index("-o") + 1]))
    live.add(os.path.splitext(obj)[0] + ".gcno")
for root, _, files in os.walk(tree):
    for name in files:
        path = os.path.join(root, name)
        if name.endswith(".gcno") and path not in live:
            os.remove(path)
PY
# A failing test still leaves its counts; the report is made either way.
status=0
(cd "$tree" && ctest -j "$jobs" --output-on-failure) || status=$?
rm -rf "$report"
mkdir -p "$report"
gcovr --root . --object-directory "$tree" \
  --filter 'firmware/' --filter 'platform/' --filter 'vboard/' --filter 'tools/' \
  --exclude '.*/tests/.*' --exclude 'tests/' --exclude 'vboard/plant/closed_loop/' --exclude 'vboard/plant/bench/' \
  --html-details "$report/index.html" --html-title "kelvara: line coverage of the unit and board tests" \
  --print-summary --txt "$report/summary.txt" -j "$jobs"
echo "coverage report: $report/index.html"
exit $status
