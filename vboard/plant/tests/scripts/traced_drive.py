"""What the drive model's script tests share: one traced board run of a
scenario with plant parameters, and means of trace columns over a time span."""
import csv
import subprocess


def traced_drive(vb, elf, scenario, trace, seconds, params=()):
    """Runs the scenario for `seconds` with `params` (NAME=VALUE); its summary and trace rows."""
    command = [vb, elf, "--console", "none", "--plant", "--script", scenario, "--time", str(seconds), "--trace", trace]
    for param in params:
        command += ["--param", param]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    with open(trace, newline="") as f:
        rows = [{k: float(v) for k, v in row.items() if v != ""} for row in csv.DictReader(f)]
    return done.stdout, rows


def mean(rows, column, start, end):
    values = [r[column] for r in rows if start <= r["time_s"] <= end]
    return sum(values) / len(values)
