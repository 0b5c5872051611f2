#!/usr/bin/python3
"""Checks the decimation pyramid's answers against numpy.

The pyramid answers a range query from the lowest level whose share of the range is at most the target,
plus what the finer levels hold beyond that level (the newest, incomplete elements). Its answers cover
whole elements, so a statistic equals numpy's over the window widened to the elements that hold its
first and its last sample: at most one chosen-level element per end, and exactly the window when both
ends lie on element boundaries. A level k >= 1 holds aligned elements of 16^k stored samples, covering
the stored samples [0, floor(M / 16^(k-1)) * 16^(k-1)); the finer levels cover the rest.

Usage: check_pyramid.py <pyramid_probe> <work dir>
"""
import os
import subprocess
import sys

import numpy as np

LEVELS = 6
RNG = np.random.default_rng(20261214)
failures = []


def fail(message):
    failures.append(message)
    if len(failures) <= 20:
        print("FAIL:", message)


def chosen_level(raw_count, target):
    level = 0
    while raw_count > target and level + 1 < LEVELS:
        raw_count >>= 4
        level += 1
    return level


class Model:
    """Which stored samples each level's elements cover."""

    def __init__(self, stored):
        self.m = stored
        self.cover = [stored] + [(stored // 16 ** (k - 1)) * 16 ** (k - 1) for k in range(1, LEVELS)]

    def element(self, index, level):
        """[start, end) of the element that answers for a stored sample at the given query level."""
        for k in range(level, 0, -1):
            if index < self.cover[k]:
                start = (index // 16 ** k) * 16 ** k
                return start, min(start + 16 ** k, self.cover[k])
        return index, index + 1

    def covered(self, i0, i1, level):
        if i1 <= i0:
            return i0, i0
        return self.element(i0, level)[0], self.element(i1 - 1, level)[1]


def run_probe(probe, work, x, y, queries):
    samples = os.path.join(work, "samples.bin")
    records = np.empty(len(x), dtype=[("x", "<u8"), ("y", "<f8")])
    records["x"] = x
    records["y"] = y
    records.tofile(samples)
    query_file = os.path.join(work, "queries.txt")
    with open(query_file, "w") as out:
        for q in queries:
            out.write(" ".join(str(v) for v in q) + "\n")
    answer = subprocess.run([probe, samples, query_file], check=True, capture_output=True, text=True).stdout
    lines = answer.splitlines()
    if len(lines) != len(queries):
        fail("probe answered %d of %d queries" % (len(lines), len(queries)))
    return [[float(v) for v in line.split()] for line in lines]


def close(a, b, rtol=1e-9, atol=1e-9):
    return np.isclose(a, b, rtol=rtol, atol=atol, equal_nan=True)


def check_stats(tag, model, xs, ys, query, answer):
    _, frm, to, target = query
    i0, i1 = np.searchsorted(xs, frm), np.searchsorted(xs, to)
    level = chosen_level(i1 - i0, target)
    if int(answer[0]) != level:
        fail("%s %s: level %d, expected %d" % (tag, query, answer[0], level))
        return
    s, e = model.covered(i0, i1, level)
    if s > i0 or e < i1 or i0 - s >= 16 ** level or e - i1 >= 16 ** level:
        fail("%s %s: covered [%d, %d) is not the window [%d, %d) widened by one element" % (tag, query, s, e, i0, i1))
    count = int(answer[1])
    if count != e - s:
        fail("%s %s: count %d, numpy %d" % (tag, query, count, e - s))
        return
    if count == 0:
        return
    window = ys[s:e]
    mean = window.mean()
    expected = [mean, ((window - mean) ** 2).sum(), window.min(), window.max()]
    for name, got, want in zip(("mean", "m2", "min", "max"), answer[2:], expected):
        if not close(got, want, rtol=1e-7 if name == "m2" else 1e-9):
            fail("%s %s: %s %r, numpy %r" % (tag, query, name, got, want))


def check_range(tag, model, xs, ys, query, answer):
    _, frm, to, target = query
    i0, i1 = np.searchsorted(xs, frm), np.searchsorted(xs, to)
    level = chosen_level(i1 - i0, target)
    s, e = model.covered(i0, i1, level)
    if e == s:
        if answer[1] != 0:
            fail("%s %s: a range without samples is valid" % (tag, query))
        return
    if answer[1] != 1 or answer[2] != ys[s:e].min() or answer[3] != ys[s:e].max():
        fail("%s %s: range %s, numpy [%r, %r]" % (tag, query, answer[1:], ys[s:e].min(), ys[s:e].max()))


def check_bins(tag, xs, ys, query, answer):
    _, frm, to, target, n = query
    level = chosen_level(np.searchsorted(xs, to) - np.searchsorted(xs, frm), target)
    widen = 16 ** level
    step = (to - frm) // n
    edges = frm + step * np.arange(1, n + 1, dtype=np.uint64)
    lower = np.concatenate(([np.searchsorted(xs, frm)], np.searchsorted(xs, edges[:-1], side="right")))
    upper = np.searchsorted(xs, edges, side="right")
    bins = np.array(answer[1:]).reshape(n, 3)
    for k in range(n):
        j0, j1 = lower[k], upper[k]
        count, lo, hi = bins[k]
        around = ys[max(0, j0 - widen):min(len(ys), max(j1, j0 + 1) + widen)]
        if j1 > j0:
            column = ys[j0:j1]
            if count == 0 or not (lo <= column.min() and hi >= column.max()):
                fail("%s %s: bin %d [%r, %r] x%d does not hold numpy [%r, %r]"
                     % (tag, query, k, lo, hi, count, column.min(), column.max()))
                return
        if count and len(around) and not (lo >= around.min() and hi <= around.max()):
            fail("%s %s: bin %d [%r, %r] reaches beyond its column widened by one element" % (tag, query, k, lo, hi))
            return


def check_dataset(tag, probe, work, x, y, queries):
    answers = run_probe(probe, work, x, y, queries)
    keep = ~np.isnan(y)
    xs, ys = x[keep], y[keep]
    model = Model(len(xs))
    for query, answer in zip(queries, answers):
        kind = query[0]
        if kind == "stats":
            check_stats(tag, model, xs, ys, query, answer)
        elif kind == "range":
            check_range(tag, model, xs, ys, query, answer)
        else:
            check_bins(tag, xs, ys, query, answer)
    return len(queries)


def synthetic(n):
    """Noise, rare spikes and runs of NaN on irregular time stamps."""
    x = (1 << 40) + np.cumsum(RNG.integers(1, 4, size=n, dtype=np.uint64))
    y = RNG.normal(0.5, 0.1, size=n)
    spikes = RNG.choice(n, size=n // 10000, replace=False)
    y[spikes] = RNG.choice([-100.0, 100.0], size=len(spikes))
    for start in RNG.choice(n - 6000, size=60, replace=False):
        y[start:start + RNG.integers(10, 5000)] = np.nan
    return x, y


def large_queries(x, y):
    keep = ~np.isnan(y)
    xs = x[keep]
    m = len(xs)
    queries = []
    for _ in range(120):
        width = int(10 ** RNG.uniform(0, np.log10(xs[-1] - xs[0])))
        start = int(RNG.integers(int(xs[0]) - 10, int(xs[-1]) - width + 10))
        target = int(RNG.choice([100, 1000]))
        queries.append(("stats", start, start + width, target))
        queries.append(("range", start, start + width, target))
    # Windows on element boundaries of every level: the answer is exactly the window.
    for level in range(1, LEVELS):
        for _ in range(6):
            elements = int(RNG.integers(7, 101))
            if elements * 16 ** level >= m:
                elements = 7
            first = int(RNG.integers(0, max(1, m // 16 ** level - elements)))
            i0, i1 = first * 16 ** level, (first + elements) * 16 ** level
            if i1 < m:
                queries.append(("stats", int(xs[i0]), int(xs[i1]), 100))
    for _ in range(25):
        width = int(10 ** RNG.uniform(3, np.log10(xs[-1] - xs[0])))
        start = int(RNG.integers(int(xs[0]), int(xs[-1]) - width))
        n = int(RNG.choice([200, 1000]))
        queries.append(("bins", start, start + width, 8 * n, n))
    return queries


def boundary_queries(x):
    first, last = int(x[0]), int(x[-1]) + 1
    queries = []
    for target in (1, 16, 100, 1000):
        for frm, to in ((first, last), (first + 15, last - 7), (first, (first + last) // 2), (first - 5, first + 3)):
            queries.append(("stats", frm, to, target))
            queries.append(("range", frm, to, target))
        if last - first >= 400:
            queries.append(("bins", first, last, target, 100))
    return queries


def main():
    probe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    checked = 0
    x, y = synthetic(10 ** 7)
    checked += check_dataset("1e7", probe, work, x, y, large_queries(x, y))
    for k in range(1, LEVELS):
        for n in (16 ** k - 1, 16 ** k, 16 ** k + 1):
            xb = 5 + 10 * np.arange(n, dtype=np.uint64)
            yb = RNG.normal(size=n)
            checked += check_dataset("n=%d" % n, probe, work, xb, yb, boundary_queries(xb))
    if failures:
        print("%d of the pyramid's answers differ from numpy" % len(failures))
        return 1
    print("pyramid agrees with numpy on %d queries" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
