"""The sampling designs: a grid has every combination once; corners plus a
Latin hypercube put the 2^k corners first and then one point in every stratum
of every dimension; random draws stay inside their ranges; each design is the
same for the same seed and another for another seed."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from kelvara_sweep import designs  # noqa: E402
from kelvara_sweep.sweep_file import Quantity  # noqa: E402
from kelvara_sweep.values import Fixed, Levels, Normal, Range, Uniform  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


inductance = Quantity("param", "armature_inductance", Range(50e-6, 200e-6, 4, log=True), 1)
gain = Quantity("firmware", "Kp_kotva", Levels((45, 90)), 2)
mass = Quantity("param", "vehicle_mass", Fixed(300.0), 3)

grid = designs.grid([inductance, gain, mass])
check(len(grid) == 8, f"grid of 4 x 2 x 1 levels: {len(grid)} points")
check(len({tuple(p.values()) for p in grid}) == 8, "grid points repeat")
levels = sorted({p["param.armature_inductance"] for p in grid})
check(all(math.isclose(a, b) for a, b in zip(levels, [50e-6, 50e-6 * 4 ** (1 / 3), 50e-6 * 4 ** (2 / 3), 200e-6])),
      f"log range levels: {levels}")
check(all(p["param.vehicle_mass"] == 300.0 and isinstance(p["firmware.Kp_kotva"], int) for p in grid),
      "fixed value and whole firmware values in every grid point")

# Corners plus a Latin hypercube of 10 points over two continuous dimensions.
resistance = Quantity("param", "armature_resistance", Uniform(0.02, 0.04), 4)
constant = Quantity("param", "motor_constant", Range(0.108, 0.132), 5)
gain_range = Quantity("firmware", "Kp_kotva", Range(30, 150), 6)
lhs = designs.latin_hypercube([resistance, constant, mass], 10, seed=3)
check(len(lhs) == 4 + 10, f"corners and hypercube: {len(lhs)} points")
corners = {(p["param.armature_resistance"], p["param.motor_constant"]) for p in lhs[:4]}
check(corners == {(0.02, 0.108), (0.02, 0.132), (0.04, 0.108), (0.04, 0.132)}, f"corners: {corners}")
for column, (low, high) in (("param.armature_resistance", (0.02, 0.04)), ("param.motor_constant", (0.108, 0.132))):
    strata = sorted(int((p[column] - low) / (high - low) * 10) for p in lhs[4:])
    check(strata == list(range(10)), f"{column}: one point in each of ten strata, got {strata}")
check(designs.latin_hypercube([resistance, constant], 10, seed=3) == [
    {k: v for k, v in p.items() if k != "param.vehicle_mass"} for p in lhs], "the same seed, the same hypercube")
check(designs.latin_hypercube([resistance, constant], 10, seed=4)[4:] != lhs[4:], "another seed, another hypercube")
check(len(designs.latin_hypercube([resistance, constant], 5, seed=1, corners=False)) == 5, "no corners")
whole = designs.latin_hypercube([gain_range], 6, seed=1)
check(all(isinstance(p["firmware.Kp_kotva"], int) and 30 <= p["firmware.Kp_kotva"] <= 150 for p in whole),
      f"firmware values are whole and in range: {whole}")

# A normal distribution: corners at three standard deviations, draws about its mean.
tolerance = Quantity("param", "motor_constant", Normal(0.12, 0.004), 7)
normal = designs.latin_hypercube([tolerance], 200, seed=5)
check([p["param.motor_constant"] for p in normal[:2]] == [0.12 - 0.012, 0.12 + 0.012], "normal corners at 3 sd")
drawn = [p["param.motor_constant"] for p in normal[2:]]
mean = sum(drawn) / len(drawn)
sd = math.sqrt(sum((d - mean) ** 2 for d in drawn) / (len(drawn) - 1))
check(abs(mean - 0.12) < 0.0005 and abs(sd - 0.004) < 0.0005, f"normal draws: mean {mean}, sd {sd}")

draws = designs.random_draws([resistance, gain, mass], 50, seed=11)
check(len(draws) == 50, "50 random draws")
check(all(0.02 <= p["param.armature_resistance"] <= 0.04 for p in draws), "draws inside the uniform range")
check({p["firmware.Kp_kotva"] for p in draws} == {45, 90}, "draws from a list take its levels")
check(draws == designs.random_draws([resistance, gain, mass], 50, seed=11), "the same seed, the same draws")
check(draws != designs.random_draws([resistance, gain, mass], 50, seed=12), "another seed, other draws")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("designs: 1 passed, 0 failed")
