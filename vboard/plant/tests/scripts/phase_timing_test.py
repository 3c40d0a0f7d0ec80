"""kelvara-phase-timing on the firmware image: 2.5 s of the default drive (the
regulators run from about 1.42 s). Every figure is measured: one ADC handler entry
per half period, a step of each regulator in (nearly) every period, and an end for
every regulated phase, within the half period. It printed "none" for the armature
phase's end once its hooks no longer matched the chain's functions.
Usage: phase_timing_test.py PHASE_TIMING ELF SCENARIO"""
import re
import subprocess
import sys

tool, elf, scenario = sys.argv[1:4]
run = subprocess.run([tool, elf, "--seconds", "2.5", "--scenario", scenario], capture_output=True, text=True,
                     timeout=120)
assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
out = run.stdout
assert "none" not in out, out

periods = re.search(r"periods from ([\d.]+) s to ([\d.]+) s", out)
assert periods, out
regulated = (float(periods.group(2)) - float(periods.group(1))) * 20000  # PWM periods

entries = re.search(r"ADC handler entries per PWM half period +mean ([\d.]+);", out)
assert entries and float(entries.group(1)) == 1.0, out
for regulator in ("Reg_kotva", "Reg_buzeni"):
    steps = re.search(r"\(" + regulator + r"\) per PWM period +mean ([\d.]+);", out)
    assert steps and float(steps.group(1)) > 0.99, (regulator, out)

for phase in ("armature phase end after the bottom", "field phase end after the top"):
    end = re.search(re.escape(phase) + r" +(\d+) \.\. (\d+) cycles, mean [\d.]+ \((\d+) phases\)", out)
    assert end, (phase, out)
    low, high, count = (int(g) for g in end.groups())
    assert 100 < low <= high < 1600, (phase, low, high)
    assert count > 0.99 * regulated, (phase, count, regulated)
print(out)
