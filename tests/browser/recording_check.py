"""Reads a recording as a user's tools do and checks that it holds every sample of its window: MAT files
with scipy, CSV files with numpy beside their structure.xml, ZView files as text. Time stamps must step by
the stream's spacing except where the file marks a gap that names both ends and the samples between them.
Prints the number of samples and of marked gaps; exits with a message on the first fault.

usage: recording_check.py mat|csv|zview ARCHIVE_OR_FILE [CSV_DELIMITER]
"""

import collections
import io
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import numpy as np
import scipy.io

GAP_LINE = re.compile(r"# gap: (\d+) samples? missing between time stamps (\d+) and (\d+)$")


def members(path):
    """The recording's files by name: those of a ZIP archive, else the one file."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as archive:
            return {name.rsplit("/", 1)[-1]: archive.read(name) for name in archive.namelist()
                    if not name.endswith("/")}
    return {path.rsplit("/", 1)[-1]: open(path, "rb").read()}


def check_steps(stamps, gaps):
    """Every step is the stream's spacing or a marked gap of the samples missing in it."""
    if len(stamps) < 2:
        sys.exit("fewer than two samples")
    steps = np.diff(stamps)
    if np.any(steps <= 0):
        sys.exit("time stamps do not increase")
    spacing = collections.Counter(steps.tolist()).most_common(1)[0][0]
    for at in np.nonzero(steps != spacing)[0]:
        before, after = int(stamps[at]), int(stamps[at + 1])
        missing = gaps.get((before, after))
        if missing is None:
            sys.exit(f"samples missing between {before} and {after} and no gap marks it")
        if missing != (after - before) // spacing - 1:
            sys.exit(f"the gap between {before} and {after} names {missing} samples missing")
    return len(stamps), len(gaps)


def flat(value):
    return np.atleast_1d(np.asarray(value)).ravel()


def mat(files):
    """Each recorded node's samples over all files, by unit ("demods", "imps")."""
    stamps, gaps = collections.defaultdict(list), collections.defaultdict(dict)
    for name in sorted(n for n in files if n.endswith(".mat")):
        content = scipy.io.loadmat(io.BytesIO(files[name]), squeeze_me=True, struct_as_record=False)
        device = next(value for key, value in content.items() if not key.startswith("__"))
        for unit in device._fieldnames:
            sample = getattr(getattr(device, unit), "sample", None)
            if sample is None:
                continue
            stamps[unit].append(flat(sample.timestamp).astype(np.int64))
            if "gaps" in sample.time._fieldnames:
                found = sample.time.gaps
                for before, after, missing in zip(flat(found.before), flat(found.after), flat(found.missing)):
                    gaps[unit][(int(before), int(after))] = int(missing)
    if not stamps:
        sys.exit("no MAT file")
    return total(check_steps(np.concatenate(stamps[unit]), gaps[unit]) for unit in stamps)


def total(counts):
    counts = list(counts)
    return sum(c[0] for c in counts), sum(c[1] for c in counts)


def csv(files, delimiter):
    structure = ElementTree.fromstring(files["structure.xml"])
    return total(csv_node(files, node, delimiter) for node in structure.iter("node"))


def csv_node(files, node, delimiter):
    sizes = [int(size) for size in node.findtext("chunk_size").split()]
    names = node.findtext("files").split()
    columns = [column.get("signal") for column in node.find("signals")]
    tables, gaps = [], {}
    for name in names:
        text = files[name].decode("utf-8")
        header = text.splitlines()[0].split(delimiter)
        if len(header) != len(columns):
            sys.exit(f"{name}: header {header} is not split by {delimiter!r} into the columns of structure.xml")
        for line in text.splitlines():
            found = GAP_LINE.match(line)
            if found:
                gaps[(int(found.group(2)), int(found.group(3)))] = int(found.group(1))
        tables.append(np.loadtxt(io.StringIO(text), delimiter=delimiter, comments="#", skiprows=1,
                                 dtype=np.float64, ndmin=2))
    table = np.concatenate(tables)
    if len(table) != sum(sizes):
        sys.exit(f"{len(table)} rows where structure.xml counts {sum(sizes)}")
    # Read again as integers: time stamps lose their last digits as doubles.
    stamps = np.concatenate([np.loadtxt(io.StringIO(files[n].decode("utf-8")), delimiter=delimiter,
                                        comments="#", skiprows=1, usecols=1, dtype=np.int64, ndmin=1)
                             for n in names])
    return check_steps(stamps, gaps)


def zview(files):
    counters = []
    for name in sorted(n for n in files if n.endswith(".txt")):
        lines = files[name].decode("utf-8").splitlines()
        if lines[0] != "ZPLOT2 ASCII":
            sys.exit(f"{name} is no ZView file")
        data = lines[lines.index("End Comments") + 1:]
        table = np.array([[float(v) for v in line.split("\t")] for line in data])
        if table.shape[1] != 9 or not np.all(np.isfinite(table)):
            sys.exit(f"{name}: rows are not nine numbers")
        counters.append(table[:, 3])
    if not counters:
        sys.exit("no ZView file")
    counter = np.concatenate(counters)
    # ZView rows carry the sample's number in the time column: one after another, none left out.
    if not np.array_equal(counter, np.arange(len(counter))):
        sys.exit("the samples' numbers skip")
    return len(counter), 0


def main(kind, path, delimiter=";"):
    files = members(path)
    samples, gaps = {"mat": lambda: mat(files), "csv": lambda: csv(files, delimiter),
                     "zview": lambda: zview(files)}[kind]()
    print(samples, gaps)


if __name__ == "__main__":
    main(*sys.argv[1:])
