#!/usr/bin/env python3
"""Compiles the same programs with two builds of the test driver awgc and compares what they write.

A change that only makes the compiler faster or leaner must leave every image byte for byte as it was:

    compare_images.py OLD/awgc NEW/awgc WORKDIR [PROGRAM_DIR ...]

The programs are the shapes of the compiler benchmarks (ControlFlowBench, CompilerBench) at sizes that
compile in seconds, and every *.seq file of the given folders. For each program both builds must agree
on the exit status, the messages and the image. Exit status 0 when all agree, 1 otherwise.
"""
import hashlib
import pathlib
import subprocess
import sys


def straight_line_program(lines):
    text = ["var a = 1;\nvar b = 2;\nvar c = 3;\n"]
    for i in range(3, lines):
        text.append(("a = a + b * 3;\n", f"setDIO(a + {i});\n", "wait(b);\n", "c = c - a;\n")[i % 4])
    return "".join(text)


def chain(terms, op):
    return "var x = getDIO();\nvar y = x" + f" {op} x" * (terms - 1) + ";\nsetDIO(y);\n"


def function_calls(calls):
    body = "".join(f"  b = b + {line};\n" for line in range(18))
    return "var f(var a) {\n  var b = a;\n" + body + "  return b;\n}\nvar x = 1;\n" + "x = f(x);\n" * calls


def function_chain(depth):
    program = ["var f0(var x) { return x + 1; }\n"]
    program += [f"var f{k}(var x) {{ return f{k - 1}(x) + 1; }}\n" for k in range(1, depth)]
    return "".join(program) + f"setDIO(f{depth - 1}(getDIO()));\n"


def bench_programs():
    body = "".join(f"  setDIO(i + {statement});\n" for statement in range(9))
    return {
        "unroll-cvar-repeat": "cvar n = 2000;\ncvar k = 0;\nrepeat (n) {\n  k = k + 1;\n  setDIO(k);\n  setID(2);\n}\n",
        "unroll-while": "cvar i = 0;\nwhile (i < 1025) {\n" + body + "  i++;\n}\n",
        "user-calls": function_calls(500),
        "function-chain": function_chain(300),
        "addition-chain": chain(10000, "+"),
        "logical-chain": chain(3000, "&&"),
        "switch": "var x = getDIO();\nswitch (x) {\n"
        + "".join(f"  case {value}: setDIO({value % 7});\n" for value in range(30000))
        + "}\n",
        "if-sequence": "var x = getDIO();\n"
        + "".join(f"if (x == {value}) {{ setDIO({value % 7}); }}\n" for value in range(10000)),
        "for-sequence": "var x = getDIO();\nvar i;\n"
        + "".join(f"for (i = 0; i < {loop % 5 + 1}; i++) {{ setDIO(x + i); }}\n" for loop in range(10000)),
        "many-variables": "".join(f"cvar c{name} = {name % 100};\n" for name in range(33000)) + "setDIO(c0);\n",
        "straight-lines": "var x = getDIO();\n" + "".join(f"setDIO(x + {line % 1000});\n" for line in range(20000)),
        "straight-line-arithmetic": straight_line_program(10000),
    }


def compile_with(awgc, source, folder):
    # The image records the name it is written to: both builds write "image.elf", each in its own folder.
    folder.mkdir(exist_ok=True)
    image = folder / "image.elf"
    image.unlink(missing_ok=True)
    run = subprocess.run([pathlib.Path(awgc).resolve(), "--string", "-o", "image.elf", source.resolve()],
                         capture_output=True, check=False, cwd=folder)
    written = hashlib.sha256(image.read_bytes()).hexdigest() if image.exists() else "no image"
    return run.returncode, run.stdout, written


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    old, new, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    work.mkdir(parents=True, exist_ok=True)
    sources = []
    for name, text in bench_programs().items():
        path = work / f"{name}.seq"
        path.write_text(text)
        sources.append(path)
    for folder in sys.argv[4:]:
        sources += sorted(pathlib.Path(folder).rglob("*.seq"))
    differing = 0
    for source in sources:
        before = compile_with(old, source, work / "old")
        after = compile_with(new, source, work / "new")
        if before != after:
            differing += 1
            print(f"differs: {source} (status {before[0]} / {after[0]}, image {before[2][:12]} / {after[2][:12]})")
    print(f"{len(sources)} programs, {differing} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
