"""Bad sweep files are refused whole before any run starts (exit 2, no output
folder), each mistake as FILE:LINE: the rule. Usage: sweep_file_refusals.py KELVARA_SWEEP"""
import os
import subprocess
import sys
import tempfile

sweep = sys.argv[1]
work = tempfile.mkdtemp(prefix="kelvara-sweep-refusals-")
GOOD_RUN = '[run]\nscenario = "drive"\ntime = 0.5\n'

# (file text, text the refusal must hold; FILE stands for the file's path)
CASES = [
    (GOOD_RUN + "[param]\narmature_inductance = [1e-4,\n",
     "FILE:5: not valid TOML: Invalid value at the end of the file"),
    (GOOD_RUN + "[param]\narmature_inductanse = [50e-6, 200e-6]\n",
     "FILE:5: unknown plant parameter 'armature_inductanse' (kelvara-vb --param-list names them)"),
    (GOOD_RUN + "[firmware]\nKp_kotvaa = [45, 90]\n",
     "FILE:5: firmware variable Kp_kotvaa (at its lowest value 45): "),
    (GOOD_RUN + "[firmware]\nKp_kotva = [45, 40000]\n",
     "FILE:5: firmware variable Kp_kotva (at its highest value 40000): 40000 does not fit Kp_kotva"),
    (GOOD_RUN + "[firmware]\nKp_kotva = [45.5, 90]\n",
     "FILE:5: firmware.Kp_kotva: firmware variables take whole numbers, got 45.5"),
    (GOOD_RUN + "[param]\narmature_inductance = { from = 2e-4, to = 5e-5, steps = 3 }\n",
     "FILE:5: param.armature_inductance: a range needs from < to, got from 0.0002 to 5e-05"),
    (GOOD_RUN + "[param]\narmature_inductance = { from = 5e-5, to = 2e-4 }\n",
     "FILE:5: param.armature_inductance: a range in a grid needs steps (its number of levels)"),
    (GOOD_RUN + "[param.armature_inductance]\nfrom = 5e-5\nto = 2e-4\nsteps = 1\n",
     "FILE:7: param.armature_inductance: steps must be a whole number of at least 2, got 1"),
    (GOOD_RUN + "[param]\narmature_inductance = { normal = [1e-4, 1e-5] }\n",
     "FILE:5: param.armature_inductance: a normal distribution has no grid levels (use design kind lhs or random)"),
    (GOOD_RUN + '[design]\nkind = "lhs"\npoints = 4\n[param]\narmature_inductance = { normal = [1e-4, -1e-5] }\n',
     "FILE:8: param.armature_inductance: the standard deviation must be positive, got -1e-05"),
    (GOOD_RUN + "[param]\narmature_resistance = [-0.01, 0.03]\n",
     "FILE:5: plant parameter armature_resistance (at its lowest value -0.01): --param: parameter armature_resistance: "
     "-0.01 is outside 0 to 100 ohm"),
    (GOOD_RUN + "[param]\narmature_resistance = [0, 0.03]\n",
     "FILE:5: plant parameter armature_resistance (at its lowest value 0): plant: armature_resistance must be positive"),
    ('[run]\nscenario = "drvie"\ntime = 0.5\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:2: no scenario 'drvie' (drive, interrupt_chain_stress or a path to a .vbs file)"),
    ('[run]\nscenario = "bad.vbs"\ntime = 0.5\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:2: scenario "),
    ('[run]\ntime = 0.5\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:1: [run] needs a scenario or a cycle"),
    (GOOD_RUN + "speed = 3\n[param]\narmature_inductance = [5e-5, 2e-4]\n",
     "FILE:4: unknown key run.speed (scenario, cycle, time, timeout, seed, allow, set_at)"),
    (GOOD_RUN + "[grid]\nx = 1\n",
     "FILE:4: unknown table [grid]"),
    (GOOD_RUN + 'allow = ["overheating"]\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:4: run.allow: --allow: no hazard named 'overheating'"),
    (GOOD_RUN + '[design]\nkind = "sobol"\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:5: design.kind is one of grid, lhs, random, got 'sobol'"),
    (GOOD_RUN + '[design]\nkind = "random"\n[param]\narmature_inductance = [5e-5, 2e-4]\n',
     "FILE:4: design kind random needs points (how many draws)"),
    (GOOD_RUN + "[param]\narmature_inductance = [5e-5, 2e-4]\n[metrics]\ncompute = [\"armature_rise_ms\"]\n",
     "FILE:7: metric armature_rise_ms needs metrics.armature_step = [from, to]"),
    (GOOD_RUN + "[param]\narmature_inductance = [5e-5, 2e-4]\n[metrics]\ncompute = [\"ripple\"]\n",
     "FILE:7: unknown metric 'ripple'"),
    (GOOD_RUN + "[param]\narmature_inductance = [5e-5, 2e-4]\n[metrics]\nripple = [2.0, 1.0]\n",
     "FILE:7: metrics.ripple expects [from, to] in seconds with 0 <= from < to, got [2.0, 1.0]"),
    (GOOD_RUN + "[param]\narmature_inductance = 1e-4\n",
     "FILE:1: nothing varies"),
    (GOOD_RUN + "[robustness]\nseeds = 4\n[param]\narmature_inductance = [5e-5, 2e-4]\n",
     "FILE:7: param.armature_inductance: a robustness campaign varies its inputs by seed"),
    (GOOD_RUN + '[robustness]\nseeds = 4\ninputs = ["can", "weather"]\n',
     "FILE:6: robustness.inputs: 'weather' is none of console, can, lever, pedal, break, battery"),
    ('[run]\nseed = 3\n[robustness]\nseeds = 4\n',
     "FILE:1: a robustness campaign needs run.time (the span of its inputs)"),
    ('[run]\ntime = 1.0\n[robustness]\nrate = 5\n',
     "FILE:3: [robustness] needs seeds (how many seeds, from run.seed on)"),
]

with open(os.path.join(work, "bad.vbs"), "w") as f:
    f.write("0.1 lever D\n0.2 pedal 150%\n")

failures = []
for number, (text, expected) in enumerate(CASES):
    path = os.path.join(work, f"case{number:02d}.toml")
    with open(path, "w") as f:
        f.write(text)
    out = os.path.join(work, f"out{number:02d}")
    done = subprocess.run([sweep, path, "--out", out, "--workers", "1"], capture_output=True, text=True, timeout=60)
    wanted = expected.replace("FILE", path)
    if done.returncode != 2 or wanted not in done.stderr or os.path.exists(out):
        failures.append(f"case {number}: exit {done.returncode} (want 2), output folder "
                        f"{'made' if os.path.exists(out) else 'not made'}, want '{wanted}' in:\n{done.stderr}")

# Every mistake of one file at once, in the order of its lines.
path = os.path.join(work, "many.toml")
with open(path, "w") as f:
    f.write(GOOD_RUN + "colour = 1\n[param]\nnosuch = [1, 2]\narmature_inductance = []\n")
done = subprocess.run([sweep, path, "--check"], capture_output=True, text=True, timeout=60)
lines = done.stderr.strip().splitlines()
if done.returncode != 2 or [line.split(":")[1] for line in lines] != ["4", "6", "7"]:
    failures.append(f"many mistakes: exit {done.returncode}, want lines 4, 6, 7 in:\n{done.stderr}")

for argv, expected in ((["--help"], "--scheduler tcp://HOST:PORT"), (["--version"], "kelvara-sweep "),
                       (["--list-metrics"], "armature_ripple_A")):
    done = subprocess.run([sweep] + argv, capture_output=True, text=True, timeout=60)
    if done.returncode != 0 or expected not in done.stdout:
        failures.append(f"{argv}: exit {done.returncode}, want '{expected}' in:\n{done.stdout}{done.stderr}")
done = subprocess.run([sweep, path, "--out", work, "--scheduler", "http://x:1"], capture_output=True, text=True)
if done.returncode != 2 or "expects tcp://HOST:PORT or tls://HOST:PORT" not in done.stderr:
    failures.append(f"--scheduler http: exit {done.returncode}:\n{done.stderr}")

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print(f"{len(CASES) + 5} passed, 0 failed")
