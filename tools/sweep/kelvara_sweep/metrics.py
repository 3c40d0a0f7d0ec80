"""The metrics of one board run, from what the run leaves: the summary on
standard output (peaks against the ratings, hazards), the millisecond trace
(each millisecond's lowest and highest currents: ripple), the fine trace of the
step window (rise, overshoot, settling) and a drive cycle's JSON report.

Each metric says which way is worse, for the report's worst cases."""
import json
import math
import re

import numpy

# name: (what it needs, the worse direction, what it is)
STEP = {
    "overshoot_pct": ("high", "overshoot of the current beyond its final value, % of the step"),
    "rise_ms": ("high", "10 % to 90 % rise time of the current, ms"),
    "settling_ms": ("high", "from the reference step until the current stays within 2 % of the step around its final value, ms"),
    "step_error_pct": ("high", "final value's distance from the reference, % of the reference step (magnitude)"),
}
TABLE = {}
for channel in ("armature", "field"):
    for suffix, (worse, meaning) in STEP.items():
        TABLE[f"{channel}_{suffix}"] = (f"{channel}_step", worse, f"{channel}: {meaning}")
TABLE["armature_ripple_A"] = ("ripple", "high", "armature current ripple, peak to peak (median over the window's milliseconds), A")
TABLE["field_ripple_A"] = ("ripple", "high", "field current ripple, peak to peak (median over the window's milliseconds), A")
# From the --cycle report (its JSON keys).
CYCLE = {
    "speed_error_rms_km_h": "high",
    "speed_error_worst_km_h": "high",
    "outside_band_share": "high",
    "net_Wh_per_km": "high",
    "regenerated_kJ": "low",
    "recovered_share": "low",
}
for key, worse in CYCLE.items():
    TABLE[key] = ("cycle", worse, f"drive cycle report: {key}")
# Figures of the drive summary: (metric, pattern with the number as its group,
# worse direction). A figure the board adds to its summary is one line here.
SUMMARY_FIGURES = [
    ("battery_net_Wh", r"^battery .*\(([-\d.]+) Wh net\)", "high"),
    ("energy_balance_error_pct", r"energy balance error ([-\d.]+) %", "high"),
    ("armature_temperature_peak_C", r"^temperatures +peak armature ([-\d.]+) of", "high"),
    ("field_temperature_peak_C", r"^temperatures .*, field ([-\d.]+) of", "high"),
    ("chopper_high_temperature_peak_C", r"^temperatures .*chopper high side ([-\d.]+) and", "high"),
    ("chopper_low_temperature_peak_C", r"^temperatures .*low side ([-\d.]+) of", "high"),
    ("link_ripple_current_A", r"^dc link +capacitor ripple current ([-\d.]+) A", "high"),
]
for name, _pattern, worse in SUMMARY_FIGURES:
    TABLE[name] = (None, worse, f"drive summary: {name}")

NEEDS = {
    "armature_step": "metrics.armature_step = [from, to] (seconds around the armature reference's step)",
    "field_step": "metrics.field_step = [from, to] (seconds around the field reference's step)",
    "ripple": "metrics.ripple = [from, to] (seconds of steady running)",
    "cycle": "run.cycle (a drive cycle)",
}
# Smallest reference change taken as a step (A).
STEP_THRESHOLD = {"armature": 1.0, "field": 0.1}
SETTLING_BAND = 0.02


def applicable(windows, with_cycle):
    return [name for name, (need, _w, _m) in TABLE.items()
            if need is None or (need == "cycle" and with_cycle) or need in windows]


def refusal(name, windows, with_cycle):
    if name not in TABLE:
        return f"unknown metric '{name}' ({', '.join(TABLE)}; peaks against the ratings come with every run)"
    need = TABLE[name][0]
    if need is None or (need == "cycle" and with_cycle) or need in windows:
        return None
    return f"metric {name} needs {NEEDS[need]}"


def worse_direction(name):
    if name.endswith("_of_rating"):
        return "high"
    return TABLE[name][1] if name in TABLE else None


_RATED = re.compile(r"([a-z][a-z ]*?) ([-\d.]+) (\S+) of ([-\d.]+) \S+")


def summary_figures(stdout):
    """Peaks against ratings (every item of the summary's "worst vs rating"
    line) and the hazards line."""
    figures = {}
    hazards = ""
    for line in stdout.splitlines():
        if line.startswith("worst vs rating"):
            for name, peak, unit, rating in _RATED.findall(line[len("worst vs rating"):]):
                key = name.strip().replace(" ", "_")
                unit = unit.replace("/", "_")
                figures[f"{key}_peak_{unit}"] = float(peak)
                figures[f"{key}_of_rating"] = float(peak) / float(rating) if float(rating) else math.nan
        elif line.startswith("hazards"):
            hazards = line[len("hazards"):].strip()
    for name, pattern, _worse in SUMMARY_FIGURES:
        match = re.search(pattern, stdout, re.MULTILINE)
        if match:
            figures[name] = float(match.group(1))
    return figures, hazards


def _read(path, columns):
    """The columns of a CSV as arrays (pandas' reader: a fine trace has some
    hundred thousand rows)."""
    import pandas
    frame = pandas.read_csv(path, usecols=columns)
    return [frame[c].to_numpy(dtype=float) for c in columns]


def ripple(trace_path, window):
    """Median over the window's milliseconds of each current's peak-to-peak span."""
    columns = ["time_s", "armature_min_A", "armature_max_A", "field_min_A", "field_max_A"]
    time, armature_min, armature_max, field_min, field_max = _read(trace_path, columns)
    inside = (time >= window[0]) & (time <= window[1])
    spans = {"armature": (armature_max - armature_min)[inside], "field": (field_max - field_min)[inside]}
    return {f"{channel}_ripple_A": float(numpy.median(values)) if len(values) else math.nan
            for channel, values in spans.items()}


def step_response(times, current, reference, threshold):
    """Rise, overshoot, settling and final error of the first reference step in
    the samples; None where the window holds no step."""
    moved = numpy.nonzero(numpy.abs(reference - reference[0]) > threshold)[0]
    if len(moved) == 0:
        return None
    start = moved[0]
    t, y, r = times[start:], current[start:], reference[start:]
    tail = slice(int(len(t) * 0.8), None)
    final = float(numpy.mean(y[tail]))
    target = float(numpy.median(r[tail]))
    step = final - float(y[0])
    if abs(step) < threshold:
        return {"overshoot_pct": math.nan, "rise_ms": math.nan, "settling_ms": math.nan,
                "step_error_pct": 100.0}
    z = (y - y[0]) / step
    reached_10 = numpy.nonzero(z >= 0.1)[0]
    reached_90 = numpy.nonzero(z >= 0.9)[0]
    rise = (t[reached_90[0]] - t[reached_10[0]]) * 1e3 if len(reached_90) else math.nan
    outside = numpy.nonzero(numpy.abs(z - 1.0) > SETTLING_BAND)[0]
    settling = (t[outside[-1]] - t[0]) * 1e3 if len(outside) else 0.0
    reference_step = target - float(reference[0])
    return {
        "overshoot_pct": max(0.0, float(numpy.max(z)) - 1.0) * 100.0,
        "rise_ms": float(rise),
        "settling_ms": float(settling),
        "step_error_pct": abs(target - final) / abs(reference_step) * 100.0 if reference_step else math.nan,
    }


def step_metrics(fine_path, windows):
    time, armature, field, armature_ref, field_ref = _read(
        fine_path, ["time_s", "armature_A", "field_A", "armature_ref_A", "field_ref_A"])
    figures, notes = {}, []
    columns = {"armature": (armature, armature_ref), "field": (field, field_ref)}
    for channel, (current, reference) in columns.items():
        window = windows.get(f"{channel}_step")
        if not window:
            continue
        inside = (time >= window[0]) & (time <= window[1])
        result = step_response(time[inside], current[inside], reference[inside],
                               STEP_THRESHOLD[channel]) if inside.any() else None
        if result is None:
            notes.append(f"no {channel} reference step in {window[0]} to {window[1]} s")
            result = {key: math.nan for key in STEP}
        figures.update({f"{channel}_{key}": value for key, value in result.items()})
    return figures, notes


def cycle_metrics(json_path):
    with open(json_path) as f:
        report = json.load(f)
    return {key: float(report[key]) for key in CYCLE if key in report}
