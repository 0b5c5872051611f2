#!/usr/bin/python3
"""Reads the rendered labels and grid lines of an x axis (JSON on stdin) and checks, with numpy, that each
grid line lies in its label's column within 1 px, and that the label values map linearly (on log axes
logarithmically) onto their columns. Writes {"checked": n, "failures": [...]} to stdout."""
import json
import re
import sys

import numpy as np

PLOT_LEFT, PLOT_RIGHT = 104, 795
TOLERANCE = 1.0


def label_value(text, logarithmic):
    text = text.replace("\u2212", "-")
    if logarithmic:
        # "10" followed by the exponent.
        return float(text[2:])
    return float(text)


def main():
    mapping = sys.argv[1]
    measured = json.load(sys.stdin)
    lines = sorted({float(x) for d in measured["grid"] for x in re.findall(r"M\s*(-?\d+),", d)})
    labels = [l for l in measured["labels"] if PLOT_LEFT <= l["centre"] <= PLOT_RIGHT]
    failures = []
    values = np.array([label_value(l["text"], mapping == "log") for l in labels])
    centres = np.array([l["centre"] for l in labels])
    # Linear in the label values: decades on log axes, the written numbers otherwise.
    slope, intercept = np.polyfit(values, centres, 1)
    residuals = centres - (slope * values + intercept)
    if np.max(np.abs(residuals)) > TOLERANCE:
        failures.append(f"labels off their mapping by {np.max(np.abs(residuals)):.2f} px")
    visible_lines = np.array([x for x in lines if PLOT_LEFT <= x <= PLOT_RIGHT])
    for label, centre in zip(labels, centres):
        nearest = np.min(np.abs(visible_lines - centre)) if visible_lines.size else np.inf
        if nearest > TOLERANCE:
            failures.append(f"label {label['text']!r} at {centre:.2f} px has no grid line within 1 px")
    for x in visible_lines:
        if np.min(np.abs(centres - x)) > TOLERANCE:
            failures.append(f"grid line at {x} px has no label")
    json.dump({"checked": len(labels), "lines": len(visible_lines), "failures": failures}, sys.stdout)


if __name__ == "__main__":
    main()
