"""A hot field winding through the controller: started at 120 degC instead of
20 degC (copper +0.393 %/K, about +39 % resistance), the field regulator holds
the same current, with a larger duty, and the judge's summary reports the hot
winding. Usage: winding_temperature_test.py VB ELF SCENARIO"""
import csv
import os
import re
import subprocess
import sys
import tempfile

vb, elf, scenario = sys.argv[1:4]


def run(tmp, name, params):
    path = os.path.join(tmp, name)
    command = [vb, elf, "--console", "none", "--plant", "--script", scenario, "--time", "1.8", "--trace", path]
    for param in params:
        command += ["--param", param]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    with open(path, newline="") as f:
        rows = [row for row in csv.DictReader(f) if 1.7 <= float(row["time_s"]) <= 1.8]
    duty = sum(max(float(r["duty_ch3"]), float(r["duty_ch4"])) for r in rows) / len(rows)
    current = sum(float(r["field_A"]) for r in rows) / len(rows)
    peak = float(re.search(r"field ([-\d.]+) of [-\d.]+ degC", done.stdout).group(1))
    return duty, current, peak


with tempfile.TemporaryDirectory() as tmp:
    cold_duty, cold_current, cold_peak = run(tmp, "cold.csv", [])
    hot_duty, hot_current, hot_peak = run(tmp, "hot.csv", ["field_initial_temperature=120"])
    # Field built up by the lever's D at 1.4 s; the armature still off.
    assert abs(hot_current - cold_current) < 0.25, (hot_current, cold_current)  # within 2.5 %: the loop's own error
    assert 1.25 < hot_duty / cold_duty < 1.45, (hot_duty, cold_duty)
    assert hot_peak >= 119.0 and cold_peak < 25.0, (hot_peak, cold_peak)
print("winding temperature: 1 passed, 0 failed")
