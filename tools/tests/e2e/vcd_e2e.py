"""The board's --vcd trace, read back by an independent reader: every signal is
declared, PA10 is the 10-kHz square wave of the interrupt chain, and the
measured currents are real values."""
import os
import statistics
import subprocess
import sys

from board_session import Board, Paths, check

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "vboard", "links", "tests"))
from vcd_read import read_vcd  # noqa: E402

paths = Paths(sys.argv)
trace = paths.file("run.vcd")
board = Board(paths, "--vcd", trace, "--time", "1.2", *paths.extra)
check(board.finish() == 0, "the board run failed", board)
timescale, kinds, changes = read_vcd(trace)
check(timescale == "1ps", f"timescale {timescale}")
wires = {"PA8_TIM1_CH1_armature_motoring", "PA9_TIM1_CH2_armature_regen", "PB0_TIM3_CH3_field_negative",
         "PB1_TIM3_CH4_field_positive", "PA10_pwm_period", "PA11_can_slot", "PB12_break"}
check({n for n, k in kinds.items() if k == "wire"} == wires, f"wires {sorted(kinds)}")
check({n for n, k in kinds.items() if k == "real"} == {"proud_kotva_mA", "proud_buzeni_mA"}, f"reals {kinds}")

pa10 = changes["PA10_pwm_period"]
edges = [t for t, _ in pa10[1:]]
check(len(edges) > 1000, f"PA10 changed {len(edges)} times")
half_periods = [b - a for a, b in zip(edges, edges[1:])]
median = statistics.median(half_periods)
check(abs(median - 50_000_000) <= 100_000, f"PA10 half period {median} ps, not 50 us")
check(all(v != w for (_, v), (_, w) in zip(pa10[1:], pa10[2:])), "PA10 repeats a level")
check(len(changes["PA11_can_slot"]) >= 1, "PA11 has no value")
currents = changes["proud_kotva_mA"]
check(len(currents) >= 1 and all(isinstance(v, float) for _, v in currents), "armature current values")
print(f"vcd: {sum(len(v) for v in changes.values())} changes, PA10 half period {median / 1e6:.3f} us")

# A selection and a time window: only the signals asked for, from the window's
# start (every value at that instant) to its end, the firmware's states as
# integers, and a GTKWave layout next to the dump naming what it holds.
small = paths.file("window.vcd")
board = Board(paths, "--vcd", small, "--vcd-signals", "PA10,states,proud_kotva", "--vcd-from", "1.1",
              "--vcd-to", "1.15", "--time", "1.2", *paths.extra)
check(board.finish() == 0, "the windowed run failed", board)
timescale, kinds, changes = read_vcd(small)
check(kinds == {"PA10_pwm_period": "wire", "stav_FSM0": "integer", "stav": "integer", "proud_kotva_mA": "real"},
      f"selected {kinds}")
times = [t for values in changes.values() for t, _ in values]
check(min(times) == 1_100_000_000_000 and max(times) <= 1_150_000_000_000, f"window {min(times)}..{max(times)}")
check(all(len(v) >= 1 for v in changes.values()), "a value at the window's start for every signal")
check(len(changes["PA10_pwm_period"]) > 900, f"PA10 in 50 ms: {len(changes['PA10_pwm_period'])} changes")
with open(paths.file("window.gtkw")) as f:
    layout = f.read()
check(f'[dumpfile] "{small}"' in layout and "kelvara.stav_FSM0" in layout and "kelvara.proud_kotva_mA" in layout,
      f"layout:\n{layout}")
# A dump named relative to the working directory: the save file names it absolutely.
here = os.path.dirname(small)
subprocess.run([paths.vb, paths.elf, "--console", "none", "--vcd", "relative.vcd", "--time", "0.01"], cwd=here,
               check=True, capture_output=True, timeout=60)
with open(os.path.join(here, "relative.gtkw")) as f:
    layout = f.read()
check(f'[dumpfile] "{os.path.realpath(os.path.join(here, "relative.vcd"))}"' in layout, f"relative dump:\n{layout}")
print(f"vcd: window of 50 ms holds {os.path.getsize(small)} bytes, the whole 1.2 s {os.path.getsize(trace)}")
