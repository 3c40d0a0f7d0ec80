"""The output folder. Each finished point is saved at once as
points/NNNN/result.json (written whole, then renamed), with the script of
its own (firmware variables, random inputs) that its command uses, so that an interrupted sweep keeps what finished and
a resumed one runs only the missing points. At the end (or the interrupt) the
results are collated: sweep.csv (one row a point), sweep.h5 where
python3-tables is installed, and report.json (worst cases and failures with
the commands that reproduce them)."""
import importlib.util
import json
import math
import os
import shlex

SWEEP_COPY = "sweep.toml"
POINTS = "points"


class OutputError(Exception):
    pass


def point_folder(out, index):
    return os.path.join(out, POINTS, f"{index:04d}")


def prepare(out, sweep, resume):
    """Creates or reopens the folder; the indices of the points already done."""
    copy = os.path.join(out, SWEEP_COPY)
    if os.path.exists(copy):
        with open(copy) as f:
            started_with = f.read()
        if not resume:
            raise OutputError(f"{out} holds a sweep already: --resume to go on with it, or another --out")
        if started_with != sweep.text:
            raise OutputError(f"{out} was started with another sweep file ({copy}): "
                              "resume with that file, or start a new --out")
    elif resume:
        raise OutputError(f"--resume: {out} holds no sweep to resume")
    os.makedirs(os.path.join(out, POINTS), exist_ok=True)
    if not os.path.exists(copy):
        with open(copy, "w") as f:
            f.write(sweep.text)
    return {result["index"] for result in load_results(out)}


def unprepare(out):
    """Undoes prepare() of a new folder where no point ran."""
    for path, remove in ((os.path.join(out, SWEEP_COPY), os.remove), (os.path.join(out, POINTS), os.rmdir),
                         (out, os.rmdir)):
        try:
            remove(path)
        except OSError:
            pass  # not empty or not there: it held more than this sweep put there


def save(out, result, script_text, reproduce):
    folder = point_folder(out, result["index"])
    os.makedirs(folder, exist_ok=True)
    if script_text:
        with open(os.path.join(folder, "point.vbs"), "w") as f:
            f.write(script_text)
    result = dict(result, command=shlex.join(reproduce))
    temporary = os.path.join(folder, "result.json.part")
    with open(temporary, "w") as f:
        json.dump(_plain(result), f, indent=1)
    os.replace(temporary, os.path.join(folder, "result.json"))
    return result


def load_results(out):
    root = os.path.join(out, POINTS)
    results = []
    if not os.path.isdir(root):
        return results
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name, "result.json")
        if os.path.exists(path):
            with open(path) as f:
                results.append(json.load(f))
    return results


def _plain(value):
    """JSON without NaN: a missing figure is null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return value


def rows(results):
    table = []
    for result in sorted(results, key=lambda r: r["index"]):
        row = {"index": result["index"], "seed": result["seed"], "status": result["status"],
               "exit_status": result["exit_status"], "hazards": result["hazards"]}
        row.update(result["values"])
        row.update({k: (math.nan if v is None else v) for k, v in result["figures"].items()})
        row.update(wall_s=result["wall_s"], board_s=result.get("board_s", 0.0), worker=result["worker"], message=result["message"],
                   notes="; ".join(result["notes"]), command=result["command"])
        table.append(row)
    return table


def write_tables(out, table):
    """sweep.csv, and sweep.h5 where python3-tables is there; the files written."""
    import pandas
    frame = pandas.DataFrame(table)
    written = [os.path.join(out, "sweep.csv")]
    frame.to_csv(written[0], index=False)
    if importlib.util.find_spec("tables") is None:  # pandas writes HDF5 through python3-tables
        return written, frame
    path = os.path.join(out, "sweep.h5")
    frame.to_hdf(path, key="sweep", mode="w", format="table")
    written.append(path)
    return written, frame


WORST_KEPT = 3


def report(out, sweep, results, total, interrupted):
    from . import metrics
    done = {r["index"] for r in results}
    counts = {}
    for result in results:
        counts[result["status"]] = counts.get(result["status"], 0) + 1
    figures = sorted({k for r in results for k in r["figures"]})
    worst = {}
    for name in figures:
        direction = metrics.worse_direction(name)
        if direction is None:
            continue
        ranked = [r for r in results if r["figures"].get(name) is not None
                  and math.isfinite(r["figures"][name])]
        ranked.sort(key=lambda r: r["figures"][name], reverse=direction == "high")
        worst[name] = [{"index": r["index"], "value": r["figures"][name], "status": r["status"],
                        "values": r["values"], "command": r["command"]} for r in ranked[:WORST_KEPT]]
    failures = [{"index": r["index"], "status": r["status"], "exit_status": r["exit_status"],
                 "hazards": r["hazards"], "message": r["message"], "values": r["values"], "command": r["command"]}
                for r in sorted(results, key=lambda r: r["index"]) if r["status"] != "passed"]
    document = {
        "sweep": os.path.abspath(sweep.path), "design": sweep.design, "points": total,
        "finished": len(results), "interrupted": interrupted, "counts": counts,
        "not_run": [i for i in range(total) if i not in done],
        "worse_is": {name: metrics.worse_direction(name) for name in worst},
        "worst": worst, "failures": failures,
    }
    path = os.path.join(out, "report.json")
    with open(path, "w") as f:
        json.dump(_plain(document), f, indent=1)
    return path, document
