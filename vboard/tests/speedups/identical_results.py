#!/usr/bin/env python3
"""The board's speed-ups change no result: a run of the default drive gives
byte-identical console output and summary (stdout), messages (stderr), CAN log,
trace and interrupt profile with every speed-up and with each one turned off by its
environment switch.

usage: identical_results.py [--jobs N] [--board-args ARGS] [--may-be-empty OUTPUT]..
                             KELVARA_VB ELF SCENARIO SECONDS|all SWITCH [SWITCH..]

SECONDS limits the run (--time); "all" runs the script to its own end. The runs
with a switch off go N at a time (default 1): the outputs do not depend on timing.
ARGS are more options for every run (split at spaces); an output named with
--may-be-empty (can.log for an image without CAN) may be empty in the reference.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

OUTPUTS = ["stdout", "stderr", "can.log", "trace.csv", "irq-profile.txt"]


BOARD_ARGS = []


def run(board, elf, scenario, seconds, workdir, switch=None):
    env = dict(os.environ)
    if switch:
        env[switch] = "1"
    command = [board, elf, "--plant", "--script", scenario, "--console", "stdio", "--no-progress",
               "--can-log", "can.log", "--trace", "trace.csv", "--irq-profile", "irq-profile.txt"] + BOARD_ARGS
    if seconds != "all":
        command += ["--time", seconds]
    with open(workdir / "stdout", "wb") as out, open(workdir / "stderr", "wb") as err:
        return subprocess.run(command, cwd=workdir, env=env, stdout=out, stderr=err,
                              stdin=subprocess.DEVNULL).returncode


def compare(board, elf, scenario, seconds, temp, reference, base_status, switch):
    workdir = Path(temp) / switch
    workdir.mkdir()
    status = run(board, elf, scenario, seconds, workdir, switch)
    differing = [name for name in OUTPUTS
                 if not (workdir / name).exists()
                 or (workdir / name).read_bytes() != (reference / name).read_bytes()]
    if status != base_status or differing:
        return False, f"{switch}=1: status {status} (reference {base_status}), differing: {', '.join(differing) or 'none'}"
    return True, f"{switch}=1: identical"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--board-args", default="")
    parser.add_argument("--may-be-empty", action="append", default=[])
    parser.add_argument("board")
    parser.add_argument("elf")
    parser.add_argument("scenario")
    parser.add_argument("seconds")
    parser.add_argument("switches", nargs="+")
    args = parser.parse_args()
    BOARD_ARGS.extend(args.board_args.split())
    board, elf, scenario = (str(Path(p).resolve()) for p in (args.board, args.elf, args.scenario))
    with tempfile.TemporaryDirectory() as temp:
        reference = Path(temp) / "all"
        reference.mkdir()
        base_status = run(board, elf, scenario, args.seconds, reference)
        sizes = {name: (reference / name).stat().st_size if (reference / name).exists() else 0 for name in OUTPUTS}
        if base_status != 0 or any(sizes[name] == 0 for name in OUTPUTS if name not in ["stderr"] + args.may_be_empty):
            print(f"reference run failed: status {base_status}, sizes {sizes}")
            return 1
        print(f"reference: {', '.join(f'{n} {sizes[n]} B' for n in OUTPUTS)}")
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(
                lambda switch: compare(board, elf, scenario, args.seconds, temp, reference, base_status, switch),
                args.switches))
    for _, line in results:
        print(line)
    return 0 if all(ok for ok, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
