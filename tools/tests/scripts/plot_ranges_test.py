"""What `make run`'s plot shows: the data ranges gnuplot scales each panel of the
default drive's trace to lie within the physical ranges of the run.

    plot_ranges_test.py KELVARA_VB KELVARA_ELF KELVARA_PLOT DRIVE_SCRIPT

The drive runs with its trace; kelvara-plot's own gnuplot program is run with a
print of each panel's data range (GPVAL_DATA_Y_MIN/MAX, what autoscaling starts
from) after its plot. A panel's range must lie within what the model's own columns
in it span (widened by a quarter of that span; the duty panel within -1..1, the
firmware's signed duty), and a state panel's within its named states. A firmware
column that held RAM's fill before the start-up code (millions of amperes) would
stretch its panel far beyond that.
"""
import csv
import re
import subprocess
import sys
import tempfile

vb, elf, plot, drive = sys.argv[1:5]

# The trace's columns that come from the firmware's RAM; every other one is the motor
# model's or the board's.
FIRMWARE = {"armature_ref_A", "field_ref_A", "armature_measured_A", "field_measured_A", "field_limit_A",
            "armature_output_duty", "stav_FSM0", "stav", "lever_position"}


def panel_ranges(script):
    """Runs the plot program on a null terminal; (title, ymin, ymax, y2min, y2max) per panel."""
    lines, title, command = [], None, ""
    for line in script.splitlines():
        if line.startswith("set terminal"):
            line = "set terminal unknown"
        elif line.startswith("set output"):
            continue
        m = re.match(r"set title '(.*)'$", line)
        if m:
            title = m.group(1).replace("''", "'")
        lines.append(line)
        if line.startswith("plot ") or command:
            command += line
            if line.endswith("\\"):
                continue
            lines.append(f"print sprintf('range|{title}|%.9g|%.9g', GPVAL_DATA_Y_MIN, GPVAL_DATA_Y_MAX)")
            if "axes x1y2" in command:
                lines.append(f"print sprintf('range2|{title}|%.9g|%.9g', GPVAL_DATA_Y2_MIN, GPVAL_DATA_Y2_MAX)")
            command = ""
    out = subprocess.run(["gnuplot"], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    ranges = {}
    for line in out.stderr.splitlines():
        if line.startswith("range"):
            kind, name, low, high = line.split("|")
            ranges[(name, kind == "range2")] = (float(low), float(high))
    return ranges


with tempfile.TemporaryDirectory(prefix="kelvara-plot-ranges-") as tmp:
    trace = f"{tmp}/drive-trace.csv"
    subprocess.run([vb, elf, "--plant", "--script", drive, "--console", "none", "--no-progress", "--trace", trace],
                   check=True, capture_output=True)
    with open(trace) as f:
        rows = list(csv.reader(f))
    names, data = rows[0], rows[1:]

    script = subprocess.run([plot, trace, "--print-script"], check=True, capture_output=True, text=True).stdout
    ranges = panel_ranges(script)
    assert ranges, "no panel ranges printed"

    # Which columns each panel draws, from the plot program.
    panels, title = {}, None
    for line in script.splitlines():
        m = re.match(r"set title '(.*)'$", line)
        if m:
            title = m.group(1).replace("''", "'")
        for column, axes in re.findall(r"using 1:(\d+) every ::1( axes x1y2)?", line):
            panels.setdefault((title, bool(axes)), []).append(names[int(column) - 1])

    def span(column):
        i = names.index(column)
        values = [float(row[i]) for row in data if row[i] != ""]
        return min(values), max(values)

    checked = 0
    for key, (low, high) in ranges.items():
        title, right = key
        columns = panels[key]
        physical = [c for c in columns if c not in FIRMWARE]
        if physical:
            lo = min(span(c)[0] for c in physical)
            hi = max(span(c)[1] for c in physical)
            margin = 0.25 * (hi - lo)
            lo, hi = lo - margin, hi + margin
            if title == "duty":
                lo, hi = min(lo, -1.0), max(hi, 1.0)
        else:  # a state panel: its states' numbers
            states = re.search(rf"set title '{re.escape(title)}'.*?set yrange \[(-?[\d.]+):(-?[\d.]+)\]",
                               script, re.S)
            assert states, f"{title}: a panel of firmware columns only, and no named states"
            lo, hi = float(states.group(1)), float(states.group(2))
        assert lo <= low and high <= hi, \
            f"{title}{' (right)' if right else ''}: plotted {low:g}..{high:g}, the run spans {lo:g}..{hi:g} ({columns})"
        checked += 1
    assert checked >= 10, f"only {checked} panels checked"
    # The first row (1 ms) comes before the start-up code has run.
    firmware = [i for i, name in enumerate(names) if name in FIRMWARE]
    assert all(data[0][i] == "" for i in firmware), f"the firmware's cells of the first row are not empty: {data[0]}"
    assert all(data[-1][i] != "" for i in firmware), f"the firmware's cells of the last row are empty: {data[-1]}"
    print(f"{checked} panels within the run's physical ranges")
