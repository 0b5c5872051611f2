#!/usr/bin/env python3
"""Checks images of programs with control flow, user functions and node writes from outside: struct on
".nodes", math for the frequency words in ".asm", json on ".timing", the independent encoder on ".text".
Usage: check_control_image.py <awgc> <work folder>"""

import json
import math
import os
import re
import struct
import sys

import asm_encoder
from check_elf_image import check, compile_program, failures, section

PROGRAM = """var x = getUserReg(0);
if (x) { setDIO(1); } else { setDIO(2); }
switch (x) { case 1: setDIO(3); default: setDIO(4); }
while (x) { x = x - 1; }
repeat (x) { setTrigger(1); }
void pulse(const n) { setInt("demods/0/order", n); waitDigTrigger(1, 1); }
pulse(4);
setDouble("oscs/1/freq", 1e3);
setDouble("demods/0/timeconstant", 0.5);
setInt("demods/2/oscsel", x);
pulse(5);
"""
# (address, words) per written node, in order of first write: trap writes as addressed, direct writes
# moved by the node list base 5120.
NODES = [(0x1504, 1), (8 + 5120, 2), (0x1524, 1), (0x30000048 + 5120, 1)]


def stored_words(asm, user_register):
    """The words stored into a user register, following each register's addi/addiu loads."""
    registers = {}
    words = []
    for line in asm.splitlines():
        match = re.match(r"\s*(addi|addiu) R(\d+), R(\d+), (-?\d+)", line)
        if match:
            op, target, source, immediate = match.group(1), int(match.group(2)), int(match.group(3)), int(match.group(4))
            base = 0 if source == 0 else registers.get(source, 0)
            registers[target] = (base + (immediate << 12 if op == "addiu" else immediate)) & 0xFFFFFFFF
            continue
        match = re.match(r"\s*st R(\d+), (\d+)", line)
        if match and int(match.group(2)) == user_register:
            words.append(registers.get(int(match.group(1))))
    return words


def main():
    awgc, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    _, image, result = compile_program(awgc, folder, "control", PROGRAM)
    check(result.returncode == 0, "program compiles: %s" % result.stdout)
    if result.returncode != 0:
        for failure in failures:
            print("FAILED:", failure)
        return 1
    asm = section(image, ".asm", folder).decode()
    text = section(image, ".text", folder)
    check(list(struct.unpack("<%dI" % (len(text) // 4), text)) == asm_encoder.encode(asm), ".text encodes .asm")

    nodes = section(image, ".nodes", folder)
    values = struct.unpack("<%di" % (len(nodes) // 4), nodes)
    check(list(zip(values[0::2], values[1::2])) == NODES, ".nodes: %s" % (values,))

    word = math.floor(2 ** 48 * 1e3 / 1.8e9)
    check(stored_words(asm, 23)[0] == word & 0xFFFFFFFF and stored_words(asm, 25)[0] == word >> 32,
          "frequency word of 1 kHz %d: %s %s" % (word, stored_words(asm, 23), stored_words(asm, 25)))
    check(struct.pack("<I", stored_words(asm, 18)[1]) == struct.pack("<f", 0.5), "0.5 as a float word")

    timing = json.loads(section(image, ".timing", folder))
    types = {element["type"] for element in timing["elements"]}
    check({"start", "end", "inst", "cond", "join", "func"} <= types, ".timing element types: %s" % types)
    labels = {link["label"] for link in timing["links"]}
    check({"true", "false", "do", "done", "case 1", "default"} <= labels, ".timing link labels: %s" % labels)
    ids = {element["id"] for element in timing["elements"]}
    check(all(link["source"] in ids and link["target"] in ids for link in timing["links"]),
          ".timing links join elements")
    check(sum(element["type"] == "func" for element in timing["elements"]) == 2, "one func element per call")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
