"""A robustness campaign on two workers: the same seeds give the same random
inputs and the same results, and a failing seed (battery voltages up to 56 V
against a 50-V bus rating) keeps its inputs beside its result with a command
that, run alone, fails the same way. Usage: robustness_test.py KELVARA_SWEEP"""
import json
import os
import subprocess

from sweep_test_support import check, finish, run, table, work

# Robustness: battery voltages up to 56 V against a 50-V bus rating.
campaign = os.path.join(work, "robust.toml")
with open(campaign, "w") as f:
    f.write('[run]\ntime = 1.0\nseed = 40\n[param]\nmax_bus_voltage = 50\n'
            '[robustness]\nseeds = 3\ninputs = ["battery", "pedal"]\nrate = 8\n')
outcomes = []
for name in ("robust-a", "robust-b"):
    out = os.path.join(work, name)
    done = run([campaign, "--out", out])
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    scripts = []
    for index in range(3):
        with open(os.path.join(out, "points", f"{index:04d}", "point.vbs")) as f:
            scripts.append(f.read())
    outcomes.append(([(r["index"], r["status"], r["hazards"]) for r in table(out)], scripts, report))
check(outcomes[0][:2] == outcomes[1][:2], f"the same seeds, the same campaign: {outcomes[0][0]} / {outcomes[1][0]}")
report = outcomes[0][2]
failing = [f for f in report["failures"] if "overvoltage" in f["hazards"]]
check(failing, f"some seed raises the bus beyond 50 V: {report['failures']}")
if failing:
    alone = subprocess.run(failing[0]["command"], shell=True, cwd=work, capture_output=True, text=True, timeout=120)
    hazards = [line[len("hazards"):].strip() for line in alone.stdout.splitlines() if line.startswith("hazards")]
    check(alone.returncode == 1 and hazards == [failing[0]["hazards"]] and "point.vbs" in failing[0]["command"],
          f"the failing seed alone: exit {alone.returncode}, {hazards} against {failing[0]['hazards']}")

finish("robustness: 2 passed, 0 failed")
