"""Compares the FFT windows the program wrote with scipy.signal.windows and checks their constants.

Usage: check_fft_windows.py FILE
Each line: kind n coherent-gain nenbw w_0 ... w_(n-1).
"""
import sys

import numpy as np
from scipy.signal import windows

reference = {
    0: lambda n: np.ones(n),
    1: lambda n: windows.hann(n, sym=True),
    2: lambda n: windows.hamming(n, sym=True),
    3: lambda n: windows.blackmanharris(n, sym=True),
}
failures = []
for line in open(sys.argv[1]):
    kind, n, gain, nenbw, *weights = line.split()
    kind, n, gain, nenbw = int(kind), int(n), float(gain), float(nenbw)
    weights = np.array([float(w) for w in weights])
    expected = reference[kind](n)
    if weights.shape != expected.shape or np.max(np.abs(weights - expected)) > 1e-14:
        failures.append(f"window {kind}, n {n}: weights differ by {np.max(np.abs(weights - expected))}")
    if n >= 1024:
        # The constants are those of the window's shape: mean weight and noise bandwidth in bins.
        measured_gain = expected.mean()
        measured_nenbw = n * np.sum(expected**2) / np.sum(expected) ** 2
        if abs(measured_gain - gain) > 1e-3 or abs(measured_nenbw - nenbw) > 1e-3:
            failures.append(f"window {kind}: gain {gain} / nenbw {nenbw}, scipy's shape gives "
                            f"{measured_gain} / {measured_nenbw}")
if failures:
    sys.exit("\n".join(failures))
print("windows agree with scipy")
