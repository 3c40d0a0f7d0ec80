"""kelvara-sweep on a Dask scheduler and two workers started by hand (in
another folder, without this program on their path: the task travels with
its function), all on 127.0.0.1: the 2x2 grid gives the same rows as on a
LocalCluster. Usage: scheduler_test.py KELVARA_SWEEP"""
import os
import socket
import subprocess
import sys

from sweep_test_support import check, finish, here, run, table, work


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


port = free_port()
address = f"tcp://127.0.0.1:{port}"
environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
started = []
try:
    started.append(subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port),
                                     "--dashboard-address", "127.0.0.1:0"], cwd="/", env=environment,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for n in range(2):
        started.append(subprocess.Popen(["dask", "worker", address, "--nworkers", "1", "--nthreads", "1",
                                         "--dashboard-address", "127.0.0.1:0",
                                         "--local-directory", os.path.join(work, f"worker{n}")],
                                        cwd="/", env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    example = os.path.join(here, "..", "examples", "inductance_gain.toml")
    # The client waits for the scheduler to come up (its connect timeout), the
    # tasks for the workers.
    done = subprocess.run([sys.argv[1], example, "--out", os.path.join(work, "remote"), "--scheduler", address],
                          capture_output=True, text=True, timeout=240)
    check(done.returncode == 0, f"remote sweep: exit {done.returncode}\n{done.stderr}")
    local = run([example, "--out", os.path.join(work, "local")])
    check(local.returncode == 0, f"local sweep: exit {local.returncode}\n{local.stderr}")

    def figures(name):
        return [(r["status"], r["param.armature_inductance"], r["firmware.Kp_kotva"], r["armature_ripple_A"],
                 r["armature_rise_ms"]) for r in table(os.path.join(work, name))]

    if done.returncode == 0 and local.returncode == 0:
        check(figures("remote") == figures("local"), f"remote {figures('remote')}\nlocal {figures('local')}")
finally:
    for process in reversed(started):
        process.terminate()
    for process in started:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
finish("scheduler: 1 passed, 0 failed")
