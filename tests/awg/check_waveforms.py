#!/usr/bin/python3
"""Checks the waveforms of images written by the compiler's test driver against independent oracles:
numpy and scipy for the waveform functions, wave files written here for the CSV and raw readers, hashlib
for the ".waveforms" description, readelf and objcopy for the layout of the image."""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np
from scipy import signal

from check_elf_image import section

FULL_SCALE = 8191.0
BASE = 0xD0000000
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def sample_words(amplitudes):
    """Amplitudes as sample words: clamped, scaled, rounded half away from zero, markers 0."""
    scaled = np.clip(np.asarray(amplitudes, dtype=float), -1.0, 1.0) * FULL_SCALE
    levels = (np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)).astype(np.int64)
    return [int(word) for word in ((levels & 0x3FFF) << 2)]


WINDOWS = ("hann", "hamming", "blackman", "gauss")


def level(word):
    return (word - 65536 if word >= 32768 else word) >> 2


def polar_normals(count, mean, deviation):
    """The polar method on the raw MT19937 stream of the default seed."""
    stream = np.random.RandomState(5489)
    values = []
    reserve = None
    while len(values) < count:
        if reserve is not None:
            values.append(reserve * deviation + mean)
            reserve = None
            continue
        while True:
            c1 = ((int(stream.randint(0, 2**32)) / 4294967296.0) * 2.0) - 1.0
            c2 = ((int(stream.randint(0, 2**32)) / 4294967296.0) * 2.0) - 1.0
            s = c2 * c2 + c1 * c1
            if s < 1.0:
                break
        f = np.sqrt((np.log(s) * -2.0) / s)
        reserve = f * c2
        values.append((f * c1) * deviation + mean)
    return values


def words_of(data):
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def compile_program(awgc, folder, name, text, *options):
    source = os.path.join(folder, name + ".seq")
    image = os.path.join(folder, name + ".elf")
    with open(source, "w") as out:
        out.write(text)
    result = subprocess.run([awgc, "-o", image, *options, source], capture_output=True, text=True)
    check(result.returncode == 0, "%s compiles: %s" % (name, result.stdout))
    return image


def generated_waves():
    """(program call, section name, expected words) of the waveform functions."""
    n = np.arange(1024.0)
    cases = [
        ("sine(1024, 0.3, 4)", "sine1", sample_words(np.sin(((n * (4 * 2 * np.pi)) / 1024) + 0.3))),
        ("cosine(1000, 0.7, 0.1, 3)", "cosine1",
         sample_words(0.7 * np.cos(((np.arange(1000.0) * (3 * 2 * np.pi)) / 1000) + 0.1))),
        ("gauss(1024, 511.5, 100)", "gauss1", sample_words(signal.windows.gaussian(1024, 100))),
        ("hann(1001)", "hann1", sample_words(signal.windows.hann(1001, sym=True))),
        ("hamming(1001)", "hamming1", sample_words(signal.windows.hamming(1001, sym=True))),
        ("blackman(1001, 0.16)", "blackman1", sample_words(signal.windows.blackman(1001, sym=True))),
        ("chirp(1000, 0.01, 0.1)", "chirp1",
         sample_words(signal.chirp(np.arange(1000.0), 0.01, 1000, 0.1, method="linear", phi=-90)) + [0] * 8),
        ("rand(1000, 0.5, 0.0, 0.3)", "rand1", sample_words(0.5 * np.array(polar_normals(1000, 0.0, 0.3)))),
        ("rand(4, 0.0, 1.0)", "rand2", [8296, 55928, 2772, 63664]),
        ("-sine(1024, 0.3, 4)", "scale1", sample_words(-np.sin(((n * (4 * 2 * np.pi)) / 1024) + 0.3))),
    ]
    return cases


def write_wave_files(folder):
    """Wave files written here and the words each must give."""
    waves = os.path.join(folder, "waves")
    shutil.rmtree(waves, ignore_errors=True)
    os.makedirs(os.path.join(waves, "sub"))
    mono = np.linspace(-1.0, 1.0, 64)
    with open(os.path.join(waves, "mono.csv"), "w") as out:
        out.writelines("%r\n" % value for value in mono)
    left, right = 0.5 * np.sin(np.arange(32) / 5.0), 0.5 * np.cos(np.arange(32) / 5.0)
    with open(os.path.join(waves, "sub", "stereo.csv"), "w") as out:
        out.writelines("%r;%r\n" % pair for pair in zip(left, right))
    interleaved = [word for pair in zip(sample_words(left), sample_words(right)) for word in pair]
    with open(os.path.join(waves, "timed.txt"), "w") as out:
        out.write("% Time (s), Wave (V)\n")
        for channel in (left, right):
            out.writelines("%r;%r\n" % ((k - 16) * 1e-6, value) for k, value in enumerate(channel))
    raw = [int(word) for word in np.random.RandomState(7).randint(0, 65536, size=48)]
    with open(os.path.join(waves, "raw.bin"), "wb") as out:
        out.write(struct.pack("<%dH" % len(raw), *raw))
    return waves, [("mono", "mono", sample_words(mono)), ("stereo", "stereo", interleaved),
                   ("timed", "timed", interleaved), ("raw", "raw", raw)]


def check_waves(awgc, folder):
    waves, files = write_wave_files(folder)
    cases = generated_waves()
    program = "".join("playWave(%s);\n" % call for call, _, _ in cases)
    program += "".join("playWave(\"%s\");\n" % name for name, _, _ in files)
    image = compile_program(awgc, folder, "waves", program, "--waves", waves)
    if not os.path.exists(image):
        return
    for call, name, expected in cases + files:
        words = words_of(section(image, ".wf_" + name, folder))
        # scipy builds its windows from cosines of other arguments: a value on a rounding boundary may
        # land one level off. Everything else must match word for word.
        tolerance = 1 if call.split("(")[0] in WINDOWS else 0
        differences = [abs(level(a) - level(b)) + (a & 3 != b & 3) * 100 for a, b in zip(words, expected)]
        check(len(words) == len(expected) and max(differences, default=0) <= tolerance,
              "%s: %d words, %d differ from the oracle by up to %d levels"
              % (call, len(words), sum(1 for d in differences if d), max(differences, default=0)))
    description = json.loads(section(image, ".waveforms", folder))
    for entry in description["waveforms"]:
        words = words_of(section(image, ".wf_" + entry["name"], folder))
        data = struct.pack("<%dH" % len(words), *words)
        check(entry["hash"] == hashlib.sha1(data[:len(words) // 2]).hexdigest(), "hash of %s" % entry["name"])
        check(int(entry["length"]) * int(entry["channels"]) == len(words), "length of %s" % entry["name"])
    stereo = [entry for entry in description["waveforms"] if entry["name"] == "stereo"]
    check(len(stereo) == 1 and stereo[0]["channels"] == "2" and stereo[0]["filename"].endswith("sub/stereo.csv"),
          "the stereo file: %s" % stereo)


def check_ones(awgc, folder):
    image = compile_program(awgc, folder, "ones", "playWave(ones(32));\n")
    report = subprocess.run(["readelf", "-l", "-S", "-W", image], capture_output=True, text=True).stdout
    segments = re.findall(r"^\s+LOAD\s+\S+ (0x[0-9a-f]+) \S+ (0x[0-9a-f]+) \S+ (R E|R  )", report, re.MULTILINE)
    check(segments == [("0x%08x" % (BASE + 128), "0x00040", "R  "), ("0x%08x" % (BASE + 192), "0x00040", "R E")],
          "segments of playWave(ones(32)): %s" % segments)
    check(section(image, ".wf_ones1", folder) == b"\xfc\x7f" * 32, ".wf_ones1 holds 32 words 0x7FFC")
    asm = section(image, ".asm", folder).decode()
    check(asm.splitlines()[0] == "\tcwvf 5242753", "one configuration at the start: %r" % asm.splitlines()[:3])


def main():
    awgc, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    check_waves(awgc, folder)
    check_ones(awgc, folder)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
