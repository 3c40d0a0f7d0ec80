"""Real sweeps on a LocalCluster of two workers, short runs:
- the 2x2 grid of examples/inductance_gain.toml gives four passed rows whose
  armature ripple falls as the inductance rises, with report, tables and plots;
- a point that fails (its armature rating below the drive's 100 A) is a failure
  in the results, and its command, run alone, fails the same way;
- a resumed sweep runs only the missing point and leaves the others alone;
- a run beyond its timeout is a timed-out result, not a lost point.
Usage: grid_sweep_test.py KELVARA_SWEEP"""
import json
import os
import subprocess

from sweep_test_support import check, finish, here, run, table, work

# The 2x2 grid.
grid = os.path.join(work, "grid")
done = run([os.path.join(here, "..", "examples", "inductance_gain.toml"), "--out", grid])
check(done.returncode == 0, f"grid: exit {done.returncode}\n{done.stderr}")
rows = table(grid) if os.path.exists(os.path.join(grid, "sweep.csv")) else []
check([r["status"] for r in rows] == ["passed"] * 4, f"grid: four passed rows, got {rows}")
for gain in ("45", "90"):
    ripple = sorted((float(r["param.armature_inductance"]), float(r["armature_ripple_A"]))
                    for r in rows if r["firmware.Kp_kotva"] == gain)
    check(len(ripple) == 2 and ripple[0][1] > 2 * ripple[1][1] > 0,
          f"Kp_kotva {gain}: ripple falls as inductance rises (x4 inductance), got {ripple}")
rise = {r["firmware.Kp_kotva"]: float(r["armature_rise_ms"]) for r in rows if r["param.armature_inductance"] == "5e-05"}
check(len(rise) == 2 and rise["90"] < rise["45"], f"the larger gain rises faster: {rise}")
check(all(0.0 < float(r["armature_of_rating"]) < 1.0 and r["hazards"] == "none" for r in rows),
      "peaks against the ratings and no hazards in every row")
for name in ("report.json", "sweep.h5", "pass-fail.png", "plot-armature_ripple_A.png"):
    check(os.path.exists(os.path.join(grid, name)), f"grid: {name} written")

# Resume: one point's result gone, only that point runs again.
kept = os.path.join(grid, "points", "0001", "result.json")
before = os.stat(kept).st_mtime_ns
os.remove(os.path.join(grid, "points", "0002", "result.json"))
done = run([os.path.join(here, "..", "examples", "inductance_gain.toml"), "--out", grid, "--resume"])
check(done.returncode == 0 and "resuming: 3 of 4 points done, 1 to run" in done.stderr, f"resume:\n{done.stderr}")
check(os.path.exists(os.path.join(grid, "points", "0002", "result.json")), "resume ran the missing point")
check(os.stat(kept).st_mtime_ns == before, "resume left the finished points alone")
check(len(table(grid)) == 4, "resume: four rows again")
done = run([os.path.join(here, "..", "examples", "inductance_gain.toml"), "--out", grid])
check(done.returncode == 2 and "--resume to go on with it" in done.stderr, f"no silent overwrite:\n{done.stderr}")

# A failing point.
failing = os.path.join(work, "failing.toml")
with open(failing, "w") as f:
    f.write('[run]\nscenario = "drive"\ntime = 2.0\n[param]\nmax_armature_current = [300, 50]\n')
out = os.path.join(work, "failing")
done = run([failing, "--out", out])
check(done.returncode == 1, f"failing sweep: exit {done.returncode} (want 1)\n{done.stderr}")
with open(os.path.join(out, "report.json")) as f:
    report = json.load(f)
failed = report["failures"]
check(len(failed) == 1 and failed[0]["index"] == 1 and failed[0]["status"] == "failed"
      and "overcurrent" in failed[0]["hazards"], f"one failure, the 50-A rating: {failed}")
if failed:
    alone = subprocess.run(failed[0]["command"], shell=True, cwd=work, capture_output=True, text=True, timeout=120)
    check(alone.returncode == 1, f"the failure's command alone: exit {alone.returncode}")
    hazards = [line for line in alone.stdout.splitlines() if line.startswith("hazards")]
    check(hazards and hazards[0][len("hazards"):].strip() == failed[0]["hazards"],
          f"the same hazards alone: {hazards} against {failed[0]['hazards']}")
check(report["counts"] == {"passed": 1, "failed": 1}, f"counts: {report['counts']}")

# A timeout is a result.
slow = os.path.join(work, "slow.toml")
with open(slow, "w") as f:
    f.write('[run]\nscenario = "drive"\ntime = 20.0\ntimeout = 0.3\n[param]\nvehicle_mass = [200, 300]\n')
out = os.path.join(work, "slow")
done = run([slow, "--out", out])
rows = table(out) if os.path.exists(os.path.join(out, "sweep.csv")) else []
check(done.returncode == 1 and [r["status"] for r in rows] == ["timeout", "timeout"],
      f"timeouts: exit {done.returncode}, {[r.get('status') for r in rows]}\n{done.stderr}")

finish("sweeps: 4 passed, 0 failed")
