"""What only the board can check in a sweep file: the names of the plant
parameters (kelvara-vb --param-list), and in two runs of no simulated time
(every quantity at its lowest, then at its highest) the scenario and cycle
files, the plant values (kelvara-vb's own sanity rules), the hazard names and
the firmware variables' names and ranges (the board's script check), and a
robustness campaign's random inputs of its first seed. Its
refusals are mapped back to the sweep file's lines."""
import os
import re
import subprocess
import tempfile

from . import robustness
from .board_run import firmware_script
from .sweep_file import SweepFileError
from .toml_lines import Lines

_SCRIPT_PLACE = re.compile(r"^(.*?):(\d+):(\d+): (.*)$")


def parameter_names(program):
    done = subprocess.run([program, "--param-list"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"{program} --param-list failed: {done.stderr.strip()}")
    return [line.split("=")[0].strip() for line in done.stdout.splitlines()
            if "=" in line and not line.lstrip().startswith("#")]


def _extreme(values, highest):
    corners = values.corners()
    return corners[-1] if highest else corners[0]


def check(sweep, board):
    errors = []
    with tempfile.TemporaryDirectory(prefix="kelvara-sweep-check-") as folder:
        for highest in (False, True):
            firmware = [(q, _extreme(q.values, highest)) for q in sweep.quantities if q.kind == "firmware"]
            script = os.path.join(folder, "firmware.vbs")
            # Its first line is a comment: assignment i is on line i + 2.
            with open(script, "w") as f:
                f.write(firmware_script(sweep.set_at, [(q.name, int(round(v))) for q, v in firmware], 0))
            line = [board.program, board.elf, "--console", "none", "--no-progress", "--plant", "--time", "0"]
            for scenario in sweep.scenarios:
                line += ["--script", scenario]
            if firmware:
                line += ["--script", script]
            inputs = os.path.join(folder, "inputs.vbs")
            if sweep.robustness:
                # The first seed's random inputs: a script the board would refuse refuses the campaign.
                with open(inputs, "w") as f:
                    f.write(robustness.script(sweep.seed, sweep.time, sweep.inputs, sweep.rate))
                line += ["--script", inputs]
            if sweep.cycle:
                line += ["--cycle", sweep.cycle, "--cycle-trace", os.path.join(folder, "cycle.csv")]
            params = [(q, _extreme(q.values, highest)) for q in sweep.quantities if q.kind == "param"]
            for quantity, value in params:
                line += ["--param", f"{quantity.name}={value if isinstance(value, str) else repr(float(value))}"]
            if sweep.allow:
                line += ["--allow", ",".join(sweep.allow)]
            done = subprocess.run(line, cwd=folder, capture_output=True, text=True, timeout=120)
            if done.returncode == 2:
                message = done.stderr.strip().splitlines()[-1].removeprefix("kelvara-vb: ")
                errors.append(_place(sweep, message, script, inputs, firmware, params, highest))
                break
            if done.returncode != 0:
                errors.append(f"{sweep.path}:1: the board could not start this sweep: {done.stderr.strip()}")
                break
    if errors:
        raise SweepFileError("\n".join(errors))


def _place(sweep, message, script, inputs, firmware, params, highest):
    extreme = "highest" if highest else "lowest"
    key_line = Lines(sweep.text).of_key

    place = _SCRIPT_PLACE.match(message)
    if place and place.group(1) == script:
        index = int(place.group(2)) - 2
        if 0 <= index < len(firmware):
            quantity, value = firmware[index]
            return (f"{sweep.path}:{quantity.line}: firmware variable {quantity.name} "
                    f"(at its {extreme} value {int(round(value))}): {place.group(4)}")
    if place and place.group(1) == inputs:
        return (f"{sweep.path}:{Lines(sweep.text).of_table('robustness')}: the random inputs of seed {sweep.seed} "
                f"were refused by the board: {message}")
    if place:
        key = "scenario" if place.group(1) in sweep.scenarios else "cycle"
        return f"{sweep.path}:{key_line('run', key)}: {key} {message}"
    for quantity, value in params:
        if re.search(r"\b%s\b" % re.escape(quantity.name), message):
            return (f"{sweep.path}:{quantity.line}: plant parameter {quantity.name} "
                    f"(at its {extreme} value {value}): {message}")
    if message.startswith("--allow"):
        return f"{sweep.path}:{key_line('run', 'allow')}: run.allow: {message}"
    if message.startswith("--cycle"):
        return f"{sweep.path}:{key_line('run', 'cycle')}: run.cycle: {message}"
    return f"{sweep.path}:1: the board refused this sweep: {message}"
