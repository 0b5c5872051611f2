"""Compares the newest spectrum of the one MAT file a Spectrum tab's Save wrote below a folder (as scipy
reads it) with the tab's exported spectrum, bin for bin, and prints the largest difference relative to the
peak and the number of bins compared.

usage: spectrum_saved.py FOLDER EXPORT
"""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "module"))
from check_spectrum_file import field, read_spectra  # noqa: E402
from spectrum_compare import exported  # noqa: E402


def main(folder, export_path):
    _, spectra, _ = read_spectra(folder)
    grid, r = field(spectra, "grid"), field(spectra, "r")
    resolution = float(field(spectra, "resolution")[0])
    rows = exported(export_path)
    # The export may leave out values that share a pixel column: each row finds its bin by its frequency.
    bins = np.rint((rows[:, 0] - grid[0]) / resolution).astype(np.int64)
    if bins.min() < 0 or bins.max() >= len(r) or np.max(np.abs(grid[bins] - rows[:, 0])) > resolution * 1e-6:
        sys.exit(f"exported frequencies do not lie on the saved grid ({grid[0]} .. {grid[-1]} Hz)")
    error = np.max(np.abs(r[bins] - rows[:, 1])) / np.max(np.abs(r))
    print(repr(float(error)), len(rows))


if __name__ == "__main__":
    main(*sys.argv[1:])
