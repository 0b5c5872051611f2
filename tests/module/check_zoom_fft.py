"""Recomputes zoom FFT spectra with numpy.fft and scipy's windows and compares them with the program's.

Usage: check_zoom_fft.py FILE
The file holds cases of four lines each:
  mode window n timebase
  the samples fed so far, as t x y f quadruples (the transform used the newest n)
  the spectrum's grid, x, y and r, point by point
  the spectrum's resolution
"""
import sys

import numpy as np
from scipy.signal import windows

GAIN = {0: 1.0, 1: 0.5, 2: 0.54, 3: 0.35875}
SHAPE = {
    0: lambda n: np.ones(n),
    1: lambda n: windows.hann(n, sym=True),
    2: lambda n: windows.hamming(n, sym=True),
    3: lambda n: windows.blackmanharris(n, sym=True),
}


def expected(mode, window, n, timebase, samples):
    t, x, y, f = samples[-n:].T
    dt = t[1] - t[0]
    df = 1.0 / (n * timebase * dt)
    w = SHAPE[window](n)
    scale = 1.0 / (GAIN[window] * n)
    if mode == 0:
        out = np.fft.fft(w * (x + 1j * y)) * scale
        h = n // 2
        # Negative frequencies, then 0 up to h - 1; the Nyquist bin is left out.
        values = np.concatenate([out[h + 1:], out[:h]])
        grid = np.arange(-(h - 1), h) * df
        return grid, values, df
    if mode == 1:
        signal = np.abs(x + 1j * y)
    elif mode == 3:
        signal = f
    else:
        phase = np.unwrap(np.arctan2(y, x))
        signal = phase - np.arange(n) * (phase[-1] - phase[0]) / (n - 1) - phase[0]
    out = np.fft.rfft(w * signal) * scale
    factor = np.full(out.shape, 2.0)
    factor[0] = 1.0
    if mode == 4:
        factor *= np.arange(out.size) * df
    return np.arange(out.size) * df, out * factor, df


def close(got, want):
    """Relative to the largest value of the reference: a spectrum's small bins are rounding of its large ones."""
    return np.max(np.abs(got - want)) <= 1e-9 * max(np.max(np.abs(want)), 1e-300)


lines = open(sys.argv[1]).read().split("\n")
failures, cases = [], 0
for first in range(0, len(lines) - 3, 4):
    mode, window, n, timebase = lines[first].split()
    mode, window, n, timebase = int(mode), int(window), int(n), float(timebase)
    samples = np.array(lines[first + 1].split(), dtype=float).reshape(-1, 4)
    spectrum = np.array(lines[first + 2].split(), dtype=float).reshape(-1, 4)
    resolution = float(lines[first + 3])
    grid, values, df = expected(mode, window, n, timebase, samples)
    cases += 1
    name = f"mode {mode} window {window}"
    if spectrum.shape[0] != grid.size:
        failures.append(f"{name}: {spectrum.shape[0]} points, numpy gives {grid.size}")
        continue
    checks = {
        "grid": (spectrum[:, 0], grid),
        "x": (spectrum[:, 1], values.real),
        "y": (spectrum[:, 2], values.imag),
        "r": (spectrum[:, 3], np.abs(values)),
    }
    for signal, (got, want) in checks.items():
        if not close(got, want):
            failures.append(f"{name}: {signal} differs by {np.max(np.abs(got - want))}")
    if abs(resolution - df) > 1e-12 * df:
        failures.append(f"{name}: resolution {resolution}, numpy gives {df}")
if cases == 0:
    failures.append("no spectrum in the file")
if failures:
    sys.exit("\n".join(failures))
print(f"{cases} spectra agree with numpy.fft")
