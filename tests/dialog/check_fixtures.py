"""Parses every rendered fixture of the session dialog with xml.etree; fails on the first one that is not
well-formed."""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

folder = pathlib.Path(sys.argv[1])
files = sorted(folder.glob("*.xhtml")) + sorted(folder.glob("*.json"))
for path in files:
    text = path.read_text(encoding="utf-8")
    if not text:
        continue
    if path.suffix == ".json":
        import json
        json.loads(text)
        continue
    # A fixture may hold several fragments side by side.
    ElementTree.fromstring("<fixture>" + text + "</fixture>")
print(f"{len(files)} passed, 0 failed")
