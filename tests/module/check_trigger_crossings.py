"""Finds the rising crossings of a recorded stream with numpy and checks the module's triggers against them.

Usage: check_trigger_crossings.py RAW TRIGGERS LEVEL HYSTERESIS
RAW holds one "timestamp value" line per raw sample, TRIGGERS one trigger time stamp per line. A rising
crossing counts once the signal was below LEVEL - HYSTERESIS since the last one; its time is interpolated
linearly between the samples on both sides of LEVEL. Every trigger must lie within one sample interval of its
own crossing, and every crossing inside the triggers' span must have fired.
"""
import sys

import numpy as np

raw = np.loadtxt(sys.argv[1], ndmin=2)
triggers = np.atleast_1d(np.loadtxt(sys.argv[2], dtype=np.int64))
level, hysteresis = float(sys.argv[3]), float(sys.argv[4])
stamps, values = raw[:, 0].astype(np.int64), raw[:, 1]

crossings, spacings = [], []
armed = False
for i in range(len(values) - 1):
    if values[i] < level - hysteresis:
        armed = True
    if armed and values[i] <= level < values[i + 1]:
        fraction = (level - values[i]) / (values[i + 1] - values[i])
        crossings.append(stamps[i] + fraction * (stamps[i + 1] - stamps[i]))
        spacings.append(stamps[i + 1] - stamps[i])
        armed = False
crossings, spacings = np.array(crossings), np.array(spacings)
if crossings.size == 0:
    sys.exit("no crossing in the raw stream")

for trigger in triggers:
    nearest = np.argmin(np.abs(crossings - trigger))
    if abs(crossings[nearest] - trigger) > spacings[nearest]:
        sys.exit(f"trigger {trigger} is {abs(crossings[nearest] - trigger)} ticks from the crossing "
                 f"{crossings[nearest]:.1f}, more than one sample ({spacings[nearest]})")
inside = crossings[(crossings >= triggers.min() - spacings.max()) & (crossings <= triggers.max() + spacings.max())]
if inside.size != triggers.size:
    sys.exit(f"{inside.size} crossings between the first and the last trigger, {triggers.size} triggers")
print(f"{triggers.size} triggers within one sample of numpy's crossings")
