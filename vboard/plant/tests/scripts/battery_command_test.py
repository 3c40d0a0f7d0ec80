"""The script command `battery VOLTS`: the battery's open-circuit voltage moves
at its time, and the bus with it (a standing drive draws no current).
Usage: battery_command_test.py VB ELF"""
import csv
import os
import subprocess
import sys
import tempfile

vb, elf = sys.argv[1:3]
with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "battery.vbs")
    with open(script, "w") as f:
        f.write("0 lever P\n0.5 battery 40V\n0.8 battery 52.5V\n")
    trace = os.path.join(tmp, "trace.csv")
    run = subprocess.run([vb, elf, "--console", "none", "--plant", "--script", script, "--time", "1.0",
                          "--trace", trace], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(trace, newline="") as f:
        bus = {round(float(row["time_s"]), 3): float(row["bus_V"]) for row in csv.DictReader(f)}
    assert (bus[0.499], bus[0.501], bus[0.799], bus[0.801]) == (48.0, 40.0, 40.0, 52.5), bus
print("battery command: 1 passed, 0 failed")
