"""kelvara-sweep on a Dask scheduler and workers started by hand (in another
folder, without this program on their path: the task travels with its
function), all on 127.0.0.1: the 2x2 grid gives the same rows as on a
LocalCluster, through a plain tcp:// scheduler with two workers and through a
tls:// one with certificates; a tls:// scheduler without them is refused with
a hint and leaves no output folder. Usage: scheduler_test.py KELVARA_SWEEP"""
import os
import socket
import subprocess
import sys

from sweep_test_support import check, finish, here, run, table, work

EXAMPLE = os.path.join(here, "..", "examples", "inductance_gain.toml")
ENVIRONMENT = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(argv):
    return subprocess.Popen(argv, cwd="/", env=ENVIRONMENT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cluster(protocol, workers, security):
    port = free_port()
    address = f"{protocol}://127.0.0.1:{port}"
    started = [start(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port), "--protocol", protocol,
                      "--dashboard-address", "127.0.0.1:0"] + security)]
    for n in range(workers):
        started.append(start(["dask", "worker", address, "--nworkers", "1", "--nthreads", "1",
                              "--dashboard-address", "127.0.0.1:0",
                              "--local-directory", os.path.join(work, f"{protocol}-worker{n}")] + security))
    return address, started


def stop(started):
    for process in reversed(started):
        process.terminate()
    for process in started:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()


def figures(name):
    return [(r["status"], r["param.armature_inductance"], r["firmware.Kp_kotva"], r["armature_ripple_A"],
             r["armature_rise_ms"]) for r in table(os.path.join(work, name))]


def sweep_on(address, name, extra=()):
    # The client waits for the scheduler to come up (its connect timeout), the tasks for the workers.
    return subprocess.run([sys.argv[1], EXAMPLE, "--out", os.path.join(work, name), "--scheduler", address] + list(extra),
                          capture_output=True, text=True, timeout=240)


local = run([EXAMPLE, "--out", os.path.join(work, "local")])
check(local.returncode == 0, f"local sweep: exit {local.returncode}\n{local.stderr}")

key, certificate = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
               check=True, capture_output=True)
security = ["--tls-ca-file", certificate, "--tls-cert", certificate, "--tls-key", key]

for protocol, workers, flags in (("tcp", 2, []), ("tls", 1, security)):
    address, started = cluster(protocol, workers, flags)
    try:
        done = sweep_on(address, protocol, flags)
        check(done.returncode == 0, f"{protocol} sweep: exit {done.returncode}\n{done.stderr}")
        if done.returncode == 0 and local.returncode == 0:
            check(figures(protocol) == figures("local"), f"{protocol} {figures(protocol)}\nlocal {figures('local')}")
        if protocol == "tls":
            bare = sweep_on(address, "tls-bare")
            check(bare.returncode == 2 and "tls:// needs --tls-ca-file" in bare.stderr
                  and not os.path.exists(os.path.join(work, "tls-bare")), f"tls without certificates:\n{bare.stderr}")
    finally:
        stop(started)
finish("scheduler: 1 passed, 0 failed")
