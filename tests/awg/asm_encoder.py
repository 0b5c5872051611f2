#!/usr/bin/env python3
"""An encoder of sequencer instructions written apart from the C++ assembler, straight from the
instruction table. It writes a text of every mnemonic and operand form with the words it expects; the
assembler test reads both. --check compares a fresh run with the committed fixture files. --encode
prints the words of an asm text (one per line, hexadecimal), for comparison with compiled images."""

import random
import sys

# mnemonic: (opcode, operand forms); forms name the operand kinds in order.
REG, IMM20, ADDR20, IMM24, TARGET, ST_ADDR = "reg", "imm20", "addr20", "imm24", "target", "st_addr"
IMMEDIATE_FORMS = [[REG, REG], [REG, REG, IMM20]]
TABLE = {
    "end": (0x00000000, [[]]),
    "prf": (0x10000000, IMMEDIATE_FORMS),
    "wvf": (0x20000000, IMMEDIATE_FORMS),
    "wvfi": (0x30000000, IMMEDIATE_FORMS),
    "addi": (0x40000000, IMMEDIATE_FORMS),
    "addiu": (0x50000000, IMMEDIATE_FORMS),
    "addr": (0x60000000, [[REG, REG]]),
    "subr": (0x60000001, [[REG, REG]]),
    "andr": (0x60000002, [[REG, REG]]),
    "orr": (0x60000003, [[REG, REG]]),
    "xnorr": (0x60000004, [[REG, REG]]),
    "ssl": (0x60000005, IMMEDIATE_FORMS),
    "ssr": (0x60000006, IMMEDIATE_FORMS),
    "andi": (0x70000000, IMMEDIATE_FORMS),
    "andiu": (0x80000000, IMMEDIATE_FORMS),
    "ori": (0x90000000, IMMEDIATE_FORMS),
    "oriu": (0xA0000000, IMMEDIATE_FORMS),
    "xnori": (0xB0000000, IMMEDIATE_FORMS),
    "xnoriu": (0xC0000000, IMMEDIATE_FORMS),
    "ld": (0xD0000000, [[], [REG, ADDR20]]),
    "wtrig": (0xE0000000, IMMEDIATE_FORMS),
    "wprf": (0xF0000000, [[]]),
    "wwvf": (0xF1000000, [[]]),
    "cwvf": (0xF2000000, [[IMM24]]),
    "brz": (0xF3000000, [[REG, TARGET], [REG, IMM20]]),
    "brnz": (0xF4000000, [[REG, TARGET], [REG, IMM20]]),
    "brgz": (0xF5000000, [[REG, TARGET], [REG, IMM20]]),
    "st": (0xF6000000, [[REG], [REG, ST_ADDR]]),
    "trap": (0xF7000000, [[]]),
    "irpt": (0xF8000000, [[]]),
}
# Branches and st hold their register at bit 20; the other classes hold Ra at bit 24 and Rb at bit 20.
EXTENDED = {"wprf", "wwvf", "cwvf", "brz", "brnz", "brgz", "st", "trap", "irpt"}


def immediate_text(rng, value):
    return hex(value) if value >= 0 and rng.random() < 0.3 else str(value)


def instruction(rng, mnemonic, form, labels):
    opcode, _ = TABLE[mnemonic]
    word = opcode
    operands = []
    registers_seen = 0
    for kind in form:
        if kind == REG:
            number = rng.randrange(16)
            operands.append(rng.choice("Rr") + str(number))
            if mnemonic in EXTENDED:
                word += number << 20
            else:
                word += number << (24 if registers_seen == 0 else 20)
            registers_seen += 1
        elif kind in (IMM20, ADDR20):
            value = rng.choice([0, 1, 0xFFFFF, -1, -524288, rng.randrange(-(1 << 19), 1 << 20)])
            operands.append(immediate_text(rng, value))
            word += value & 0xFFFFF
        elif kind == IMM24:
            value = rng.choice([0, 0x41, 0xFFFFFF, -1, rng.randrange(1 << 24)])
            operands.append(immediate_text(rng, value))
            word += value & 0xFFFFFF
        elif kind == ST_ADDR:
            value = rng.choice([0, 34, 511, rng.randrange(512)])
            operands.append(str(value))
            word += value
        elif kind == TARGET:
            name, address = rng.choice(labels)
            operands.append(name)
            word += address & 0xFFFFF
    name = mnemonic.upper() if rng.random() < 0.3 else mnemonic
    return name + (" " + ", ".join(operands) if operands else ""), word & 0xFFFFFFFF


def generate():
    rng = random.Random(23)
    plan = [(m, form) for m, (_, forms) in TABLE.items() for form in forms] * 3
    plan.append(("nop", None))
    rng.shuffle(plan)
    # Labels stand before every tenth instruction; a reference may point forward or back.
    labels = [("label_%d" % i, i * 10) for i in range((len(plan) + 9) // 10)]
    lines, words = [], []
    for address, (mnemonic, form) in enumerate(plan):
        if address % 10 == 0:
            lines.append("label_%d:" % (address // 10))
        if mnemonic == "nop":
            lines.append("\tnop")
            words.append(0x40000000)
            continue
        text, word = instruction(rng, mnemonic, form, labels)
        lines.append("\t" + text + ("  // " + mnemonic if rng.random() < 0.2 else ""))
        words.append(word)
    lines.append("\tnop")
    words.append(0x40000000)
    words.append(0)
    return "\n".join(lines) + "\n", "".join("%08x\n" % w for w in words)


def encode(text):
    """The words of an asm text: labels by instruction count, a closing "end" when the last word is not one."""
    labels, instructions = {}, []
    for line in text.splitlines():
        code = line.split("//")[0].strip()
        if not code:
            continue
        if code.endswith(":"):
            labels[code[:-1]] = len(instructions)
            continue
        instructions.append(code)
    words = []
    for code in instructions:
        parts = code.replace(",", " ").split()
        mnemonic = parts[0].lower()
        if mnemonic == "nop":
            words.append(0x40000000)
            continue
        word = TABLE[mnemonic][0]
        registers_seen = 0
        for operand in parts[1:]:
            if operand[0] in "Rr" and operand[1:].isdigit():
                shift = 20 if mnemonic in EXTENDED or registers_seen else 24
                word += int(operand[1:]) << shift
                registers_seen += 1
            elif operand in labels:
                word += labels[operand] & 0xFFFFF
            else:
                word += int(operand, 0) & (0xFFFFFF if mnemonic == "cwvf" else 0xFFFFF)
        words.append(word & 0xFFFFFFFF)
    if not words or words[-1] != 0:
        words.append(0)
    return words


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--encode":
        with open(sys.argv[2]) as asm_file:
            print("".join("%08x\n" % w for w in encode(asm_file.read())), end="")
        return 0
    asm_text, words_text = generate()
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as asm_file, open(sys.argv[3]) as words_file:
            if asm_file.read() != asm_text or words_file.read() != words_text:
                print("fixtures differ from the encoder's output; rerun without --check")
                return 1
        return 0
    if len(sys.argv) == 3:
        with open(sys.argv[1], "w") as asm_file, open(sys.argv[2], "w") as words_file:
            asm_file.write(asm_text)
            words_file.write(words_text)
        return 0
    print("usage: asm_encoder.py [--check] <asm file> <words file> | --encode <asm file>")
    return 2


if __name__ == "__main__":
    sys.exit(main())
