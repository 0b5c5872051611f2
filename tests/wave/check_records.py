#!/usr/bin/python3
"""Checks the wave-record paths through record_probe.

A sweep that scans back and forth draws a path (xml.etree) whose points map back to its points in view
within half a pixel, and exports exactly those points (numpy); the harmonic spectrum of a PWA wave equals
numpy's FFT of its bins; a trigger tracking stripe's polylines map back to the tracked samples.

Usage: check_records.py <record_probe>
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np

LEFT, TOP, WIDTH, HEIGHT = 50, 20, 1000, 400
BOTTOM = TOP + HEIGHT
RNG = np.random.default_rng(3737)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(args, rows):
    text = "\n".join(" ".join(repr(float(v)) if not isinstance(v, (int, np.integer)) else str(v) for v in row)
                     for row in rows)
    return subprocess.run([PROBE] + [str(a) for a in args], input=text.encode(), check=True,
                          capture_output=True).stdout.decode()


def to_pixels(x, y, window):
    x0, x1, y0, y1 = window
    return LEFT + (x - x0) / (x1 - x0) * WIDTH, BOTTOM - (y - y0) / (y1 - y0) * HEIGHT


def check_random():
    # Back and forth over [0, 10]: 4 passes of 250 points with noise.
    ramp = np.linspace(0.0, 10.0, 250)
    x = np.concatenate([ramp, ramp[::-1], ramp, ramp[::-1]])
    y = np.sin(x) + RNG.normal(scale=0.1, size=len(x))
    window = (3.0, 7.0, -2.0, 2.0)
    root = ET.fromstring(run(["random", *window, "render"], zip(x, y)))
    path = root.find("path")
    points = [(float(a), float(b)) for a, b in re.findall(r"[ML](-?\d+) (-?\d+)", path.get("d"))]
    px, py = to_pixels(x, y, window)
    shown = (x >= window[0]) & (x <= window[1])
    if len(points) < shown.sum():
        fail("random: %d points for %d in view" % (len(points), shown.sum()))
    for cx, cy in points:
        distance = np.hypot(px - cx, py - cy)
        if distance.min() > 0.5 * np.sqrt(2):
            fail("random: (%g, %g) is no point (off by %g px)" % (cx, cy, distance.min()))
            return
    table = np.loadtxt(run(["random", *window, "text"], zip(x, y)).splitlines(), delimiter=";")
    expected = np.column_stack((x[shown], y[shown]))
    if table.shape != expected.shape or not np.allclose(table, expected, rtol=1e-11, atol=1e-12):
        fail("random: export %s differs from the %s points in view, in list order" % (table.shape, expected.shape))


def check_pwa():
    for bins, frequency, harmonics in ((1000, 1e3, 20), (4096, 2.5e6, 8), (3, 1e5, 20), (600, 1.5e8, 20)):
        phase = np.linspace(0.0, 2.0 * np.pi, bins, endpoint=False)
        x = 0.7 * np.cos(3 * phase) + 0.2 * np.cos(7 * phase + 0.3) + RNG.normal(scale=0.01, size=bins)
        y = 0.7 * np.sin(3 * phase) - 0.1 * np.sin(phase) + RNG.normal(scale=0.01, size=bins)
        table = np.loadtxt(run(["pwa", frequency, harmonics], zip(phase, x, y)).splitlines(), delimiter=";",
                           ndmin=2)
        length = 1 << int(np.floor(np.log2(bins)))
        n = length // 2
        spectrum = np.fft.fft((x[:length] + 1j * y[:length]).astype(np.complex64).astype(np.complex128))
        magnitude = np.abs(spectrum).astype(np.float32).astype(np.float64)
        highest = min(max(harmonics - 1, 1) * frequency, np.floor(9e8 / frequency) * frequency)
        count = max(min(int(np.floor(highest / frequency + 0.5)), n), 1)
        amplitude = magnitude[: count + 1] * np.where(np.arange(count + 1) >= 1, 2.0, 1.0) * 0.5 / n
        expected = np.column_stack((np.arange(count + 1) * frequency, amplitude))
        if table.shape != expected.shape or not np.allclose(table, expected, rtol=1e-5, atol=1e-7):
            fail("pwa %d bins at %g Hz: %s against numpy %s\n%s\n%s"
                 % (bins, frequency, table.shape, expected.shape, table[:4], expected[:4]))


def check_stripe():
    origin, tick = 10 ** 6, 1e-3
    ticks = np.arange(origin - 3000, origin + 3000, 7, dtype=np.int64)
    values = 1.0 + 0.3 * np.sin(ticks / 500.0)
    window = (-1.0, 1.5, 0.0, 3.0)
    level, low, high = 0.5, 0.4, 0.6
    root = ET.fromstring(run(["stripe", origin, tick, *window, level, low, high], zip(ticks, values)))
    lines = root.findall("polyline")
    if len(lines) != 3:
        fail("stripe: %d polylines" % len(lines))
        return
    seconds = (ticks - origin) * tick
    shown = (seconds >= window[0]) & (seconds <= window[1])
    first, last = np.argmax(shown), len(shown) - np.argmax(shown[::-1])
    chosen = slice(max(first - 0, 0), last)
    px, py = to_pixels(seconds[chosen], values[chosen], window)
    _, level_rows = to_pixels(seconds[chosen], values[chosen] + level, window)
    dashed = np.array([float(v) for v in lines[1].get("points").split(",")]).reshape(-1, 2)
    drawn_level = np.array([float(v) for v in lines[2].get("points").split(",")]).reshape(-1, 2)
    if len(dashed) != len(px):
        fail("stripe: %d points for %d samples in view" % (len(dashed), len(px)))
        return
    if np.abs(dashed[:, 0] - px).max() > 0.5 or np.abs(dashed[:, 1] - py).max() > 0.5:
        fail("stripe: the tracked value is off by %g px" % np.abs(dashed - np.column_stack((px, py))).max())
    if np.abs(drawn_level[:, 1] - level_rows).max() > 0.5:
        fail("stripe: the level is off by %g px" % np.abs(drawn_level[:, 1] - level_rows).max())


PROBE = sys.argv[1]
for check in (check_random, check_pwa, check_stripe):
    check()
if failures:
    sys.exit(1)
print("random sweeps, PWA harmonics and tracking stripes agree with xml.etree and numpy")
