"""The scope path against numpy and scipy: the FFT windows and their noise bandwidths, the shape-preserving
cubic resampler against PchipInterpolator, and the scope spectrum (amplitude, power, density) against
numpy.fft of the same shot. Usage: check_scope.py <scope_probe>."""
import subprocess
import sys

import numpy as np
from scipy.interpolate import PchipInterpolator
from scipy.signal import windows

probe = sys.argv[1]
failures = []


def run(args, stdin=""):
    out = subprocess.run([probe, *map(str, args)], input=stdin, capture_output=True, text=True, check=True)
    return out.stdout.split("\n")


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)


# Windows: every weight against scipy's symmetric windows, and the constants against the measured ENBW.
for kind, name, constant in ((1, "hann", 1.5), (2, "hamming", 1.3628), (3, "blackmanharris", 2.0044)):
    for n in (1, 2, 7, 64, 1001):
        lines = [line for line in run(["window", kind, n]) if line]
        ours = np.array([float(v) for v in lines[:-1]])
        reference = getattr(windows, name)(n, sym=True)
        check(np.allclose(ours, reference, rtol=0, atol=1e-12), f"{name}({n}) equals scipy.signal.windows")
    w = getattr(windows, name)(1 << 16, sym=True)
    enbw = len(w) * np.sum(w * w) / np.sum(w) ** 2
    gain = float(run(["window", kind, 2])[-2].split()[0])
    nenbw = float(run(["window", kind, 2])[-2].split()[1])
    print(f"     {name}: measured ENBW {enbw:.5f} bins, constant {nenbw}; mean {np.mean(w):.5f}, gain {gain}")
    check(abs(enbw - constant) < 1e-4 and nenbw == constant, f"{name} noise bandwidth constant within 1e-4")
    check(abs(np.mean(w) - gain) < 1e-4, f"{name} coherent gain is the mean weight")

# The cubic resampler is PCHIP at every shifted position, ends extrapolated along the end segments.
rng = np.random.default_rng(7)
for label, samples in (("noise", rng.normal(size=60)), ("steps", np.repeat(rng.integers(-5, 5, 12), 5)),
                       ("sine", np.sin(np.arange(80) * 0.3))):
    samples = samples.astype(np.float32)
    text = "\n".join(f"{v:.9g}" for v in samples)
    interpolant = PchipInterpolator(np.arange(len(samples)), samples.astype(np.float64), extrapolate=True)
    for shift in (0.5, 0.3, -0.25, -0.49):
        ours = np.array([float(v) for v in run(["resample", "cubic", shift], text) if v])
        reference = interpolant(np.arange(len(samples)) + np.float32(shift))
        scale = max(1.0, np.max(np.abs(samples)))
        check(np.allclose(ours, reference, rtol=0, atol=2e-5 * scale),
              f"cubic resampler of {label} at shift {shift} equals PchipInterpolator "
              f"(largest difference {np.max(np.abs(ours - reference)):.2e})")
    ours = np.array([float(v) for v in run(["resample", "linear", 0.3], text) if v])
    reference = np.interp(np.arange(len(samples)) + 0.3, np.arange(len(samples)), samples)
    reference[-1] = samples[-1] + 0.3 * (samples[-1] - samples[-2])
    check(np.allclose(ours, reference, rtol=0, atol=1e-5 * max(1.0, np.max(np.abs(samples)))),
          f"linear resampler of {label} equals numpy.interp")

# The spectrum of one shot: a sine of amplitude 0.8 between bins, with noise, 16-bit samples at scale 2^-15.
n = 40000
dt = 1e-6
scale = 2.0 ** -15
t = np.arange(n) * dt
shot = np.round((0.8 * np.sin(2 * np.pi * 12345.0 * t) + 0.01 * rng.normal(size=n)) / scale).astype(np.int16)
text = "\n".join(str(v) for v in shot)
# The whole shot is transformed, however long, so that the bins lie 1 / (n dt) apart.
length = n
x = shot[:length].astype(np.float32) * np.float32(scale)
df = 1.0 / (length * dt)
for kind, name in ((0, None), (1, "hann"), (2, "hamming"), (3, "blackmanharris")):
    w = np.ones(length) if name is None else getattr(windows, name)(length, sym=True)
    spectrum = np.abs(np.fft.rfft(w * x))[: length // 2] / np.sum(w) * 2
    spectrum[0] /= 2
    enbw = length * np.sum(w * w) / np.sum(w) ** 2
    # Power and density do not depend on the window: every combination with Hann, the amplitude with each.
    for power, density in ((0, 0), (1, 0), (0, 1), (1, 1)) if name == "hann" else ((0, 0),):
        lines = [line.split() for line in run(["spectrum", kind, power, density, df, dt, scale], text) if line]
        freq = np.array([float(a) for a, _ in lines])
        ours = np.array([float(b) for _, b in lines])
        reference = spectrum ** 2 if power else spectrum.copy()
        if density:
            reference = reference / (enbw * df) if power else reference / np.sqrt(enbw * df)
        peak = int(np.argmax(reference))
        check(len(ours) == length // 2 and np.allclose(freq, np.arange(length // 2) * df),
              f"window {kind}: {length // 2} points every {df:.3f} Hz")
        relative = abs(ours[peak] - reference[peak]) / reference[peak]
        check(relative < 1e-4, f"window {kind} power {power} density {density}: peak {ours[peak]:.6g} against "
                               f"numpy {reference[peak]:.6g} (relative {relative:.1e})")
        floor = np.max(reference) * 1e-5
        check(np.allclose(ours, reference, rtol=1e-3, atol=floor),
              f"window {kind} power {power} density {density}: every bin against numpy.fft")
    if name == "hann":
        # A bin-centred sine reads its amplitude exactly.
        f0 = 3000 * df
        centred = np.round(0.5 * np.sin(2 * np.pi * f0 * t) / scale).astype(np.int16)
        lines = [line.split() for line in run(["spectrum", 1, 0, 0, 1, dt, scale], "\n".join(map(str, centred))) if line]
        amplitude = float(lines[3000][1])
        check(abs(amplitude - 0.5) / 0.5 < 1e-4, f"bin-centred sine of 0.5 reads {amplitude:.7f}")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all scope checks passed")
