"""How one swept quantity takes its values: a fixed number, a list of levels, a
range (linear or logarithmic, with steps for a grid) or a distribution (normal,
uniform). Each maps a number u in [0, 1) to a value for Latin hypercube and
random designs, and gives its levels for a grid and its two corner values."""
import math
from dataclasses import dataclass
from statistics import NormalDist


@dataclass(frozen=True)
class Fixed:
    value: float

    def levels(self):
        return [self.value]

    def from_unit(self, u):
        return self.value

    def corners(self):
        return [self.value]

    varies = False


@dataclass(frozen=True)
class Levels:
    values: tuple

    def levels(self):
        return list(self.values)

    def from_unit(self, u):
        return self.values[min(int(u * len(self.values)), len(self.values) - 1)]

    def corners(self):
        return [min(self.values), max(self.values)]

    varies = True


@dataclass(frozen=True)
class Range:
    low: float
    high: float
    steps: int = 0  # levels of a grid; 0: continuous (Latin hypercube, random)
    log: bool = False

    def levels(self):
        if self.steps < 2:
            return []
        return [self._at(i / (self.steps - 1)) for i in range(self.steps)]

    def from_unit(self, u):
        return self._at(u)

    def corners(self):
        return [self.low, self.high]

    def _at(self, u):
        if self.log:
            return math.exp(math.log(self.low) + u * (math.log(self.high) - math.log(self.low)))
        return self.low + u * (self.high - self.low)

    varies = True


@dataclass(frozen=True)
class Normal:
    mean: float
    sd: float

    def levels(self):
        return []

    def from_unit(self, u):
        # The open interval: qmc and random draws may give exactly 0.
        return NormalDist(self.mean, self.sd).inv_cdf(min(max(u, 1e-12), 1 - 1e-12))

    def corners(self):
        # Three standard deviations: the corners a sweep of tolerances checks.
        return [self.mean - 3 * self.sd, self.mean + 3 * self.sd]

    varies = True


# A uniform distribution is a continuous range: drawn anywhere in it, its ends the corners.
Uniform = Range
