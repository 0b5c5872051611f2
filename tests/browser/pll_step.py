"""How long the advisor's closed loop takes to settle after a step of the resonance: the loop model the control
library's oracle rebuilds from its blocks, with the values the PLL tab sent to the instrument, steps by one.
Prints the time from the response's first passing 10 % of the step to its last sample outside 2 % of it, in
seconds.

usage: pll_step.py P I ORDER DEMODBW RATE
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "control", "oracle"))
from pll_blocks import pll_blocks  # noqa: E402

BASE_RATE = 14062500.0


class Block:
    """One block's difference equation, sample by sample."""

    def __init__(self, b, a):
        self.b, self.a = np.asarray(b, dtype=float) / a[0], np.asarray(a, dtype=float) / a[0]
        self.inputs = [0.0] * len(self.b)
        self.outputs = [0.0] * len(self.a)

    def step(self, x):
        self.inputs = [x] + self.inputs[:-1]
        y = float(np.dot(self.b, self.inputs) - np.dot(self.a[1:], self.outputs[:len(self.a) - 1]))
        self.outputs = [y] + self.outputs[:-1]
        return y


def main(p, i, order, bandwidth, rate):
    n = round(math.log2(BASE_RATE / float(rate)))
    fs, blocks = pll_blocks(-180.0 * float(p), -180.0 * float(i) / BASE_RATE, 0.0, int(order), float(bandwidth), n)
    # Block by block: the expanded closed-loop polynomial drifts from cancellation near z = 1.
    (nco, _), (delay, _), *rest = [((b, a), power) for b, a, power in blocks]
    oscillator = Block(*nco)
    after = [Block(b, a) for (b, a), power in rest for _ in range(power)]
    lag = len(delay[0]) - 1
    history = [0.0] * lag
    response = []
    for _ in range(int(0.3 * fs)):
        y = history[-lag]
        for block in after:
            y = block.step(y)
        response.append(y)
        history.append(oscillator.step(1.0 - y))
    response = np.array(response)
    begun = int(np.argmax(response > 0.1))
    outside = np.nonzero(np.abs(response[begun:] - 1.0) > 0.02)[0]
    last = begun + (int(outside[-1]) if len(outside) else 0)
    print((last - begun) / fs)


if __name__ == "__main__":
    main(*sys.argv[1:])
