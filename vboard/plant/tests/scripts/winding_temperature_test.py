"""A hot field winding through the controller: started at 120 degC instead of
20 degC (copper +0.393 %/K, about +39 % resistance), the field regulator holds
the same current, with a larger duty, and the judge's summary reports the hot
winding. Usage: winding_temperature_test.py VB ELF SCENARIO"""
import os
import re
import sys
import tempfile

from traced_drive import mean, traced_drive

vb, elf, scenario = sys.argv[1:4]


def run(tmp, name, params):
    summary, rows = traced_drive(vb, elf, scenario, os.path.join(tmp, name), 1.8, params)
    # Field built up by the lever's D at 1.4 s; the armature still off.
    field_duty = [dict(r, field_duty=max(r["duty_ch3"], r["duty_ch4"])) for r in rows]
    peak = float(re.search(r"field ([-\d.]+) of [-\d.]+ degC", summary).group(1))
    return mean(field_duty, "field_duty", 1.7, 1.8), mean(rows, "field_A", 1.7, 1.8), peak


with tempfile.TemporaryDirectory() as tmp:
    cold_duty, cold_current, cold_peak = run(tmp, "cold.csv", [])
    hot_duty, hot_current, hot_peak = run(tmp, "hot.csv", ["field_initial_temperature=120"])
    assert abs(hot_current - cold_current) < 0.25, (hot_current, cold_current)  # within 2.5 %: the loop's own error
    assert 1.25 < hot_duty / cold_duty < 1.45, (hot_duty, cold_duty)
    assert hot_peak >= 119.0 and cold_peak < 25.0, (hot_peak, cold_peak)
print("winding temperature: 1 passed, 0 failed")
