"""kelvara-vb --cycle: a short cycle through the controller ends the run by
itself, prints its report and writes the trace with the report as JSON next to
it; kelvara-plot draws the speeds on top. Usage: cycle_command_test.py VB ELF PLOT"""
import json
import os
import subprocess
import sys
import tempfile

vb, elf, plot = sys.argv[1:4]

with tempfile.TemporaryDirectory() as tmp:
    cycle = os.path.join(tmp, "hop.csv")
    with open(cycle, "w") as f:
        # 2 s standing, 0-12 km/h in 3 s, 2 s at 12 km/h, to a stop in 3 s, 1 s standing.
        f.write("# a short hop\ntime_s,speed_km_h\n")
        for t, v in [(0, 0), (2, 0), (5, 12), (7, 12), (10, 0), (11, 0)]:
            f.write(f"{t},{v}\n")
    trace = os.path.join(tmp, "hop-trace.csv")
    run = subprocess.run([vb, elf, "--cycle", cycle, "--cycle-trace", trace, "--console", "none"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "the drive cycle is complete" in run.stderr, run.stderr
    assert "--- drive cycle hop: 11.0 s of its 11 s, through the controller on CAN ---" in run.stdout, run.stdout
    assert "--- drive summary after" in run.stdout, run.stdout

    with open(os.path.join(tmp, "hop-trace.json")) as f:
        report = json.load(f)
    assert report["cycle"] == "hop", report
    assert (report["vehicle_mass_kg"], report["gear_ratio"], report["wheel_radius_m"]) == (250.0, 10.0, 0.2), report
    assert report["duration_s"] == 11.0 and report["cycle_duration_s"] == 11.0, report
    cycle_km = (3 * 6 + 2 * 12 + 3 * 6) / 3600.0
    assert abs(report["cycle_distance_km"] - cycle_km) < 1e-5, report
    assert abs(report["distance_km"] - cycle_km) < 0.02 * cycle_km, report
    assert report["outside_band_share"] <= 0.05, report
    assert report["battery_out_kJ"] > report["battery_in_kJ"] > 0.0, report
    assert report["energy_balance_error_pct"] < 1.0, report
    assert report["hazards"] == "none", report
    assert report["trace"] == trace, report

    with open(trace) as f:
        rows = f.read().splitlines()
    assert rows[0].startswith("time_s,cycle_speed_km_h,speed_km_h,armature_ref_A,"), rows[0]
    assert abs(len(rows) - 1 - 1100) <= 2, len(rows)  # one row every 10 ms

    # Without --cycle-trace the trace goes into the program's build tree, not the
    # working directory; the image is found beside the program too.
    cwd = os.path.join(tmp, "elsewhere")
    os.mkdir(cwd)
    build = os.path.dirname(os.path.dirname(os.path.abspath(vb)))
    default_trace = os.path.join(build, "cycle-hop.csv")
    run = subprocess.run([os.path.abspath(vb), "--cycle", cycle, "--console", "none", "--time", "3"], cwd=cwd,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert os.listdir(cwd) == [], os.listdir(cwd)
    assert f"trace            {default_trace}" in run.stdout, run.stdout
    for leftover in (default_trace, default_trace[:-4] + ".json"):
        os.remove(leftover)

    drawn = subprocess.run([plot, trace, "--first", "speed", "--print-script"], capture_output=True, text=True,
                           check=True).stdout
    titles = [line for line in drawn.splitlines() if line.startswith("set title")]
    assert titles[0] == "set title 'speed'", titles
