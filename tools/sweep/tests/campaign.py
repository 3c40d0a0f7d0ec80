"""The sweep's scale, measured (a benchmark that prints figures, not a test):
a 64-point Latin hypercube of 5-s default drives run one after another without
Dask, on LocalClusters of 1, 2, 4, 8 and all cores, and through a scheduler
and two workers started by hand (the stand-in for two machines), with the
cost per point beyond the board run itself.
Usage: campaign.py KELVARA_SWEEP OUT_DIR"""
import csv
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sweep, out = sys.argv[1:3]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
SWEEP_FILE = os.path.join(out, "scale.toml")
with open(SWEEP_FILE, "w") as f:
    f.write("""# 64 points: 4 corners and 60 of a Latin hypercube, 5-s runs of the default drive.
[run]
scenario = "drive"
time = 5.0
[design]
kind = "lhs"
points = 60
seed = 1
[param]
armature_inductance = { from = 50e-6, to = 200e-6, scale = "log" }
motor_constant = { center = 0.12, percent = 10 }
[metrics]
armature_step = [1.80, 2.30]
ripple = [2.4, 2.8]
""")


def sweep_run(name, extra):
    folder = os.path.join(out, name)
    started = time.monotonic()
    done = subprocess.run([sweep, SWEEP_FILE, "--out", folder] + extra, capture_output=True, text=True)
    wall = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"{name}: exit {done.returncode}\n{done.stderr}")
    with open(os.path.join(folder, "sweep.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    return wall, rows


cores = os.cpu_count()
print(f"64 points of 5-s runs; {cores} cores; load average before: {os.getloadavg()[0]:.1f}")
figures = []
wall, rows = sweep_run("all-cores", ["--workers", str(cores)])
figures.append((f"LocalCluster, {cores} workers", wall))

# One after another, without Dask: the same commands in a folder of their own.
scratch = tempfile.mkdtemp(prefix="kelvara-campaign-")
started = time.monotonic()
for row in rows:
    subprocess.run(row["command"], shell=True, cwd=scratch, capture_output=True, check=False)
serial = time.monotonic() - started
shutil.rmtree(scratch, ignore_errors=True)
figures.insert(0, ("one after another, no Dask", serial))
board = sum(float(r["board_s"]) for r in rows)
task = sum(float(r["wall_s"]) for r in rows)

for workers in (1, 2, 4, 8):
    if workers < cores:
        figures.append((f"LocalCluster, {workers} worker{'s' if workers > 1 else ''}",
                        sweep_run(f"workers-{workers}", ["--workers", str(workers)])[0]))

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
address = f"tcp://127.0.0.1:{port}"
started_processes = [subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port),
                                       "--dashboard-address", "127.0.0.1:0"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)]
try:
    for n in range(2):
        started_processes.append(subprocess.Popen(
            ["dask", "worker", address, "--nworkers", "1", "--nthreads", "1", "--dashboard-address", "127.0.0.1:0",
             "--local-directory", os.path.join(out, f"dask-worker-{n}")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(5)  # both workers registered before the clock starts
    figures.append(("scheduler and 2 workers by hand", sweep_run("scheduler", ["--scheduler", address])[0]))
finally:
    for process in started_processes:
        process.terminate()
    for process in started_processes:
        process.wait(timeout=30)

print(f"{'':34} {'wall s':>8} {'speed-up':>9}")
for name, seconds in figures:
    print(f"{name:34} {seconds:8.1f} {serial / seconds:9.2f}")
print(f"board runs alone (sum over the points, all-cores sweep): {board:.1f} s, {board / len(rows):.3f} s a point")
print(f"in the task beyond the board run (temporary folder, metrics): {(task - board) / len(rows) * 1e3:.0f} ms a point")
one = dict(figures).get("LocalCluster, 1 worker")
if one:
    print(f"a 1-worker LocalCluster beyond running the commands one after another: "
          f"{(one - serial) / len(rows) * 1e3:.0f} ms a point (cluster start, checks, collation included)")
