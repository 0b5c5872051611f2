"""Reads the one MAT file a trigger recording wrote, as scipy does, and checks its segments.

Usage: check_trigger_file.py FOLDER SEGMENTS [ROWS COLS]
With ROWS and COLS the single segment must be a ROWS x COLS grid.
"""
import pathlib
import sys

import numpy as np
from scipy.io import loadmat

folder, segments = pathlib.Path(sys.argv[1]), int(sys.argv[2])
files = sorted(folder.rglob("*.mat"))
if len(files) != 1:
    sys.exit(f"expected one MAT file, found {[str(f) for f in files]}")
samples = loadmat(files[0])["dev1001"][0, 0]["demods"][0, 0]["sample"]
if samples.shape != (1, segments):
    sys.exit(f"expected {segments} segments, got shape {samples.shape}")


def field(segment, name):
    """A segment's field without the object wrappers a struct element puts around it."""
    value = segment[name]
    while value.dtype == object and value.size == 1:
        value = value.item()
    return np.asarray(value)


for index in range(segments):
    x = field(samples[0, index], "x")
    stamps = field(samples[0, index], "timestamp").ravel().astype(np.int64)
    if len(sys.argv) > 3:
        shape = (int(sys.argv[3]), int(sys.argv[4]))
        if x.shape != shape or not np.all(np.isfinite(x)):
            sys.exit(f"segment {index}: grid of shape {x.shape}, not {shape}, or not filled")
    elif x.size < 2 or np.any(np.diff(stamps) <= 0):
        sys.exit(f"segment {index}: {x.size} samples, time stamps not rising")
print(f"{files[0].name}: {segments} segment(s) read")
