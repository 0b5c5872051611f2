#!/usr/bin/python3
"""Reference values for the complex PCHIP interpolator, from scipy's PchipInterpolator.

Prints one case per line: name|grid|values|queries|expected; each field is a list of numbers separated by
spaces, complex values as real and imaginary part in turn. A trace is either real or imaginary, so scipy
interpolates the part that carries it and the other part stays zero.
"""
import numpy as np
from scipy.interpolate import PchipInterpolator

rng = np.random.default_rng(20261215)


def field(values):
    return " ".join(repr(float(v)) for v in np.ravel(values))


def case(name, grid, part, imaginary):
    grid = np.asarray(grid, dtype=float)
    part = np.asarray(part, dtype=float)
    inner = [0.5 * (a + b) for a, b in zip(grid[:-1], grid[1:])]
    thirds = [a + (b - a) / 3.0 for a, b in zip(grid[:-1], grid[1:])]
    span = grid[-1] - grid[0]
    queries = np.array(sorted(inner + thirds + list(grid) + [grid[0] - 0.01 * span, grid[-1] + 0.01 * span]))
    wanted = PchipInterpolator(grid, part, extrapolate=True)(queries)
    values = np.zeros((len(grid), 2))
    expected = np.zeros((len(queries), 2))
    values[:, 1 if imaginary else 0] = part
    expected[:, 1 if imaginary else 0] = wanted
    print("|".join([name, field(grid), field(values), field(queries), field(expected)]))


log_grid = np.logspace(3, 6, 31)
case("resistor real part", log_grid, 1000.0 + 0.02 * np.log10(log_grid), False)
case("capacitor imaginary part", log_grid, -1.0 / (2 * np.pi * log_grid * 100e-12), True)
case("inductor imaginary part", log_grid, 2 * np.pi * log_grid * 1e-6, True)
case("flat step real part", [1, 2, 3, 4, 5, 6], [0, 1, 1, 2, 2, 3], False)
case("uneven increasing", np.cumsum(rng.uniform(0.1, 2.0, 25)), np.cumsum(rng.uniform(0.0, 3.0, 25)), False)
case("uneven decreasing imaginary", np.cumsum(rng.uniform(0.1, 2.0, 25)), -np.cumsum(rng.uniform(0.0, 3.0, 25)),
     True)
case("overshooting end", [0, 1, 2, 3], [0, 10, 10.5, 20], False)
