"""Finds the window of recorded demodulator samples whose FFT (rectangular window, scaled by 1/N, the
Nyquist bin left out) is the exported spectrum, and prints how far the two lie apart, relative to the
spectrum's peak, with the window's last time stamp.

usage: spectrum_compare.py SAMPLES EXPORT
"""

import re
import sys

import numpy as np


def exported(path):
    rows = []
    for line in open(path):
        fields = re.split(r"[;,\t] ?", line.strip())
        try:
            rows.append((float(fields[0]), float(fields[1])))
        except (ValueError, IndexError):
            continue
    return np.array(rows)


def main(samples_path, export_path):
    recorded = np.loadtxt(samples_path, dtype=np.float64, ndmin=2)
    stamps, first = np.unique(recorded[:, 0].astype(np.uint64), return_index=True)
    samples = recorded[first, 1] + 1j * recorded[first, 2]
    spectrum = exported(export_path)
    # The Nyquist bin is left out of a two-sided spectrum.
    n = 1 << int(np.ceil(np.log2(len(spectrum) + 1)))
    df = spectrum[1, 0] - spectrum[0, 0]
    bins = np.rint(spectrum[:, 0] / df).astype(np.int64) % n
    peak = spectrum[:, 1].max()
    best, best_end = np.inf, None
    ends = np.arange(n - 1, len(samples))
    for start in range(0, len(ends), 2000):
        chunk = ends[start:start + 2000]
        windows = np.lib.stride_tricks.sliding_window_view(samples, n)[chunk - n + 1]
        magnitudes = np.abs(np.fft.fft(windows, axis=1) / n)[:, bins]
        errors = np.max(np.abs(magnitudes - spectrum[:, 1]), axis=1) / peak
        at = int(np.argmin(errors))
        if errors[at] < best:
            best, best_end = float(errors[at]), int(stamps[chunk[at]])
    print(repr(best), best_end, n)


if __name__ == "__main__":
    main(*sys.argv[1:])
