"""Reads the recording folders of the session recording test as another program would: MAT files with
scipy's loadmat, CSV files with Python's csv module. Arguments: the session's data folder, then the
expected time-stamp step of the demodulators in clock ticks. Prints one line per problem; exit code 1
when there was one."""

import csv
import glob
import os
import sys

import numpy
import scipy.io

folder, step = sys.argv[1], float(sys.argv[2])
problems = []


def check_steps(name, stamps):
    stamps = numpy.asarray(stamps, dtype=numpy.float64)
    if stamps.size < 10:
        problems.append("%s: only %d samples" % (name, stamps.size))
        return
    steps = numpy.diff(stamps)
    # One tick either way: the rate does not divide the clock.
    bad = numpy.abs(steps - step) > 1.0
    if bad.any():
        problems.append("%s: %d of %d steps are not %g ticks, e.g. %g" % (name, bad.sum(), steps.size, step,
                                                                      steps[bad][0]))


def mat_stamps(value, path):
    """(field path, 'timestamp' array) of every node below a loadmat value."""
    if isinstance(value, numpy.ndarray) and value.dtype.names:
        for index, element in enumerate(value.flat):
            at = path + ("[%d]" % index if value.size > 1 else "")
            for field in value.dtype.names:
                if field == "timestamp":
                    yield at, numpy.ravel(element[field])
                else:
                    yield from mat_stamps(element[field], at + "." + field)
    elif isinstance(value, numpy.ndarray) and value.dtype == object:
        for element in value.flat:
            yield from mat_stamps(element, path)


folders = sorted(glob.glob(os.path.join(folder, "stream_*")))
print("folders:", [os.path.basename(f) for f in folders])
if len(folders) != 3:
    problems.append("expected three recording folders, found %d" % len(folders))
for recording in folders[:2]:
    files = sorted(glob.glob(os.path.join(recording, "*.mat")))
    per_node = {}
    for name in files:
        content = scipy.io.loadmat(name)
        for key, value in content.items():
            if not key.startswith("__"):
                for node, stamps in mat_stamps(value, key):
                    per_node.setdefault(node, []).extend(stamps)
    print(os.path.basename(recording), len(files), "MAT files, nodes", sorted(per_node),
          [len(stamps) for stamps in per_node.values()])
    if not per_node:
        problems.append("%s: no data in %d MAT files" % (recording, len(files)))
    for key, stamps in per_node.items():
        check_steps(os.path.basename(recording) + " " + key, stamps)
if len(folders) == 3:
    tables = sorted(glob.glob(os.path.join(folders[2], "**", "*.csv"), recursive=True))
    print(os.path.basename(folders[2]), [os.path.relpath(t, folders[2]) for t in tables])
    if not tables:
        problems.append("no CSV file in %s" % folders[2])
    for table in tables:
        with open(table, newline="") as handle:
            rows = list(csv.reader(handle, delimiter=";"))
        header = rows[0]
        column = next((i for i, name in enumerate(header) if "timestamp" in name.lower()), None)
        if column is None:
            problems.append("%s: no time stamp column in %s" % (table, header))
            continue
        # A line that marks missing samples is a problem of its own.
        problems += ["%s: %s" % (os.path.basename(table), row[0]) for row in rows[1:] if row and row[0].startswith("#")]
        check_steps(os.path.basename(table), [float(row[column]) for row in rows[1:] if row and not row[0].startswith("#")])
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
