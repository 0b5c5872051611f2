"""Reads the one MAT file a sweep wrote, as scipy does, and checks demodulator 0's sweep.

Usage: check_sweep_file.py FOLDER POINTS [AMPLITUDE QUALITY RESONANCE START STOP]
Every point must be filled. With the resonator's values the grid must be numpy's logspace from START to
STOP, and every r and phase the resonator's Lorentzian: r within 1 % (or 3 standard deviations), phase
within 1 degree of -atan(Q (f/f0 - f0/f)).
"""
import pathlib
import sys

import numpy as np
from scipy.io import loadmat

folder, points = pathlib.Path(sys.argv[1]), int(sys.argv[2])
files = sorted(folder.rglob("*.mat"))
if len(files) != 1:
    sys.exit(f"expected one MAT file, found {[str(f) for f in files]}")
sweep = loadmat(files[0])["dev1001"][0, 0]["demods"][0, 0]["sample"]
while sweep.dtype == object and sweep.size == 1:
    sweep = sweep.item()


def signal(name):
    value = sweep[0, -1][name]
    while value.dtype == object and value.size == 1:
        value = value.item()
    return np.asarray(value, dtype=float).ravel()


grid, r, rstddev, phase = (signal(name) for name in ("grid", "r", "rstddev", "phase"))
if grid.size != points or r.size != points:
    sys.exit(f"{grid.size} grid values and {r.size} r values, not {points}")
if not np.all(np.isfinite(r)) or not np.all(np.isfinite(grid)):
    sys.exit(f"points not filled: {np.flatnonzero(~np.isfinite(r))}")
if len(sys.argv) > 3:
    amplitude, quality, resonance, start, stop = (float(v) for v in sys.argv[3:8])
    expected_grid = np.logspace(np.log10(start), np.log10(stop), points)
    if not np.allclose(grid, expected_grid, rtol=1e-12, atol=0):
        sys.exit(f"grid differs from logspace by {np.max(np.abs(grid / expected_grid - 1))}")
    detune = quality * (grid / resonance - resonance / grid)
    lorentzian = amplitude / np.sqrt(2) / np.sqrt(1 + detune**2)
    allowed = np.maximum(0.01 * lorentzian, np.nan_to_num(3 * rstddev))
    off = np.flatnonzero(np.abs(r - lorentzian) > allowed)
    if off.size:
        sys.exit(f"r off the Lorentzian at {grid[off]} Hz: {r[off]} against {lorentzian[off]}")
    phase_error = np.degrees(np.abs(phase + np.arctan(detune)))
    if np.max(phase_error) > 1.0:
        sys.exit(f"phase off by {np.max(phase_error)} degrees at {grid[np.argmax(phase_error)]} Hz")
print(f"{files[0].name}: {points} points read")
