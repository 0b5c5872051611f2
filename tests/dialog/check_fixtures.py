"""Parses every rendered fixture of the session dialog with xml.etree; fails on the first one that is not
well-formed."""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

files = sorted(pathlib.Path(sys.argv[1]).glob("*.xhtml"))
if not files:
    sys.exit("no fixtures found")
for path in files:
    # A fixture may hold several fragments side by side.
    ElementTree.fromstring("<fixture>" + path.read_text(encoding="utf-8") + "</fixture>")
print(f"{len(files)} passed, 0 failed")
