#!/usr/bin/python3
"""Every PNG file the encoder writes passes pngfix, and its pixels, decoded here with zlib, equal the layers'
colour tables (built here in single precision) along a Bresenham reference of the drawn lines, the layers
laid over one another front to back. Usage: check_png_frames.py <kelvor_png_frames>"""
import math
import random
import struct
import subprocess
import sys
import tempfile
import zlib
from fractions import Fraction
from pathlib import Path

import numpy as np

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def gradient(r0, g0, b0, r1, g1, b1):
    """rgb and alpha tables of a layer, in float32 as the server builds them."""
    rgb, alpha = [], []
    for g in range(256):
        w = np.float32(1) - np.float32(g) / np.float32(255)
        channel = lambda a, b: int(np.float32(a) * w + np.float32(b) * (np.float32(1) - w)) & 0xFF
        rgb.append((channel(r0, r1), channel(g0, g1), channel(b0, b1)))
        alpha.append(192 + g // 4)
    rgb[0], alpha[0] = (0, 0, 0), 0
    return rgb, alpha


def bresenham(x0, y0, x1, y1, width, height):
    """Pixels of the line inside the image, stepping from the end with the smaller major coordinate; ties
    keep the row. A line of more steps than the image could hold is only walked where it is inside, each
    pixel placed by exact rational rounding (half down), which is what the stepping gives."""
    if max(abs(x1 - x0), abs(y1 - y0)) > 100000:
        yield from long_line(x0, y0, x1, y1, width, height)
        return
    steep = abs(y1 - y0) > abs(x1 - x0)
    if steep:
        x0, y0, x1, y1 = y0, x0, y1, x1
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    dx, dy, step = x1 - x0, abs(y1 - y0), (-1 if y1 < y0 else 1)
    error, y = 2 * dy - dx, y0
    for x in range(x0, x1 + 1):
        yield (y, x) if steep else (x, y)
        if error > 0:
            y += step
            error -= 2 * dx
        error += 2 * dy


def long_line(x0, y0, x1, y1, width, height):
    steep = abs(y1 - y0) > abs(x1 - x0)
    if steep:
        x0, y0, x1, y1, width, height = y0, x0, y1, x1, height, width
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    for x in range(max(x0, 0), min(x1, width - 1) + 1):
        exact = y0 + Fraction((x - x0) * (y1 - y0), x1 - x0)
        # Half down: the tie stays on the start's side.
        y = math.ceil(exact - Fraction(1, 2)) if y1 >= y0 else math.floor(exact + Fraction(1, 2))
        yield (y, x) if steep else (x, y)


def decode(data):
    """Width, height and rows of RGBA bytes of an 8-bit RGBA PNG, every filter type undone."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, chunks = 8, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body)
        chunks.append(kind)
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND"
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride if kind != 0 else 0):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows, chunks


def expected_pixels(case):
    width, height = case["size"]
    if width == 0 or height == 0:
        return 1, 1, [[(0, 0, 0, 0)]]
    intensity = {name: [[0] * width for _ in range(height)] for name in case["layers"]}
    for layer, (x0, y0, x1, y1, amount) in case["lines"]:
        for x, y in bresenham(x0, y0, x1, y1, width, height):
            if 0 <= x < width and 0 <= y < height:
                row = intensity[layer][height - 1 - y]
                row[x] = min(255, row[x] + amount)
    order = [case["base"]] + sorted(n for n in case["layers"] if n != case["base"])
    tables = {name: gradient(*colours) for name, colours in case["layers"].items()}
    pixels = []
    for r in range(height):
        line = []
        for c in range(width):
            if len(order) == 1:
                rgb, alpha = tables[order[0]]
                k = intensity[order[0]][r][c]
                line.append(rgb[k] + (alpha[k],))
                continue
            covered, colour = 0.0, [0.0, 0.0, 0.0]
            for name in order:
                rgb, alpha = tables[name]
                k = intensity[name][r][c]
                a = alpha[k] / 255
                if a == 0:
                    continue
                share = (1 - covered) * a
                total = covered + share
                colour = [(rgb[k][i] / 255 * share + colour[i] * covered) / total for i in range(3)]
                covered = total
            line.append(tuple(int(v * 255) for v in colour) + (int(covered * 255),))
        pixels.append(line)
    return width, height, pixels


def cases():
    rng = random.Random(7)
    wave = {"w0": (20, 200, 90, 255, 0, 0)}
    dense = [("w0", (rng.randint(-200, 1200), rng.randint(-100, 500), rng.randint(-200, 1200),
                     rng.randint(-100, 500), rng.randint(1, 23))) for _ in range(400)]
    dense += [("w0", (INT32_MIN, 17, INT32_MAX, 380, 8)), ("w0", (500, INT32_MIN, 501, INT32_MAX, 40)),
              ("w0", (300, 10, 300, 390, 100)), ("w0", (0, 0, 999, 399, 255))]
    yield {"name": "scope", "size": (1000, 400), "layers": wave, "base": "w0", "lines": dense}
    yield {"name": "pixel", "size": (1, 1), "layers": wave, "base": "w0", "lines": [("w0", (0, 0, 0, 0, 9))]}
    yield {"name": "empty", "size": (0, 5), "layers": wave, "base": "w0", "lines": []}
    two = {"p1w1": (0, 0, 255, 255, 0, 0), "p1w0": (150, 150, 150, 150, 150, 150), "p1w2": (0, 255, 0, 0, 255, 0)}
    lines = [(name, (rng.randint(-10, 70), rng.randint(-10, 50), rng.randint(-10, 70), rng.randint(-10, 50),
                     rng.randint(1, 200))) for name in two for _ in range(15)]
    yield {"name": "layers", "size": (60, 40), "layers": two, "base": "p1w2", "lines": lines}


def script(case):
    lines = ["image {} {} {}".format(case["name"], *case["size"])]
    for name, colours in case["layers"].items():
        lines.append("layer {} {} {}".format(name, case["base"], " ".join(map(str, colours))))
    for layer, line in case["lines"]:
        lines.append("layer {} {} {}".format(layer, case["base"], " ".join(map(str, case["layers"][layer]))))
        lines.append("line {} {} {} {} {}".format(*line))
    return lines


def main():
    all_cases = list(cases())
    with tempfile.TemporaryDirectory() as folder:
        text = "\n".join(line for case in all_cases for line in script(case)) + "\n"
        subprocess.run([sys.argv[1], folder], input=text, text=True, check=True)
        for case in all_cases:
            path = Path(folder) / (case["name"] + ".png")
            fix = subprocess.run(["pngfix", str(path)], capture_output=True, text=True)
            assert fix.returncode == 0, f"{case['name']}: pngfix {fix.returncode}: {fix.stdout}{fix.stderr}"
            width, height, rows, chunks = decode(path.read_bytes())
            assert {b"gAMA", b"tEXt", b"tIME"} <= set(chunks), chunks
            want_width, want_height, want = expected_pixels(case)
            assert (width, height) == (want_width, want_height), (case["name"], width, height)
            for r in range(height):
                got = [tuple(rows[r][c * 4:c * 4 + 4]) for c in range(width)]
                for c in range(width):
                    assert got[c] == want[r][c], f"{case['name']}: pixel column {c}, row {r}: {got[c]} != {want[r][c]}"
            print(f"{case['name']}: {width} x {height}, pngfix OK, pixels equal")


if __name__ == "__main__":
    main()
