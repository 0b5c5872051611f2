"""Checks a trigger grid against numpy's averages of the raw stream.

Usage: check_trigger_grid.py RAW GRID ROWS COLS REPETITIONS STEP
RAW holds one "timestamp x triggerword" line per raw sample, GRID the grid's x cells row by row. The events
are consecutive rising edges of trigger input 1 (bit 2); cell (row, col) of a grid is the mean over the
repetitions of the first sample after edge + col * STEP, the edges taken row after row. Which edge came
first only the module knows, so some run of ROWS x REPETITIONS edges must give every cell.
"""
import sys

import numpy as np

raw = np.loadtxt(sys.argv[1], ndmin=2)
cells = np.loadtxt(sys.argv[2])
rows, cols, repetitions, step = (int(v) for v in sys.argv[3:7])
stamps, x, words = raw[:, 0].astype(np.int64), raw[:, 1], raw[:, 2].astype(np.int64)
cells = cells.reshape(rows, cols)

high = (words & 4) != 0
edges = stamps[1:][high[1:] & ~high[:-1]]
offsets = np.arange(cols, dtype=np.int64) * step


def values_after(times):
    index = np.searchsorted(stamps, times, side="right")
    return np.where(index < len(x), x[np.minimum(index, len(x) - 1)], np.nan)


for first in range(len(edges) - rows * repetitions + 1):
    runs = edges[first:first + rows * repetitions].reshape(repetitions, rows)
    expected = np.mean([values_after(run[:, None] + offsets[None, :]) for run in runs], axis=0)
    if np.array_equal(expected, cells):
        print(f"grid {rows} x {cols} equals numpy's mean of {repetitions} repetitions from edge {first}")
        sys.exit(0)
sys.exit(f"no run of {rows * repetitions} of the {len(edges)} edges averages to the grid")
