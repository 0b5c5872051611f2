#!/usr/bin/env python3
"""Checks images written by the compiler's test driver from outside: readelf for the layout, objcopy for
the sections, the independent encoder for the code. Usage: check_elf_image.py <awgc> <work folder>"""

import json
import os
import re
import struct
import subprocess
import sys

import asm_encoder

SECTIONS = ["", ".shstrtab", ".text", ".filename", ".c", ".asm", ".linenr", ".nodes", ".timing",
            ".waveforms", ".arguments", ".version_json", ".version_bin"]
WAIT3_ASM = ("\tcwvf 4194496\n\tnop \n\tnop \n\tnop \n\twwvf \n\taddi R1, R0, 0\n\taddiu R1, R1, 131072\n"
             "\taddi R2, R0, 219\n\tst R2, 26\n\twtrig R1, R1\n\twwvf \n\tnop \n\tend \n")
PROGRAM = """// straight-line program
var a = 5;
var b = getDIO();
const c = 3 * 4 + 1;
cvar k = 2;
k = k + 1;
a = a + b * 3;
setDIO(a << 2);
wait(a);
setUserReg(3, c >> 1);
var e = a == 3000000000;
setID(e + getUserReg(4));
at(1000);
now();
waitWave();
"""
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def run(*arguments):
    return subprocess.run(arguments, capture_output=True, text=True)


def section(image, name, folder):
    target = os.path.join(folder, "section" + name)
    subprocess.run(["objcopy", "-I", "elf32-little", "-O", "binary", "--only-section=" + name,
                    "--set-section-flags", name + "=alloc", image, target], check=True)
    with open(target, "rb") as data:
        return data.read()


def compile_program(awgc, folder, name, text, *options):
    source = os.path.join(folder, name + ".seq")
    image = os.path.join(folder, name + ".elf")
    with open(source, "w") as out:
        out.write(text)
    if os.path.exists(image):
        os.remove(image)
    return source, image, run(awgc, "-o", image, *options, source)


def check_layout(image):
    report = run("readelf", "-h", "-S", "-l", "-W", image).stdout
    check("Class:                             ELF32" in report, "ELF32")
    check("little endian" in report, "little endian")
    check(re.search(r"Type:\s+EXEC", report) is not None, "type EXEC")
    check(re.search(r"Entry point address:\s+0xd0000060", report) is not None, "entry = base + 96")
    rows = re.findall(r"^\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+([0-9a-f]{8}) [0-9a-f]{6} [0-9a-f]{6} 00\s+(\w*)\s+0\s+0\s+(\d+)$",
                      report, re.MULTILINE)
    check([row[1] if row[2] != "NULL" else "" for row in rows] == SECTIONS, "section order: %s" % rows)
    for _, name, kind, address, flags, alignment in rows:
        check(address == "00000000", "sh_addr of %s" % name)
        if name == ".text":
            check((kind, flags, alignment) == ("PROGBITS", "AX", "32"), ".text flags and alignment")
        elif name not in ("", ".shstrtab"):
            check((kind, flags, alignment) == ("PROGBITS", "", "4"), "%s flags and alignment" % name)
    segments = re.findall(r"^\s+LOAD\s+(\S+) (\S+) (\S+) (\S+) (\S+) (R E|R  ) (\S+)$", report, re.MULTILINE)
    check(len(segments) == 1 and segments[0][1] == "0xd0000060" and segments[0][2] == "0xd0000060"
          and segments[0][5] == "R E" and segments[0][6] == "0x20", "one code segment: %s" % segments)


def check_sections(image, folder, source):
    asm = section(image, ".asm", folder).decode()
    text = section(image, ".text", folder)
    words = list(struct.unpack("<%dI" % (len(text) // 4), text))
    check(words == asm_encoder.encode(asm), ".text is the encoding of .asm")
    check(section(image, ".version_json", folder) == b'{"compiler":"38548","target":"quillan","bitstream":"38322"}\n',
          ".version_json")
    check(struct.unpack("<I4sII", section(image, ".version_bin", folder)) == (38548, b"quil", 38322, 0),
          ".version_bin")
    instructions = [line for line in asm.splitlines() if not line.endswith(":")]
    linenr = section(image, ".linenr", folder)
    check(len(linenr) == 16 * len(instructions), ".linenr: 16 bytes per instruction")
    records = struct.unpack("<%di" % (len(linenr) // 4), linenr)
    for i in range(len(records) // 4):
        check(records[4 * i] == records[4 * i + 1] == i, ".linenr addresses and indexes")
    timing = json.loads(section(image, ".timing", folder))
    for element in timing["elements"]:
        check(all(isinstance(value, str) for value in element.values()), ".timing elements are strings")
    for link in timing["links"]:
        check(all(isinstance(value, str) for value in link.values()), ".timing links are strings")
        check(link["delay"] == "-4444 ps" and link["never"] == "true", ".timing unmeasured link: %s" % link)
    arguments = json.loads(section(image, ".arguments", folder))
    check(arguments == {"destination": image, "source": source, "waves": ""}, ".arguments: %s" % arguments)
    check(section(image, ".filename", folder) == os.path.basename(image).encode(), ".filename")
    check(section(image, ".waveforms", folder) == b'{"waveforms":""}\n', ".waveforms without waves")
    with open(source, "rb") as original:
        check(section(image, ".c", folder) == original.read(), ".c is the source")


def check_streamed(awgc, folder):
    """A waveform larger than the wave memory is streamed through a double buffer: one that fills whole
    halves ends at the "done" label, another plays its rest after "last" (the optimiser drops the label
    that no branch names)."""
    cases = [("streamed_rest", 100000, ["play", "last"]), ("streamed_halves", 80000, ["play", "done"])]
    for name, length, expected in cases:
        _, image, result = compile_program(awgc, folder, name, "playWave(sine(%d, 1.0, 0, 4));\n" % length, "--asm")
        check(result.returncode == 0, "%s compiles: %s" % (name, result.stdout))
        if result.returncode != 0:
            continue
        asm = section(image, ".asm", folder).decode()
        labels = re.findall(r"^(play|last|done)\d+:$", asm, re.MULTILINE)
        check(labels == expected, "%s: the double-buffer loop's labels: %s" % (name, labels))
        start = re.search(r"^play\d+:$", asm, re.MULTILINE)
        loop = asm[start.start():] if start else ""
        for mnemonic in ("wvf", "xnori", "prf", "wprf", "brgz", "brz"):
            check(re.search(r"^\t%s " % mnemonic, loop, re.MULTILINE) is not None, "%s: %s in the loop" % (name, mnemonic))
        text = section(image, ".text", folder)
        words = list(struct.unpack("<%dI" % (len(text) // 4), text))
        check(words == asm_encoder.encode(asm), "%s: .text is the encoding of .asm" % name)
        description = json.loads(section(image, ".waveforms", folder))["waveforms"]
        check(len(description) == 1 and description[0]["length"] == str(length) and description[0]["channels"] == "1",
              "%s: .waveforms: %s" % (name, description))
        report = run("readelf", "-l", "-W", image).stdout
        segments = re.findall(r"^\s+LOAD\s+\S+ \S+ \S+ (0x[0-9a-f]+) \S+ (R E|R  )", report, re.MULTILINE)
        check(len(segments) == 2 and segments[0] == ("0x%05x" % (2 * length), "R  ") and segments[1][1] == "R E",
              "%s: a waveform segment of %d bytes, then the code: %s" % (name, 2 * length, segments))


def main():
    awgc, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    source, image, result = compile_program(awgc, folder, "wait3", "wait(3);\n", "--asm")
    check(result.returncode == 0 and result.stdout == WAIT3_ASM, "asm of wait(3): %r" % result.stdout)
    check_layout(image)
    check_sections(image, folder, source)
    source, image, result = compile_program(awgc, folder, "program", PROGRAM)
    check(result.returncode == 0, "program compiles: %s" % result.stdout)
    check_layout(image)
    check_sections(image, folder, source)
    _, image, result = compile_program(awgc, folder, "comments", "// nothing here\n/* nor here */\n")
    check(result.returncode == 1 and "nothing to write, empty input" in result.stdout and not os.path.exists(image),
          "a program without instructions fails and writes no image: %r" % result.stdout)
    _, image, result = compile_program(awgc, folder, "error", "var x = y;\n")
    check(result.returncode == 1 and "Compiler Error (line: 1): tried to access unknown variable 'y'" in result.stdout
          and not os.path.exists(image), "an undefined variable fails: %r" % result.stdout)
    check_streamed(awgc, folder)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
