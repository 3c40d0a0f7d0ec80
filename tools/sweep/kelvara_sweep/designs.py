"""The points of a sweep: a full grid of every quantity's levels, the corners
of the varying quantities followed by a Latin hypercube (scipy's qmc), or N
random draws. Each design is reproducible from its seed. A point is the value
of every quantity, fixed ones included, keyed by its column name."""
import itertools

import numpy


def _point(quantities, values):
    point = {}
    for quantity, value in zip(quantities, values):
        if quantity.kind == "firmware":
            value = int(round(value))
        elif not isinstance(value, str):
            value = float(value)
        point[quantity.column] = value
    return point


def grid(quantities):
    return [_point(quantities, combination)
            for combination in itertools.product(*(q.values.levels() for q in quantities))]


def _from_units(quantities, units):
    return [_point(quantities, [q.values.from_unit(float(u)) for q, u in zip(quantities, row)]) for row in units]


def latin_hypercube(quantities, points, seed, corners=True):
    varying = [q for q in quantities if q.values.varies]
    fixed = [q for q in quantities if not q.values.varies]
    ordered = varying + fixed
    design = []
    if corners:
        for combination in itertools.product(*(q.values.corners() for q in varying)):
            design.append(_point(ordered, list(combination) + [q.values.from_unit(0.0) for q in fixed]))
    from scipy.stats import qmc  # slow to import: only for this design
    sampler = qmc.LatinHypercube(d=len(varying), seed=seed)
    units = sampler.random(points)
    for row in units:
        design.append(_point(ordered, [q.values.from_unit(float(u)) for q, u in zip(varying, row)]
                             + [q.values.from_unit(0.0) for q in fixed]))
    return [_reorder(quantities, p) for p in design]


def random_draws(quantities, points, seed):
    units = numpy.random.default_rng(seed).random((points, len(quantities)))
    return _from_units(quantities, units)


def _reorder(quantities, point):
    return {q.column: point[q.column] for q in quantities}


def points(sweep):
    if sweep.robustness:
        fixed = _point(sweep.quantities, [q.values.from_unit(0.0) for q in sweep.quantities])
        return [dict(fixed, **{"robustness.seed": sweep.seed + index}) for index in range(sweep.points)]
    if sweep.design == "grid":
        return grid(sweep.quantities)
    if sweep.design == "lhs":
        return latin_hypercube(sweep.quantities, sweep.points, sweep.design_seed, sweep.corners)
    return random_draws(sweep.quantities, sweep.points, sweep.design_seed)
