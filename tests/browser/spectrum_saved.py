"""Compares the newest spectrum of the one MAT file a Spectrum tab's Save wrote below a folder (as scipy
reads it) with the tab's exported spectrum, bin for bin, and prints the largest difference relative to the
peak and the number of bins compared. The file holds the spectrum as measured with the filter's response
beside it: an export that names the filter compensation is compared with the file's r divided by it.
Then, for each frequency given, a line with the file's r and filter and the export's value at that bin.

usage: spectrum_saved.py FOLDER EXPORT [FREQUENCY ...]
"""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "module"))
from check_spectrum_file import field, read_spectra  # noqa: E402
from spectrum_compare import exported  # noqa: E402


def main(folder, export_path, *frequencies):
    _, spectra, _ = read_spectra(folder)
    grid, r, response = field(spectra, "grid"), field(spectra, "r"), field(spectra, "filter")
    resolution = float(field(spectra, "resolution")[0])
    compensated = "filter compensated" in open(export_path).read()
    shown = r / response if compensated else r
    rows = exported(export_path)
    # The export may leave out values that share a pixel column: each row finds its bin by its frequency.
    bins = np.rint((rows[:, 0] - grid[0]) / resolution).astype(np.int64)
    if bins.min() < 0 or bins.max() >= len(r) or np.max(np.abs(grid[bins] - rows[:, 0])) > resolution * 1e-6:
        sys.exit(f"exported frequencies do not lie on the saved grid ({grid[0]} .. {grid[-1]} Hz)")
    error = np.max(np.abs(shown[bins] - rows[:, 1])) / np.max(np.abs(shown))
    print(repr(float(error)), len(rows))
    for frequency in map(float, frequencies):
        at = int(np.argmin(np.abs(grid - frequency)))
        row = int(np.argmin(np.abs(rows[:, 0] - grid[at])))
        print(repr(float(r[at])), repr(float(response[at])), repr(float(rows[row, 1])))


if __name__ == "__main__":
    main(*sys.argv[1:])
