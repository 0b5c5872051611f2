#!/usr/bin/python3
"""Checks time-trend fragments with xml.etree and their text export with numpy.

Every point of a drawn line maps back to a sample within half a pixel; a band holds the samples of its
columns; a deep zoom between two far samples draws the segment between them, clipped, with every
coordinate small; the text export equals the samples in view.

Usage: check_wave_svg.py <wave_probe> <work dir>
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np

LEFT, TOP, WIDTH, HEIGHT = 50, 20, 1000, 400
BOTTOM = TOP + HEIGHT
CLOCK = 1e-3
RNG = np.random.default_rng(37)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(probe, work, ticks, values, mode, origin, x0, x1, y0, y1):
    path = os.path.join(work, "trend.bin")
    records = np.empty(len(ticks), dtype=[("x", "<u8"), ("y", "<f8")])
    records["x"], records["y"] = ticks, values
    records.tofile(path)
    args = [probe, path, mode, str(origin), repr(CLOCK), repr(x0), repr(x1), repr(y0), repr(y1)]
    # Bytes: the export's line ends are checked as written.
    return subprocess.run(args, check=True, capture_output=True).stdout.decode()


def pixels(ticks, values, origin, x0, x1, y0, y1):
    seconds = (ticks.astype(np.float64) - origin) * CLOCK
    return LEFT + (seconds - x0) / (x1 - x0) * WIDTH, BOTTOM - (values - y0) / (y1 - y0) * HEIGHT


def commands(d):
    return [(m[0], float(m[1]), float(m[2])) for m in re.findall(r"([ML])(-?\d+) (-?\d+)", d)]


def check_line():
    ticks = np.arange(1000, 1600, 2, dtype=np.uint64)
    values = np.sin(ticks / 40.0)
    origin, window = 1600, (-0.5, 0.0, -1.5, 1.5)
    root = ET.fromstring(run(PROBE, WORK, ticks, values, "render", origin, *window))
    path = root.find("path")
    points = commands(path.get("d"))
    px, py = pixels(ticks, values, origin, *window)
    visible = (px >= LEFT) & (px <= LEFT + WIDTH)
    if len(points) < visible.sum():
        fail("line: %d points for %d samples in view" % (len(points), visible.sum()))
    for _, x, y in points:
        nearest = np.argmin(np.abs(px - x))
        if abs(px[nearest] - x) > 0.5 or abs(py[nearest] - y) > 0.5:
            fail("line: point (%g, %g) is no sample (nearest (%g, %g))" % (x, y, px[nearest], py[nearest]))
            return


def check_band():
    ticks = np.arange(0, 200000, 1, dtype=np.uint64) + 5000
    values = RNG.normal(size=len(ticks))
    origin, window = int(ticks[-1]), (-150.0, 0.0, -6.0, 6.0)
    root = ET.fromstring(run(PROBE, WORK, ticks, values, "render", origin, *window))
    polygons = root.findall("polygon")
    if not polygons:
        fail("band: no polygon")
        return
    _, py = pixels(ticks, values, origin, *window)
    # The band has one bin per 5 pixels (and one more) over the window in whole ticks; bin k is drawn at
    # column 5 k and holds the samples after its lower edge up to its upper edge.
    n = WIDTH // 5 + 1
    start = origin + int(window[0] / CLOCK)
    step = (origin + int(window[1] / CLOCK) - start) // n
    checked = 0
    for polygon in polygons:
        corners = np.array([float(v) for v in polygon.get("points").split(",") if v]).reshape(-1, 2)
        half = len(corners) // 2
        upper, lower = corners[:half], corners[half:][::-1]
        for (cx, top), (_, low) in zip(upper, lower):
            k = int(cx - LEFT) // 5
            lo_tick, hi_tick = start + k * step, start + (k + 1) * step
            column = (ticks > lo_tick) & (ticks <= hi_tick) if k else (ticks >= lo_tick) & (ticks <= hi_tick)
            checked += column.any()
            if column.any() and not (top <= py[column].min() + 0.5 and low >= py[column].max() - 0.5):
                fail("band at column %g: [%g, %g] does not hold rows [%g, %g]"
                     % (cx, top, low, py[column].min(), py[column].max()))
                return
    if checked < n // 2:
        fail("band: only %d of %d bins drawn" % (checked, n))


def check_deep_zoom():
    # Two samples 10^6 s apart and a window of 10 ms between them: the segment crosses the plot.
    ticks = np.array([1000, 1000 + 10 ** 9], dtype=np.uint64)
    values = np.array([-1.0, 1.0])
    origin = 1000 + 10 ** 9
    window = (-500000.0, -499999.99, -1.0, 1.0)
    root = ET.fromstring(run(PROBE, WORK, ticks, values, "render", origin, *window))
    points = commands(root.find("path").get("d"))
    if len(points) < 2 or any(abs(v) > 10 ** 5 for _, x, y in points for v in (x, y)):
        fail("deep zoom: %s" % points)
        return
    px, py = pixels(ticks, values, origin, *window)
    for _, x, y in points:
        on_line = py[0] + (py[1] - py[0]) * (x - px[0]) / (px[1] - px[0])
        if abs(on_line - y) > 1.0:
            fail("deep zoom: (%g, %g) is off the segment (row %g)" % (x, y, on_line))


def check_text():
    ticks = np.arange(10, 5000, 7, dtype=np.uint64)
    values = RNG.normal(size=len(ticks))
    origin, window = 5000, (-3.0, -1.0, -5.0, 5.0)
    text = run(PROBE, WORK, ticks, values, "text", origin, *window)
    if "\r\n" not in text:
        fail("text: lines do not end with CR LF")
    table = np.loadtxt(text.splitlines(), delimiter=";")
    seconds = (ticks.astype(np.float64) - origin) * CLOCK
    shown = (seconds >= window[0]) & (seconds <= window[1])
    expected = np.column_stack((seconds[shown], values[shown]))
    if table.shape != expected.shape or not np.allclose(table, expected, rtol=1e-11, atol=1e-12):
        fail("text: %s rows differ from the %s samples in view" % (table.shape, expected.shape))


PROBE, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
for check in (check_line, check_band, check_deep_zoom, check_text):
    check()
if failures:
    sys.exit(1)
print("fragments parse and map back to their samples; the text export equals the samples in view")
