"""The script command `battery VOLTS`: the battery's open-circuit voltage moves
at its time, and the bus with it (a standing drive draws no current; a few
milliseconds are left for a link capacitor to follow).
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
    for at, volts in ((0.499, 48.0), (0.51, 40.0), (0.799, 40.0), (0.81, 52.5)):
        assert abs(bus[at] - volts) < 0.05, (at, bus[at])
print("battery command: 1 passed, 0 failed")
