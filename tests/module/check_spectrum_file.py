"""Reads the one MAT file a zoom FFT save wrote, as scipy does, and checks the spectrum's fields.

Usage: check_spectrum_file.py FOLDER
"""
import pathlib
import sys

import numpy as np
from scipy.io import loadmat

HEADERS = ["timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window", "bandwidth", "rate",
           "center", "resolution", "aliasingreject", "nenbw", "overlap"]
SIGNALS = ["filter", "grid", "r", "x", "y"]


def find_spectra(value, path):
    """The struct array that holds the spectra, wherever the node path put it."""
    if isinstance(value, np.ndarray) and value.dtype.names:
        if "spectrummode" in value.dtype.names:
            return value, path
        for name in value.dtype.names:
            found = find_spectra(value[0, 0][name], f"{path}.{name}")
            if found:
                return found
    elif isinstance(value, np.ndarray) and value.dtype == object and value.size >= 1:
        return find_spectra(value.flat[0], path)
    return None


def read_spectra(folder):
    """The one MAT file below the folder, its spectra as scipy reads them, and where they lie in it."""
    files = sorted(pathlib.Path(folder).rglob("*.mat"))
    if len(files) != 1:
        sys.exit(f"expected one MAT file, found {[str(f) for f in files]}")
    contents = loadmat(files[0])
    found = next((f for f in (find_spectra(v, k) for k, v in contents.items() if not k.startswith("__")) if f),
                 None)
    if found is None:
        sys.exit(f"no spectra in {files[0]}: {[k for k in contents if not k.startswith('__')]}")
    return files[0], found[0], found[1]


def field(spectra, name):
    """A field of the newest spectrum, flat."""
    value = spectra[0, -1][name]
    while value.dtype == object and value.size == 1:
        value = value.item()
    return np.asarray(value).ravel()


def main(folder):
    file, spectra, where = read_spectra(folder)
    names = list(spectra.dtype.names)
    if names != HEADERS + SIGNALS:
        sys.exit(f"fields {names}")
    points = int(field(spectra, "samplecount")[0])
    if points != 33 or int(field(spectra, "spectrummode")[0]) != 1 or int(field(spectra, "flags")[0]) != 8:
        sys.exit(f"header: {points} points, mode {field(spectra, 'spectrummode')}, flags {field(spectra, 'flags')}")
    for name in SIGNALS:
        if field(spectra, name).size != points or not np.all(np.isfinite(field(spectra, name))):
            sys.exit(f"{name}: {field(spectra, name).size} values, or not all finite")
    if not np.allclose(np.diff(field(spectra, "grid")), field(spectra, "resolution")[0]):
        sys.exit("grid steps differ from the resolution")
    print(f"{file.name} {where}: {', '.join(names)}")


if __name__ == "__main__":
    main(sys.argv[1])
