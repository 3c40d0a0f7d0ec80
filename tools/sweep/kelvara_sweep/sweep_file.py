"""A sweep file (TOML): the drive to run, the quantities to vary and how, the
design and the metrics. It is checked whole before anything runs: every
mistake is reported as FILE:LINE: what is wrong, and the board itself checks
the scenario, the plant values at their extremes and the firmware variables
(their names and ranges) in two runs of no simulated time."""
import os
import tomllib
from dataclasses import dataclass, field

from . import metrics as metric_table
from . import robustness as random_inputs
from .toml_lines import Lines
from .values import Fixed, Levels, Normal, Range, Uniform

TABLES = ("run", "design", "param", "firmware", "metrics", "robustness")
RUN_KEYS = ("scenario", "cycle", "time", "timeout", "seed", "allow", "set_at")
DESIGN_KEYS = ("kind", "points", "seed", "corners")
DESIGNS = ("grid", "lhs", "random")
METRIC_KEYS = ("compute", "armature_step", "field_step", "ripple")
ROBUSTNESS_KEYS = ("seeds", "inputs", "rate")
# More corners than this need `corners = false` (2^k runs before the hypercube).
MAX_CORNER_DIMENSIONS = 10
VALUE_FORMS = ("a number, a list, {from, to[, steps, scale]}, {center, percent[, steps]}, "
               "{normal = [mean, sd]} or {uniform = [low, high]}")


class SweepFileError(Exception):
    """Every refusal of one sweep file, one "FILE:LINE: rule" per line."""


@dataclass
class Quantity:
    kind: str   # "param" (plant parameter) or "firmware" (variable set at start)
    name: str
    values: object
    line: int

    @property
    def column(self):
        return f"{self.kind}.{self.name}"


@dataclass
class Board:
    """The programs a sweep runs and the folders its names refer to."""
    program: str        # kelvara-vb
    elf: str            # the firmware image
    scenarios: str      # folder of named scenarios (NAME.vbs)
    cycles: str         # folder of named drive cycles (NAME.csv)


@dataclass
class Sweep:
    path: str
    text: str
    scenarios: list = field(default_factory=list)  # the scripts of the drive, played together
    cycle: str = None
    time: float = None
    timeout: float = 300.0
    seed: int = 1
    allow: list = field(default_factory=list)
    set_at: float = 0.5
    design: str = "grid"
    points: int = 0
    design_seed: int = 1
    corners: bool = True
    quantities: list = field(default_factory=list)
    metrics: list = field(default_factory=list)
    windows: dict = field(default_factory=dict)
    # A robustness campaign: one point a seed, random inputs of these kinds.
    robustness: bool = False
    inputs: tuple = random_inputs.INPUTS
    rate: float = random_inputs.DEFAULT_RATE

    @property
    def varying(self):
        return [q for q in self.quantities if q.values.varies]

    @property
    def varied_columns(self):
        """The columns the points differ in (a robustness campaign's: its seed)."""
        return [q.column for q in self.varying] or (["robustness.seed"] if self.robustness else [])

    @property
    def name(self):
        return os.path.splitext(os.path.basename(self.path))[0]


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


class _Checker:
    def __init__(self, path, text, parameter_names):
        self.path = path
        self.lines = Lines(text)
        self.parameter_names = parameter_names
        self.errors = []

    def fail(self, line, message):
        self.errors.append((line, message))

    def key_line(self, table, key, inner=None):
        return self.lines.of_key(table, key, inner)

    def number(self, table, key, value, low=None, low_included=True, whole=False):
        line = self.key_line(table, key)
        if not _is_number(value) or (whole and not isinstance(value, int)):
            self.fail(line, f"{table}.{key} expects {'a whole number' if whole else 'a number'}, got {value!r}")
            return None
        if low is not None and (value < low or (not low_included and value == low)):
            self.fail(line, f"{table}.{key} must be {'at least' if low_included else 'above'} {low}, got {value}")
            return None
        return value

    def window(self, key, value):
        line = self.key_line("metrics", key)
        if (not isinstance(value, list) or len(value) != 2 or not all(_is_number(v) for v in value)
                or not 0 <= value[0] < value[1]):
            self.fail(line, f"metrics.{key} expects [from, to] in seconds with 0 <= from < to, got {value!r}")
            return None
        return (float(value[0]), float(value[1]))

    def values(self, kind, name, raw, design):
        """The quantity's values in one of the forms of VALUE_FORMS, or None (refused)."""
        line = self.key_line(kind, name)
        what = f"{kind}.{name}"
        whole = kind == "firmware"
        if _is_number(raw) or (isinstance(raw, str) and kind == "param"):
            if whole and not isinstance(raw, int):
                self.fail(line, f"{what}: firmware variables take whole numbers, got {raw!r}")
                return None
            return Fixed(raw)
        if isinstance(raw, list):
            return self._levels(line, what, whole, raw, kind == "param")
        keys = set(raw) if isinstance(raw, dict) else set()
        if keys in ({"normal"}, {"uniform"}):
            return self._distribution(kind, name, what, raw, design)
        if keys and keys - {"steps", "scale"} in ({"from", "to"}, {"center", "percent"}):
            return self._range(kind, name, what, raw, design)
        self.fail(line, f"{what} expects {VALUE_FORMS}, got {raw!r}")
        return None

    def _levels(self, line, what, whole, raw, words_allowed):
        if not raw:
            self.fail(line, f"{what}: an empty list has no values")
            return None
        if words_allowed and all(isinstance(v, str) for v in raw):
            return Levels(tuple(raw))
        bad = [v for v in raw if not _is_number(v) or (whole and not isinstance(v, int))]
        if bad:
            self.fail(line, f"{what}: {'firmware variables take whole numbers' if whole else 'expects numbers'}, "
                            f"got {bad[0]!r}")
            return None
        return Levels(tuple(raw))

    def _distribution(self, kind, name, what, raw, design):
        form = next(iter(raw))
        pair = raw[form]
        where = self.key_line(kind, name, form)
        if not isinstance(pair, list) or len(pair) != 2 or not all(_is_number(v) for v in pair):
            self.fail(where, f"{what}: {form} expects two numbers, got {pair!r}")
            return None
        if design == "grid":
            self.fail(self.key_line(kind, name),
                      f"{what}: a {form} distribution has no grid levels (use design kind lhs or random)")
            return None
        if form == "normal":
            if pair[1] <= 0:
                self.fail(where, f"{what}: the standard deviation must be positive, got {pair[1]}")
                return None
            return Normal(float(pair[0]), float(pair[1]))
        if not pair[0] < pair[1]:
            self.fail(where, f"{what}: uniform needs low < high, got {pair!r}")
            return None
        return Uniform(float(pair[0]), float(pair[1]))

    def _range(self, kind, name, what, raw, design):
        line = self.key_line(kind, name)
        ends = ("from", "to") if "from" in raw else ("center", "percent")
        if not all(_is_number(raw[end]) for end in ends):
            self.fail(self.key_line(kind, name, ends[0]), f"{what}: {ends[0]} and {ends[1]} must be numbers")
            return None
        if ends[0] == "from":
            low, high = raw["from"], raw["to"]
        else:
            if raw["percent"] <= 0:
                self.fail(self.key_line(kind, name, "percent"), f"{what}: percent must be positive, got {raw['percent']}")
                return None
            low, high = sorted((raw["center"] * (1 - raw["percent"] / 100), raw["center"] * (1 + raw["percent"] / 100)))
        if not low < high:
            self.fail(line, f"{what}: a range needs from < to, got from {low} to {high}")
            return None
        scale = raw.get("scale", "linear")
        if scale not in ("linear", "log"):
            self.fail(self.key_line(kind, name, "scale"), f"{what}: scale is linear or log, got {scale!r}")
            return None
        if scale == "log" and low <= 0:
            self.fail(self.key_line(kind, name, "scale"), f"{what}: a log scale needs a positive range, got from {low}")
            return None
        steps = raw.get("steps", 0)
        if "steps" in raw and (not isinstance(steps, int) or isinstance(steps, bool) or steps < 2):
            self.fail(self.key_line(kind, name, "steps"), f"{what}: steps must be a whole number of at least 2, got {steps!r}")
            return None
        if design == "grid" and "steps" not in raw:
            self.fail(line, f"{what}: a range in a grid needs steps (its number of levels)")
            return None
        if design != "grid" and "steps" in raw:
            self.fail(self.key_line(kind, name, "steps"),
                      f"{what}: steps are a grid's levels; design kind {design} draws from the whole range")
            return None
        return Range(float(low), float(high), steps, scale == "log")


def parse(path, text, parameter_names, board):
    """The checked sweep; SweepFileError with every refusal otherwise."""
    checker = _Checker(path, text, parameter_names)
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        message = str(error)
        line = Lines(text).last
        if "(at line " in message:
            where = message[message.rindex("(at line ") + 9:].rstrip(")")
            line = int(where.split(",")[0])
            message = message[:message.rindex("(at line ")].strip()
        elif "(at end of document)" in message:
            message = message.replace("(at end of document)", "at the end of the file").strip()
        raise SweepFileError(f"{path}:{line}: not valid TOML: {message}")

    sweep = Sweep(path=path, text=text)
    for table in data:
        if table not in TABLES or not isinstance(data[table], dict):
            checker.fail(checker.lines.of_table(table) if table in data and isinstance(data[table], dict)
                         else checker.key_line(None, table),
                         f"unknown table [{table}] (a sweep file has {', '.join('[' + t + ']' for t in TABLES)})")

    def table(name):
        value = data.get(name, {})
        return value if isinstance(value, dict) else {}

    def only(name, keys):
        for key in table(name):
            if key not in keys:
                checker.fail(checker.key_line(name, key), f"unknown key {name}.{key} ({', '.join(keys)})")

    only("run", RUN_KEYS)
    only("design", DESIGN_KEYS)
    only("metrics", METRIC_KEYS)
    only("robustness", ROBUSTNESS_KEYS)
    run, design, wanted = table("run"), table("design"), table("metrics")

    # The drive: a scenario, a drive cycle, or both (the script's inputs during
    # the cycle); a robustness campaign's random inputs may be the whole drive.
    if "scenario" not in run and "cycle" not in run and "robustness" not in data:
        checker.fail(checker.lines.of_table("run"), "[run] needs a scenario or a cycle")
    beside = os.path.dirname(os.path.abspath(path))
    for key, folder, ending in (("scenario", board.scenarios, ".vbs"), ("cycle", board.cycles, ".csv")):
        if key not in run:
            continue
        names = run[key] if key == "scenario" and isinstance(run[key], list) else [run[key]]
        for name in names:
            if not isinstance(name, str) or not name:
                checker.fail(checker.key_line("run", key),
                             f"run.{key} expects a name or a path{' (or a list of them)' if key == 'scenario' else ''}, "
                             f"got {run[key]!r}")
                break
            found = _find(name, folder, ending, beside)
            if found is None:
                known = sorted(f[:-len(ending)] for f in os.listdir(folder) if f.endswith(ending)) if os.path.isdir(folder) else []
                checker.fail(checker.key_line("run", key),
                             f"no {key} '{name}' ({', '.join(known)} or a path to a {ending} file)")
            elif key == "scenario":
                sweep.scenarios.append(found)
            else:
                sweep.cycle = found
    if "time" in run:
        sweep.time = checker.number("run", "time", run["time"], 0, low_included=False)
    elif "cycle" not in run:
        checker.fail(checker.lines.of_table("run"), "[run] needs time (simulated seconds) unless a cycle ends the run")
    if "timeout" in run:
        sweep.timeout = checker.number("run", "timeout", run["timeout"], 0, low_included=False)
    if "seed" in run:
        sweep.seed = checker.number("run", "seed", run["seed"], 0, whole=True)
    if "set_at" in run:
        sweep.set_at = checker.number("run", "set_at", run["set_at"], 0, low_included=False)
    if "allow" in run:
        allow = run["allow"]
        if not isinstance(allow, list) or not all(isinstance(a, str) for a in allow):
            checker.fail(checker.key_line("run", "allow"), f"run.allow expects a list of hazard names, got {allow!r}")
        else:
            sweep.allow = allow

    sweep.design = design.get("kind", "grid")
    if sweep.design not in DESIGNS:
        checker.fail(checker.key_line("design", "kind"), f"design.kind is one of {', '.join(DESIGNS)}, got {sweep.design!r}")
    if "points" in design:
        sweep.points = checker.number("design", "points", design["points"], 1, whole=True) or 0
    if sweep.design in ("lhs", "random") and "points" not in design:
        checker.fail(checker.lines.of_table("design") if "design" in data else 1,
                     f"design kind {sweep.design} needs points (how many {'beyond the corners' if sweep.design == 'lhs' else 'draws'})")
    if sweep.design == "grid" and "points" in design:
        checker.fail(checker.key_line("design", "points"), "a grid has every combination of its levels: points is for lhs or random")
    if "seed" in design:
        sweep.design_seed = checker.number("design", "seed", design["seed"], 0, whole=True)
    if "corners" in design:
        if not isinstance(design["corners"], bool):
            checker.fail(checker.key_line("design", "corners"), f"design.corners expects true or false, got {design['corners']!r}")
        elif sweep.design != "lhs":
            checker.fail(checker.key_line("design", "corners"), "corners are for design kind lhs")
        else:
            sweep.corners = design["corners"]

    for kind in ("param", "firmware"):
        for name, raw in table(kind).items():
            line = checker.key_line(kind, name)
            if kind == "param" and name not in parameter_names:
                checker.fail(line, f"unknown plant parameter '{name}' (kelvara-vb --param-list names them)")
                continue
            values = checker.values(kind, name, raw, sweep.design if sweep.design in DESIGNS else "grid")
            if values is not None:
                sweep.quantities.append(Quantity(kind, name, values, line))
    if "robustness" in data:
        _robustness(checker, sweep, table("robustness"), design, run)
    if not sweep.varying and not sweep.robustness and not checker.errors:
        checker.fail(1, "nothing varies: give at least one [param] or [firmware] quantity a list, range or distribution")
    if sweep.design == "lhs" and sweep.corners and len(sweep.varying) > MAX_CORNER_DIMENSIONS:
        checker.fail(checker.key_line("design", "kind"),
                     f"{len(sweep.varying)} varying quantities have 2^{len(sweep.varying)} corners "
                     f"(at most {MAX_CORNER_DIMENSIONS} dimensions): set corners = false")

    for key in ("armature_step", "field_step", "ripple"):
        if key in wanted:
            window = checker.window(key, wanted[key])
            if window:
                sweep.windows[key] = window
    compute = wanted.get("compute")
    if compute is None:
        sweep.metrics = metric_table.applicable(sweep.windows, bool(sweep.cycle))
    elif not isinstance(compute, list) or not all(isinstance(m, str) for m in compute):
        checker.fail(checker.key_line("metrics", "compute"), f"metrics.compute expects a list of metric names, got {compute!r}")
    else:
        for name in compute:
            line = checker.key_line("metrics", "compute")
            problem = metric_table.refusal(name, sweep.windows, bool(sweep.cycle))
            if problem:
                checker.fail(line, problem)
        sweep.metrics = list(compute)

    _raise(path, checker.errors)
    return sweep


def _robustness(checker, sweep, settings, design, run):
    sweep.robustness = True
    line = checker.lines.of_table("robustness")
    if "time" not in run:
        checker.fail(checker.lines.of_table("run"), "a robustness campaign needs run.time (the span of its inputs)")
    if design:
        checker.fail(checker.lines.of_table("design"), "a robustness campaign has one point a seed: no [design]")
    for quantity in sweep.varying:
        checker.fail(quantity.line, f"{quantity.column}: a robustness campaign varies its inputs by seed; "
                                    "sweep quantities in a file of their own (fixed values are fine here)")
    if "seeds" not in settings:
        checker.fail(line, "[robustness] needs seeds (how many seeds, from run.seed on)")
    else:
        sweep.points = checker.number("robustness", "seeds", settings["seeds"], 1, whole=True) or 0
    if "rate" in settings:
        sweep.rate = checker.number("robustness", "rate", settings["rate"], 0, low_included=False) or sweep.rate
    if "inputs" in settings:
        inputs = settings["inputs"]
        unknown = [i for i in inputs if i not in random_inputs.INPUTS] if isinstance(inputs, list) else [inputs]
        if unknown or not inputs:
            checker.fail(checker.key_line("robustness", "inputs"),
                         f"robustness.inputs: {unknown[0] if unknown else 'an empty list'!r} is none of "
                         f"{', '.join(random_inputs.INPUTS)}")
        else:
            sweep.inputs = tuple(inputs)
    sweep.design = "robustness"


def _find(name, folder, ending, beside):
    for candidate in (os.path.join(beside, name), os.path.join(folder, name + ending), os.path.join(folder, name)):
        if os.path.isfile(candidate):
            return os.path.abspath(candidate)
    return None


def _raise(path, errors):
    if errors:
        raise SweepFileError("\n".join(f"{path}:{line}: {message}" for line, message in sorted(errors)))
