"""Reads back a dump written by the VCD writer's unit test and checks it."""
import math
import sys

from vcd_read import read_vcd

timescale, kinds, changes = read_vcd(sys.argv[1])
assert timescale == "1ps", timescale
assert kinds == {"PA10": "wire", "PB12_break": "wire", "armature_current_mA": "real", "stav": "integer"}, kinds
# PA10: 0 at the start, then toggling every 3200 cycles (50 us), repeats dropped.
pa10 = changes["PA10"]
assert pa10[0] == (0, "0"), pa10[:2]
assert [t for t, _ in pa10[1:4]] == [50_000_000, 100_000_000, 150_000_000], pa10[:4]
assert [v for _, v in pa10[1:5]] == ["1", "0", "1", "0"], pa10[:5]
current = changes["armature_current_mA"]
# Undefined until a value comes: a real as nan, an integer as x.
assert current[0][0] == 0 and math.isnan(current[0][1]) and current[-1] == (50_000_000, -1234.5), current
assert changes["stav"] == [(0, "x"), (50_000_000, 2)], changes["stav"]
assert changes["PB12_break"] == [(0, "0"), (25_000_000, "1")], changes["PB12_break"]
print("vcd read back:", {name: len(v) for name, v in changes.items()})
