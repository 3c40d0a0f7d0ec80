"""Ctrl-C (to the process group) in the middle of a sweep keeps what finished: the program exits 130
with the finished points collated (report.json says interrupted and names the
points not run), no board run of the sweep goes on after it, and --resume runs
exactly the points not run; SIGTERM does the same with exit 143. Usage: interrupt_test.py KELVARA_SWEEP"""
import json
import os
import signal
import subprocess
import sys
import time

from sweep_test_support import check, finish, table, work

POINTS = 30
MARK = "vehicle_mass=251.125"  # in every command of this sweep, and of no other
sweep_file = os.path.join(work, "interrupted.toml")
with open(sweep_file, "w") as f:
    f.write(f'[run]\nscenario = "drive"\ntime = 2.0\n[design]\nkind = "random"\npoints = {POINTS}\nseed = 2\n'
            f'[param]\nvehicle_mass = 251.125\nrolling_resistance = {{ uniform = [0.01, 0.02] }}\n')
out = os.path.join(work, "out")
points = os.path.join(out, "points")


def finished():
    if not os.path.isdir(points):
        return 0
    return sum(os.path.exists(os.path.join(points, p, "result.json")) for p in os.listdir(points))


BOARD = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "kelvara-vb")  # this build's board


def board_runs_left():
    listing = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [line for line in listing.splitlines() if line.startswith(BOARD + " ") and MARK in line]


# Ctrl-C as a terminal sends it: to the whole process group, whose leader the
# program is here (SIGINT at its default action, as a shell's foreground job has it).
sweep = subprocess.Popen([sys.argv[1], sweep_file, "--out", out, "--workers", "2"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, start_new_session=True,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
deadline = time.monotonic() + 120
while finished() < 4 and time.monotonic() < deadline and sweep.poll() is None:
    time.sleep(0.05)
os.killpg(sweep.pid, signal.SIGINT)
stdout, stderr = sweep.communicate(timeout=120)
kept = finished()
check(sweep.returncode == 130, f"interrupted: exit {sweep.returncode} (want 130)\n{stderr}")
check(4 <= kept < POINTS, f"interrupted after 4 points: {kept} kept")
check("--resume runs them" in stderr and "Traceback" not in stderr, f"says how to go on, and only that:\n{stderr}")
time.sleep(0.5)
check(not board_runs_left(), f"board runs left after the interrupt: {board_runs_left()}")
if os.path.exists(os.path.join(out, "report.json")):
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    check(report["interrupted"] and report["finished"] == kept and len(report["not_run"]) == POINTS - kept,
          f"report: interrupted {report['interrupted']}, finished {report['finished']}, not run {report['not_run']}")
    check(len(table(out)) == kept, "sweep.csv holds the finished points")
else:
    check(False, "no report.json after the interrupt")

# SIGTERM (a batch system's stop) on the resumed sweep: the same, with 143.
resumed = subprocess.Popen([sys.argv[1], sweep_file, "--out", out, "--workers", "2", "--resume"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
deadline = time.monotonic() + 120
while finished() < kept + 2 and time.monotonic() < deadline and resumed.poll() is None:
    time.sleep(0.05)
resumed.terminate()
stdout, stderr = resumed.communicate(timeout=120)
kept_then = finished()
check(resumed.returncode == 143 and kept + 2 <= kept_then < POINTS and "Traceback" not in stderr,
      f"terminated: exit {resumed.returncode} (want 143), {kept_then} kept\n{stderr}")
time.sleep(0.5)
check(not board_runs_left(), f"board runs left after SIGTERM: {board_runs_left()}")

done = subprocess.run([sys.argv[1], sweep_file, "--out", out, "--workers", "2", "--resume"],
                      capture_output=True, text=True, timeout=240)
check(done.returncode == 0 and f"resuming: {kept_then} of {POINTS} points done, {POINTS - kept_then} to run" in done.stderr,
      f"resume: exit {done.returncode}\n{done.stderr}")
check(sorted(int(r["index"]) for r in table(out)) == list(range(POINTS)), "every point once after the resume")
finish("interrupt: 1 passed, 0 failed")
