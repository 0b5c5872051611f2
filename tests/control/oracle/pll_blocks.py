"""The phase-locked loop model rebuilt from its blocks with numpy: the control library's oracle and the PLL
tab's browser test take it from here."""
import math

import numpy as np

FACTOR_3DB = [1.0, 0.643594252905583, 0.509824528533959, 0.434979442046082, 0.385614256734674,
              0.349945779099238, 0.322629065141088, 0.300845030979835]


def pll_blocks(kp, ki, kd, order, bandwidth, n):
    """(fs, [(numerator, denominator, power)]) of oscillator, delay, demodulator stage and controller."""
    fs = 14062500.0 / 2 ** n
    delay = math.ceil(25 / 2 ** n) + 2
    a = math.exp(-1.0 / (FACTOR_3DB[order - 1] / (2 * math.pi * bandwidth) * fs))
    ki2, kd2 = ki * 2 ** n, kd / 2 ** n
    controller = {(False, False): ([kp], [1.0]), (False, True): ([kp + kd2, -kd2], [1.0, 0.0]),
                  (True, False): ([kp + ki2, -kp], [1.0, -1.0]),
                  (True, True): ([kp + ki2 + kd2, -kp - 2 * kd2, kd2], [1.0, -1.0, 0.0])}[(ki != 0, kd != 0)]
    return fs, [([2 / fs, 0.0], [1.0, -1.0], 1), (np.r_[np.zeros(delay), 1.0], np.r_[1.0, np.zeros(delay)], 1),
                ([1 - a, 0.0], [1.0, -a], order), (controller[0], controller[1], 1)]
