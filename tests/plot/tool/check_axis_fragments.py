#!/usr/bin/python3
"""Every axis fragment, framed as the session sends it, is well-formed XML for xmllint and xml.etree, and
its ids and classes are those of the axis renderer table. Usage: check_axis_fragments.py <fragment tool>"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
WINDOWS = [
    ("linear", "-1", "1"), ("linear", "0", "1e12"), ("linear", "1", "1.000000000001"),
    ("linear", "-1e-15", "1e-15"), ("linear", "1e20", "1.0000000000001e20"), ("linear", "5", "5"),
    ("log", "1e-3", "1e2"), ("log", "2e-3", "5e-3"), ("log", "1", "1.0000000001"), ("log", "1e-12", "1e12"),
    ("db", "1e-6", "1"), ("db", "0.5", "0.5000001"), ("linear", "-1e300", "1e300"),
]
# Child ids of the axes, and the classes each kind of element may carry.
X_IDS = {"p0ha0g", "p0ha0clipg", "p0ha0clippedg", "p0ha0ticksx", "p0ha0ticksxg", "p0ha0gridx", "p0ha0gridxg",
         "p0ha0labelx", "p0ha0labelxg", "p0ha0fadexg", "p0ha0outlinexg", "p0ha0gpanxg", "p0ha0gpanx",
         "p0ha0mainlabelxg", "p0ha0clip"}
Y_IDS = {"p0va0g", "p0va0clipg", "p0va0clippedg", "p0va0ticksy", "p0va0ticksyg", "p0va0gridy", "p0va0gridyg",
         "p0va0labely", "p0va0labelyg", "p0va0fadeyg", "p0va0mainlabelyg", "p0va0clip"}
CLASSES = {"sticks", "mticks", "mgrid", "zerogrid", "sgrid", "svg-fade", "explabel", "bold", "basemarker",
           "eventrect svg-zoom ", "dragbox receiveevents svg-zoom "}


def check(answer, name):
    lint = subprocess.run(["xmllint", "--noout", "-"], input=answer, capture_output=True, text=True)
    assert lint.returncode == 0, f"{name}: xmllint: {lint.stderr}"
    root = ET.fromstring(answer)
    assert root.tag == "qo", name
    fragments = root.findall("data")
    assert [f.get("childid") for f in fragments] == ["p0ha0g", "p0va0g"], name
    for fragment, ids in zip(fragments, (X_IDS, Y_IDS)):
        assert fragment.get("type") == "replace", name
        svg = fragment.find(SVG + "svg")
        assert svg is not None, name
        seen = [e.get("id") for e in svg.iter() if e.get("id")]
        assert len(seen) == len(set(seen)), f"{name}: duplicate ids {seen}"
        assert set(seen) <= ids, f"{name}: unexpected ids {set(seen) - ids}"
        for element in svg.iter():
            if element.get("class") is not None:
                assert element.get("class") in CLASSES, f"{name}: class {element.get('class')!r}"
        for path in svg.iter(SVG + "path"):
            assert re.fullmatch(r"( ?M-?\d+,-?\d+ ?L-?\d+,-?\d+)+", path.get("d")), f"{name}: path {path.get('d')}"
    return len(answer)


def main():
    tool = sys.argv[1]
    for window in WINDOWS:
        answer = subprocess.run([tool, *window], capture_output=True, text=True, check=True).stdout
        size = check(answer, " ".join(window))
        print(f"ok {' '.join(window):40} {size} bytes")


if __name__ == "__main__":
    main()
