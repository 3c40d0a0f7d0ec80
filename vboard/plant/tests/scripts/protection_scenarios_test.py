"""The drive protection scenarios (vboard/plant/scenarios/protection/*.vbs) on the
board with the drive model and the judge, nothing allowed. Each `# run: OPTIONS`
line of a script is one run with those options (`--param initial_speed=...` for a
vehicle rolling from power-up); the script's own `expect` and `expect-peak` lines
judge it, the judge stops it on any hazard the script does not allow itself. A `# field-reverses-below: KM_H` line
asks that the field change its sign only while the vehicle is slower than that.
Usage: protection_scenarios_test.py VB ELF SCENARIO_DIR"""
import concurrent.futures
import csv
import os
import subprocess
import sys
import tempfile

vb, elf, scenario_dir = sys.argv[1:4]


def directives(path):
    runs, reverses_below = [], None
    with open(path) as f:
        for line in f:
            if line.startswith("# run:"):
                runs.append(line[len("# run:"):].split())
            elif line.startswith("# field-reverses-below:"):
                reverses_below = float(line.split(":", 1)[1])
    return runs, reverses_below


def field_reversals(trace):
    """(time, speed km/h) of each change of the field's sign beyond 0.2 A."""
    reversals, sign = [], 0
    with open(trace) as f:
        for row in csv.DictReader(f):
            field = float(row["field_A"])
            now = 1 if field > 0.2 else (-1 if field < -0.2 else 0)
            if now != 0 and sign != 0 and now != sign:
                reversals.append((float(row["time_s"]), float(row["speed_km_h"])))
            if now != 0:
                sign = now
    return reversals


def play(job):
    """One run: its printed lines and its failures."""
    name, path, options, reverses_below, tmp = job
    lines, failures = [], []
    trace = os.path.join(tmp, f"{name}-{'-'.join(options) or 'default'}.csv".replace("=", "_"))
    run = subprocess.run([vb, elf, "--plant", "--script", path, "--console", "none", "--no-progress",
                          "--trace", trace] + options, capture_output=True, text=True, timeout=300)
    label = f"{name} {' '.join(options)}".strip()
    peaks = [l for l in run.stderr.splitlines() if " since " in l]
    lines.append(f"{label}: exit {run.returncode}; {peaks[-1].split('] ', 1)[-1] if peaks else ''}")
    allowed = [l for l in run.stdout.splitlines() if l.startswith("hazards") and "(allowed)" in l]
    if allowed:
        lines.append("  " + allowed[0][:160])
    if run.returncode != 0:
        failures.append(f"{label}: exit {run.returncode}\n{run.stdout}{run.stderr}")
    elif reverses_below is not None:
        for at, speed in field_reversals(trace):
            lines.append(f"  field reverses at {at:.3f} s, {speed:+.2f} km/h")
            if abs(speed) >= reverses_below:
                failures.append(f"{label}: the field reversed at {at:.3f} s at {speed:+.2f} km/h")
    return lines, failures


failures = []
with tempfile.TemporaryDirectory() as tmp:
    jobs = []
    for name in sorted(os.listdir(scenario_dir)):
        if not name.endswith(".vbs"):
            continue
        path = os.path.join(scenario_dir, name)
        runs, reverses_below = directives(path)
        assert runs, f"{name}: no '# run:' line"
        jobs += [(name, path, options, reverses_below, tmp) for options in runs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for lines, failed in pool.map(play, jobs):
            print("\n".join(lines))
            failures += failed

print(f"{len(jobs)} runs, {len(failures)} failed")
assert not failures, "\n".join(failures)
