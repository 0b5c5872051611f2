#!/usr/bin/python3
"""Reference values for the control library's tests, from numpy and scipy.

Prints one case per line: kind|name|tolerance|field|field|...; each field is a list of numbers separated by
spaces, complex values as real and imaginary part in turn. The tests run this script once per run.
"""
import math
import sys
import warnings
from fractions import Fraction

import numpy as np
from scipy import interpolate, optimize, signal

from pll_blocks import pll_blocks

warnings.simplefilter("ignore")
rng = np.random.default_rng(20261213)
out = []


def field(values):
    flat = []
    for v in np.atleast_1d(np.asarray(values)).ravel():
        if np.iscomplexobj(v) or isinstance(v, complex):
            flat += [repr(float(np.real(v))), repr(float(np.imag(v)))]
        else:
            flat.append(repr(float(v)))
    return " ".join(flat)


def cfield(values):
    return field(np.asarray(values, dtype=complex).view(float))


def emit(kind, name, tol, *fields):
    out.append("|".join([kind, name, repr(tol)] + list(fields)))


def set_deviation(got, want):
    """Worst relative deviation of the nearest unused match, want taken as exact."""
    got = list(got)
    worst = 0.0
    for w in want:
        i = min(range(len(got)), key=lambda k: abs(got[k] - w))
        worst = max(worst, abs(got[i] - w) / max(abs(w), 1e-300))
        got.pop(i)
    return worst


# Roots: from known roots (checked against numpy first, so that the case is well posed) and random.
def roots_case(name, known, tol):
    coefficients = np.real(np.poly(known))
    reference = np.roots(coefficients)
    deviation = set_deviation(reference, known)
    if deviation > tol:
        sys.exit(f"roots case {name}: numpy.roots is {deviation:g} off the known roots")
    emit("roots", name, tol, field(coefficients), cfield(reference))


def pairs(*zs):
    return [z for p in zs for z in (p, np.conj(p))]


roots_case("complex pairs", pairs(-1 + 2j, -0.5 + 0.1j) + [3, -7], 1e-9)
roots_case("at the origin", [0, 0, 1, -2] + pairs(1 + 1j), 1e-9)
roots_case("moduli 1e-3 to 1e3", [1e-3, -1e-2] + pairs(0.1 + 0.2j) + [5, -50, 1e3], 1e-9)
roots_case("triple root", [-1, -1, -1, 2], 1e-4)
for degree in (16, 24, 40):
    radii = rng.uniform(0.5, 2.0, degree // 2)
    angles = rng.uniform(0.2, 2.9, degree // 2)
    roots_case(f"circle pairs, degree {degree}", pairs(*(radii * np.exp(1j * angles))), 1e-9)
for degree in (5, 10, 20, 40):
    coefficients = rng.standard_normal(degree + 1)
    emit("roots", f"random, degree {degree}", 1e-9, field(coefficients), cfield(np.roots(coefficients)))

# Degrees 41 to 100: every root returned and held to 1e-9 by the polish; the worst deviation is reported.
z100 = np.zeros(101)
z100[0], z100[100] = 1.0, -(0.9**100)
emit("rootsLarge", "z^100 - 0.9^100", 1e-9, field(z100), cfield(0.9 * np.exp(2j * np.pi * np.arange(100) / 100)))
for degree in (41, 60, 100):
    coefficients = rng.standard_normal(degree + 1)
    emit("rootsLarge", f"random, degree {degree}", 1e-9, field(coefficients), cfield(np.roots(coefficients)))
known = pairs(*(rng.uniform(0.8, 1.2, 40) * np.exp(1j * rng.uniform(0.1, 3.0, 40))))
emit("rootsLarge", "circle pairs, degree 80", 1e-9, field(np.real(np.poly(known))), cfield(np.roots(np.real(np.poly(known)))))


# Frequency responses: continuous through freqs, discrete through freqz; the delay factor applied here.
def stable_denominator(order):
    poles = []
    while len(poles) < order:
        if order - len(poles) >= 2 and rng.uniform() < 0.6:
            poles += pairs(complex(-rng.uniform(0.2, 3), rng.uniform(0.5, 5)))
        else:
            poles.append(-rng.uniform(0.2, 5))
    return np.real(np.poly(poles))


def freq_case(name, num, den, sampling, delay, in_hz, frequencies):
    omega = np.asarray(frequencies) * (2 * np.pi if in_hz else 1.0)
    if sampling == 0:
        _, h = signal.freqs(num, den, worN=omega)
        h = h * np.exp(-1j * omega * delay)
    else:
        _, h = signal.freqz(num, den, worN=omega * sampling)
        h = h * np.exp(-1j * omega * sampling * delay)
    emit("freq", name, 1e-12, field(num), field(den), field([sampling, delay, 1.0 if in_hz else 0.0]),
         field(frequencies), cfield(h), field(np.abs(h)), field(np.angle(h)))


den3 = [1.0, 3.0, 3.0, 1.0]
freq_case("third order", [0, 0, 2, 1], den3, 0, 0, False, np.logspace(-2, 2, 41))
den10 = stable_denominator(10)
num10 = np.concatenate([[0, 0, 0], rng.standard_normal(8)])
freq_case("order 10 with delay", num10, den10, 0, 0.3, False, np.logspace(-2, 2, 61))
freq_case("in Hz with delay", [0, 1, 1], [1, 0.4, 4], 0, 0.05, True, np.logspace(-2, 1, 31))
numd, dend, _ = signal.cont2discrete(([0, 0, 2, 1], den3), 0.01, method="zoh")
freq_case("discrete with delay", numd[0], dend, 0.01, 3, False, np.linspace(20, 300, 40))

# Realisation and zeros, poles, gain.
for name, num, den in (("strictly proper", [0, 0, 2], [2, 4, 6]), ("biproper", [1, 0.2, 4], [1, 0.4, 9]),
                       ("order 10", num10, den10)):
    a, b, c, d = signal.tf2ss(num, den)
    emit("tf2ss", name, 1e-12, field(num), field(den), field(a), field(b), field(c), field(d))
    z, p, k = signal.tf2zpk(num, den)
    emit("zpk", name, 1e-9, field(num), field(den), cfield(z), cfield(p), field([k]))


# Padé: scipy's approximant for N <= 6, the closed form in fractions for N <= 10.
def pade_exact(delay, order):
    t = Fraction(delay)
    f = math.factorial
    coefficient = [Fraction(f(2 * order - k) * f(order), f(2 * order) * f(k) * f(order - k)) * t**k
                   for k in range(order + 1)]
    num = [c * (-1) ** k for k, c in enumerate(coefficient)][::-1]
    den = coefficient[::-1]
    return [float(c / den[0]) for c in num], [float(c / den[0]) for c in den]


for delay, order in ((0.5, 1), (0.2, 4), (1.5, 6), (3.0, 6)):
    p, q = interpolate.pade([(-delay) ** k / math.factorial(k) for k in range(2 * order + 1)], order, order)
    emit("pade", f"scipy T={delay} N={order}", 1e-9, field([delay, order]), field(p.coeffs / q.coeffs[0]),
         field(q.coeffs / q.coeffs[0]))
for delay, order in ((0.001, 4), (0.5, 7), (2.5, 10), (7.0, 10)):
    num, den = pade_exact(delay, order)
    emit("pade", f"exact T={delay} N={order}", 1e-13, field([delay, order]), field(num), field(den))

# Series product and feedback, evaluated pointwise.
points = np.array([0.1j, 1j, 3j, 0.5 + 2j, -0.3 + 0.7j, 10j])
for name, (gn, gd), (hn, hd) in (("PI and plant", ([2, 1], [1, 0]), ([1], den3)),
                                 ("biproper pair", ([1, 0.2, 4], [1, 0.4, 9]), ([3, 1], [1, 5])),
                                 ("order 10 and filter", (num10, den10), ([0, 10], [1, 10]))):
    g = np.polyval(gn, points) / np.polyval(gd, points)
    h = np.polyval(hn, points) / np.polyval(hd, points)
    emit("interconnect", name, 1e-12, field(gn), field(gd), field(hn), field(hd), cfield(points), cfield(g * h),
         cfield(g / (1 + g * h)))


# Margins: crossovers bracketed on a dense grid and refined with brentq.
def crossings(fn, lo, hi, count):
    grid = np.geomspace(lo, hi, count)
    values = fn(grid)
    found = []
    for i in np.nonzero(np.sign(values[:-1]) * np.sign(values[1:]) < 0)[0]:
        found.append(optimize.brentq(fn, grid[i], grid[i + 1], xtol=1e-15, rtol=1e-15))
    return found


# Stability of the loop closed by -1: the roots of 1 + L, that is of D + N.
def margins_case(name, num, den, delay=0.0, sampling=0.0):
    if sampling == 0:
        order = min(math.ceil(delay + 3), 10) if delay > 0 else 0
        pn, pd = pade_exact(delay, order) if order else ([1.0], [1.0])
        ln, ld = np.polymul(num, pn), np.polymul(den, pd)
        value = lambda w: np.polyval(ln, 1j * w) / np.polyval(ld, 1j * w)
        lo, hi = 1e-4, 1e4
        poles = np.roots(np.polyadd(ld, ln))
        stable = all(poles.real < 0)
    else:
        value = lambda w: np.polyval(num, np.exp(1j * w * sampling)) / np.polyval(den, np.exp(1j * w * sampling))
        lo, hi = 1e-4, math.pi / sampling * (1 - 1e-12)
        stable = all(abs(np.roots(np.polyadd(den, num))) < 1)
    phase_crossings = crossings(lambda w: np.imag(value(w)), lo, hi, 400001)
    if sampling != 0 and np.real(value(math.pi / sampling)) < 0:
        phase_crossings.append(math.pi / sampling)
    gain = [(w, 1 / abs(value(w))) for w in phase_crossings if -1 <= np.real(value(w)) < 0]
    gain += [(w, 1 / abs(value(w))) for w in phase_crossings if np.real(value(w)) < -1]
    phase = []
    for w in crossings(lambda w: np.abs(value(w)) - 1, lo, hi, 400001):
        pm = math.degrees(np.angle(value(w))) + 180
        phase.append((w, pm - 360 if abs(pm) > 180 else pm))
    emit("margins", name, 1e-8, field(num), field(den), field([delay, sampling, 1.0 if stable else 0.0]),
         field([v for g in gain for v in g]), field([v for p in phase for v in p]))


margins_case("4/(s+1)^3", [4], den3)
margins_case("unstable 20/(s+1)^3", [20], den3)
margins_case("conditionally stable", [300, 600, 300], [1, 20, 100, 0, 0, 0])
margins_case("PI loop with delay", np.polymul([2, 1], [1]), np.polymul([1, 0], den3), delay=0.5)
margins_case("lightly damped with delay", [0, 0, 20], [1, 0.6, 9], delay=2.5)
margins_case("unstable open loop, too little gain", [0.5], [1, -1])
margins_case("unstable open loop, stabilised", [2], [1, -1])
margins_case("unstable open loop with delay", [0, 3, 3], [1, 1, -2], delay=0.2)
for name, num, den, sampling in (("discrete third order", [0, 0, 2, 1], den3, 0.5),
                                 ("discrete lightly damped", [0, 0, 9], [1, 0.6, 9], 0.02)):
    numd, dend, _ = signal.cont2discrete((num, den), sampling, method="zoh")
    margins_case(name, numd[0], dend, sampling=sampling)


def bandwidth_case(name, num, den):
    value = lambda w: np.polyval(num, 1j * w) / np.polyval(den, 1j * w)
    level = 10 ** (-0.15) * abs(value(0.0))
    found = crossings(lambda w: np.abs(value(w)) - level, 1e-4, 1e4, 400001)
    emit("bandwidth", name, 1e-8, field(num), field(den), field([min(found)]))


bandwidth_case("1/(s+1)", [1], [1, 1])
bandwidth_case("resonant pair", [0, 0, 9], [1, 0.6, 9])
bandwidth_case("order 10", [den10[-1]], den10)


# Step responses through scipy.signal.step, with steps of at most a hundredth of the fastest time constant.
def step_case(name, num, den, t1):
    fastest = max(abs(np.roots(den)), default=1.0)
    count = int(math.ceil(t1 * fastest * 100)) + 1
    t = np.linspace(0, t1, count)
    _, y = signal.step((num, den), T=t)
    emit("step", name, 1e-8, field(num), field(den), field([t1, count]), field(y))


step_case("third order", [0, 0, 2, 1], den3, 10.0)
step_case("biproper lightly damped", [1, 0.2, 4], [1, 0.4, 9], 8.0)
step_case("order 10", num10, den10, 12.0)
step_case("constant 2", [2], [1], 1.0)


# The phase-locked loop model rebuilt from its blocks (pll_blocks.py); its closed loop through scipy.signal.freqz
# and its open loop through scipy.signal.dbode, on the advisor's 250-point grid from 0.1 Hz to 200 kHz.
def pll_case(name, kp, ki, kd, order, bandwidth, n):
    """Open loop L: the product of each block's dbode; closed loop: L / (1 + L) from each block's freqz. The
    expanded closed-loop polynomial is useless near z = 1: at the fastest rate its freqz is off by percents
    below 1 Hz."""
    fs, blocks = pll_blocks(kp, ki, kd, order, bandwidth, n)
    grid = np.logspace(math.log10(0.1), math.log10(200000.0), 250)
    w = 2 * math.pi * grid / fs
    opened = np.ones(len(grid), dtype=complex)
    loop = np.ones(len(grid), dtype=complex)
    for b, a, power in blocks:
        _, magnitude, phase = signal.dbode((b, a, 1 / fs), w=w)
        opened *= (10 ** (magnitude / 20) * np.exp(1j * np.radians(phase))) ** power
        loop *= signal.freqz(b, a, worN=w)[1] ** power
    closed = loop / (1 + loop)
    emit("pll", name, 1e-9, field([kp, ki, kd, order, bandwidth, n]), field(grid), cfield(closed), cfield(opened))


# Gains the advisor finds for a few targets (well-damped loops), with a D term added to two of them.
pll_case("order 1, 50 kHz, fastest rate", 84061.39786189649, 4.0494257707637829, 0.0, 1, 216471.438, 0)
pll_case("order 4, 100 Hz, slowest rate", 172.3550192240574, 2.031882781532929e-05, 0.0, 4, 194.631606, 7)
pll_case("order 2, 10 kHz", 18269.562256469439, 0.20798018303050991, 0.0, 2, 18392.89755, 2)
pll_case("order 8, 5 kHz, with D", 7830.2161497607813, 0.027097606680382282, 1e-4, 8, 12052.71219, 3)
pll_case("P and D, order 3", 539.11035852396628, 0.0, 1e-3, 3, 546.671225844, 7)


# The PID loop model rebuilt from its blocks (the KX2 family's constants, the textbook form of each block) and
# the advisor's shown function through scipy.signal: freqresp and step on the user's grids of advanced mode.
KX2 = dict(filtered_input_delay=1e-6, filtered_input_bw=100000.0, filtered_output_delay=1.1e-6,
           filtered_output_bw=200000.0, input_delay=2e-7, demod_delay=4.8e-6, output_delay=2e-6,
           max_derivative_bw=1000000.0, pid_delay=4e-6, phase_sign_inverted=True)
PID_FIELDS = ["tfInput", "tfOutput", "tfClosedLoop", "p", "i", "d", "dLimitTimeConstant", "inputSignal",
              "outputSignal", "targetBw", "dutSource", "dutDelay", "dutGain", "dutBw", "dutFCenter", "dutDamping",
              "dutQ", "harmonic", "demodTimeConstant", "demodOrder", "inputScaling", "freqStart", "freqStop",
              "timeStart", "timeStop"]


def second_order(bw):
    w = 2 * math.pi * bw
    return [w * w], [1.0, 2 * 0.706 * w, w * w]


def pid_blocks(c):
    """(numerator, denominator, delay, tc) of input, demodulator, PID, output, DUT on KX2LI."""
    k = KX2
    if c["inputSignal"] == 4:  # an auxiliary input: the filtered path, no demodulator
        num, den = second_order(k["filtered_input_bw"])
        inp = (num, den, k["filtered_input_delay"], 1 / (2 * math.pi * k["filtered_input_bw"]))
        demod = ([1.0], [1.0], 0.0, 0.0)
    else:  # a demodulator output
        gain = 1 / c["inputScaling"] if c["inputSignal"] != 3 else 1.0
        inp = ([gain], [1.0], k["input_delay"], 0.0)
        n = c["demodOrder"]
        stage = math.sqrt(0.5) ** (1 / n) if c["inputSignal"] != 3 else 1.0
        num, den = [1.0], [1.0]
        for _ in range(n):
            num, den = np.polymul(num, [stage]), np.polymul(den, [c["demodTimeConstant"], 1.0])
        demod = (list(num), list(den), k["demod_delay"], c["demodTimeConstant"])
    w = max(1 / (2 * math.pi * k["max_derivative_bw"]), c["dLimitTimeConstant"])
    # p + i/s + d·s/(w·s + 1) over the common denominator s·(w·s + 1)
    num = np.polyadd(np.polyadd(np.polymul([c["p"]], [w, 1, 0]), np.polymul([c["i"]], [w, 1])), [c["d"], 0, 0])
    pid = (list(num), [w, 1.0, 0.0], k["pid_delay"], 0.0)
    if c["outputSignal"] == 3:  # an auxiliary output
        num, den = second_order(k["filtered_output_bw"])
        out = (num, den, k["filtered_output_delay"], 0.0)
    else:
        out = ([1.0], [1.0], k["output_delay"], 0.0)
    g, bw, src = c["dutGain"], c["dutBw"], c["dutSource"]
    if src == 1:
        t = 1 / (2 * math.pi * bw)
        dut = ([g], [t, 1.0], c["dutDelay"], t)
    elif src == 2:
        wn = 2 * math.pi * bw
        dut = ([g * wn * wn], [1.0, 2 * c["dutDamping"] * wn, wn * wn], c["dutDelay"], 1 / wn)
    elif src == 5:
        t = 1 / (2 * math.pi * bw)
        dut = ([360 * g], [t, 1.0, 0.0], c["dutDelay"], 0.0)
    else:
        sys.exit(f"pid case: plant {src} has no rebuild")
    return [inp, demod, pid, out, dut]


def chain(blocks, indices):
    num, den, delay = [1.0], [1.0], 0.0
    for index in indices:
        b = blocks[index % 5]
        num, den, delay = np.polymul(num, b[0]), np.polymul(den, b[1]), delay + b[2]
    return num, den, delay


def with_pade(num, den, delay):
    pn, pd = pade_exact(delay, min(math.ceil(delay + 3), 10))
    return np.polymul(num, pn), np.polymul(den, pd)


def pid_case(name, **given):
    c = dict(tfInput=1, tfOutput=1, tfClosedLoop=1, p=0.0, i=0.0, d=0.0, dLimitTimeConstant=0.0, inputSignal=0,
             outputSignal=0, targetBw=10000.0, dutSource=0, dutDelay=0.0, dutGain=1.0, dutBw=1000.0,
             dutFCenter=100000.0, dutDamping=0.707, dutQ=10.0, harmonic=0, demodTimeConstant=0.0, demodOrder=0,
             inputScaling=1.0, freqStart=0.01, freqStop=10000.0, timeStart=0.0, timeStop=60.0)
    c.update(given)
    blocks = pid_blocks(c)
    a, b = c["tfInput"], c["tfOutput"]
    end = b if a < b else b + 5
    fn, fd, fdelay = chain(blocks, range(a + 1, end + 1))
    bn, bd, bdelay = chain(blocks, range(end + 1, a + 6))
    tc_sum = sum(block[3] for block in blocks)
    loop_delay = fdelay + bdelay
    shown_delay = 0.0
    if loop_delay == 0 or 100 * loop_delay < tc_sum or 1 / (100 * loop_delay) > c["targetBw"]:
        cn, cd, shown_delay = np.polymul(fn, bd), np.polyadd(np.polymul(fd, bd), np.polymul(fn, bn)), loop_delay
    else:
        pfn, pfd = with_pade(fn, fd, fdelay)
        pbn, pbd = with_pade(bn, bd, bdelay) if bdelay > 0 else (bn, bd)
        cn, cd = np.polymul(pfn, pbd), np.polyadd(np.polymul(pfd, pbd), np.polymul(pfn, pbn))
    if c["tfClosedLoop"]:
        sn, sd = cn, cd
    else:
        (sn, sd), shown_delay = with_pade(fn, fd, fdelay), 0.0
    freqs = np.logspace(math.log10(c["freqStart"]), math.log10(c["freqStop"]), 500)
    w = 2 * math.pi * freqs
    _, h = signal.freqresp((sn, sd), w=w)
    h = h * np.exp(-1j * w * shown_delay)
    times = np.linspace(c["timeStart"], c["timeStop"], 250)
    _, y = signal.step((sn, sd), T=times - times[0])
    emit("pid", name, 1e-6, field([c[f] for f in PID_FIELDS]),
         *[f for block in blocks for f in (field(block[0]), field(block[1]), field([block[2]]))], cfield(h),
         field(y))


pid_case("auxiliary loop, low-pass plant, PI", inputSignal=4, outputSignal=3, dutSource=1, dutBw=100.0, p=6.0,
         i=1.2e4, targetBw=1000.0, freqStart=1.0, freqStop=1e5, timeStop=0.01)
pid_case("demodulated loop, second-order plant, PID, input to DUT", tfInput=0, tfOutput=4, inputSignal=0,
         inputScaling=0.5, demodOrder=4, demodTimeConstant=2e-5, dutSource=2, dutBw=1000.0, dutDamping=0.3,
         dutGain=2.0, p=0.2, i=300.0, d=2e-5, dLimitTimeConstant=1e-5, targetBw=500.0, freqStart=10.0,
         freqStop=1e6, timeStop=0.02)
pid_case("forward path with a delayed integrating plant", tfClosedLoop=0, inputSignal=3, demodOrder=2,
         demodTimeConstant=1e-4, dutSource=5, dutBw=50.0, dutGain=0.01, dutDelay=2e-3, p=0.3, i=20.0,
         freqStart=0.1, freqStop=1e4, timeStop=0.05)

print("\n".join(out))
