"""One point of a sweep: one kelvara-vb run in a temporary folder of its own,
and its result (status, exit status, hazards, peaks against the ratings, the
metrics and the command line). This is the function the cluster's workers run;
it takes and returns plain data."""
import math
import os
import shutil
import socket
import subprocess
import tempfile
import time

from . import metrics

POINT_SCRIPT = "point.vbs"
TRACE = "trace.csv"
FINE_TRACE = "fine.csv"
CYCLE_TRACE = "cycle.csv"


def firmware_script(set_at, assignments, index):
    lines = [f"# Firmware variables of point {index}, written before the main loop starts."]
    lines += [f"{set_at:g} set {name} {value}" for name, value in assignments]
    return "\n".join(lines) + "\n"


def point_script(set_at, assignments, index, inputs=""):
    """The point's own script: its firmware variables, then any random inputs."""
    return (firmware_script(set_at, assignments, index) if assignments else "") + inputs


def _number(value):
    if isinstance(value, str):
        return value
    return str(value) if isinstance(value, int) else repr(float(value))


def command(task, script_path=POINT_SCRIPT):
    """kelvara-vb's command line for the task; output files in the current folder."""
    run = task["run"]
    line = [task["program"], task["elf"], "--console", "none", "--no-progress", "--plant",
            "--seed", str(task["seed"])]
    for scenario in run["scenarios"]:
        line += ["--script", scenario]
    if task["script"]:
        line += ["--script", script_path]
    if run["cycle"]:
        line += ["--cycle", run["cycle"], "--cycle-trace", CYCLE_TRACE]
    params = dict(task["params"])
    params.setdefault("noise_seed", task["seed"])
    for name, value in params.items():
        line += ["--param", f"{name}={_number(value)}"]
    if run["time"] is not None:
        line += ["--time", repr(float(run["time"]))]
    if run["allow"]:
        line += ["--allow", ",".join(run["allow"])]
    windows = task["windows"]
    if "ripple" in windows:
        line += ["--trace", TRACE]
    steps = [windows[key] for key in ("armature_step", "field_step") if key in windows]
    if steps:
        line += ["--fine-trace", f"{min(w[0] for w in steps):g}:{max(w[1] for w in steps):g}:{FINE_TRACE}"]
    return line


def _status(exit_status):
    return {0: "passed", 1: "failed", 2: "refused"}.get(exit_status, "crashed")


def _board_messages(stderr):
    lines = [line for line in stderr.splitlines() if line.startswith("kelvara-vb:")]
    return "; ".join(line[len("kelvara-vb:"):].strip() for line in lines[-3:])


def _figures(task, folder, stdout, notes):
    figures, hazards = metrics.summary_figures(stdout)
    windows = task["windows"]
    sources = []
    if "ripple" in windows:
        sources.append((TRACE, lambda path: metrics.ripple(path, windows["ripple"])))
    if any(key in windows for key in ("armature_step", "field_step")):
        def steps(path):
            found, step_notes = metrics.step_metrics(path, windows)
            notes.extend(step_notes)
            return found
        sources.append((FINE_TRACE, steps))
    if task["run"]["cycle"]:
        sources.append((CYCLE_TRACE[:-4] + ".json", metrics.cycle_metrics))
    for name, compute in sources:
        path = os.path.join(folder, name)
        try:
            figures.update(compute(path))
        except (OSError, ValueError, KeyError, IndexError) as error:
            notes.append(f"{name}: {error}")
    wanted = set(task["metrics"])
    kept = {key: value for key, value in figures.items()
            if key in wanted or key.endswith("_of_rating") or "_peak_" in key}
    for key in wanted - set(kept):
        kept[key] = math.nan
    return kept, hazards


def run_point(task):
    """Runs one point; a failure, a refusal or a timeout is a result too."""
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix=f"kelvara-sweep-{task['index']:04d}-")
    notes = []
    result = {"index": task["index"], "seed": task["seed"], "values": task["values"],
              "worker": socket.gethostname()}
    try:
        if task["script"]:
            with open(os.path.join(folder, POINT_SCRIPT), "w") as f:
                f.write(task["script"])
        line = command(task)
        # The run ends with the worker that started it, and a Ctrl-C on the
        # client's terminal does not reach it (its own session).
        guard = ["setpriv", "--pdeathsig", "KILL"] if shutil.which("setpriv") else []
        board_started = time.monotonic()
        try:
            done = subprocess.run(guard + line, cwd=folder, capture_output=True, text=True,
                                  timeout=task["run"]["timeout"], start_new_session=True)
            result.update(status=_status(done.returncode), exit_status=done.returncode,
                          message=_board_messages(done.stderr) if done.returncode else "")
            stdout = done.stdout
        except subprocess.TimeoutExpired as expired:
            stdout = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
            result.update(status="timeout", exit_status=None,
                          message=f"no end within the timeout of {task['run']['timeout']:g} s")
        result["board_s"] = time.monotonic() - board_started
        figures, hazards = _figures(task, folder, stdout, notes)
        result.update(figures=figures, hazards=hazards or ("unknown" if result["status"] != "passed" else "none"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    result["notes"] = notes
    result["wall_s"] = time.monotonic() - started
    return result
