"""What the sweep tests share: the program under test (argv[1]), a scratch
folder, sweeps on a LocalCluster of two workers, and the failures collected."""
import csv
import os
import subprocess
import sys
import tempfile

sweep = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix="kelvara-sweep-test-")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(argv):
    return subprocess.run([sweep] + argv + ["--workers", "2"], capture_output=True, text=True, timeout=240)


def table(folder):
    with open(os.path.join(folder, "sweep.csv"), newline="") as f:
        return list(csv.DictReader(f))


def finish(passed_line):
    if failures:
        print("\n\n".join(failures))
        print(f"kept for a look: {work}")
        sys.exit(1)
    subprocess.run(["rm", "-rf", work])
    print(passed_line)
