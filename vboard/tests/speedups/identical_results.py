#!/usr/bin/env python3
"""The board's speed-ups change no result: a few seconds of the default drive give
byte-identical console output and summary (stdout), messages (stderr), CAN log and
trace with every speed-up and with each one turned off by its environment switch.

usage: identical_results.py KELVARA_VB ELF SCENARIO SECONDS SWITCH [SWITCH..]
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

OUTPUTS = ["stdout", "stderr", "can.log", "trace.csv"]


def run(board, elf, scenario, seconds, workdir, switch=None):
    env = dict(os.environ)
    if switch:
        env[switch] = "1"
    with open(workdir / "stdout", "wb") as out, open(workdir / "stderr", "wb") as err:
        status = subprocess.run([board, elf, "--plant", "--script", scenario, "--time", seconds,
                                 "--console", "stdio", "--no-progress", "--can-log", "can.log",
                                 "--trace", "trace.csv"],
                                cwd=workdir, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL).returncode
    return status


def main():
    board, elf, scenario, seconds, *switches = sys.argv[1:]
    board, elf, scenario = (str(Path(p).resolve()) for p in (board, elf, scenario))
    failures = 0
    with tempfile.TemporaryDirectory() as temp:
        reference = Path(temp) / "all"
        reference.mkdir()
        base_status = run(board, elf, scenario, seconds, reference)
        sizes = {name: (reference / name).stat().st_size for name in OUTPUTS}
        if base_status != 0 or sizes["can.log"] == 0 or sizes["trace.csv"] == 0 or sizes["stdout"] == 0:
            print(f"reference run failed: status {base_status}, sizes {sizes}")
            return 1
        for switch in switches:
            workdir = Path(temp) / switch
            workdir.mkdir()
            status = run(board, elf, scenario, seconds, workdir, switch)
            differing = [name for name in OUTPUTS
                         if (workdir / name).read_bytes() != (reference / name).read_bytes()]
            if status != base_status or differing:
                print(f"{switch}=1: status {status} (reference {base_status}), differing: {', '.join(differing) or 'none'}")
                failures += 1
            else:
                print(f"{switch}=1: identical ({', '.join(f'{n} {sizes[n]} B' for n in OUTPUTS)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
