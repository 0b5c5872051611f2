"""Checks the fixtures written by OracleTest (scipy, csv, xml.etree): python3 check_files.py <folder>."""
import csv
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
from scipy.io import loadmat, whosmat

folder = sys.argv[1]


def load(name):
    return loadmat(f"{folder}/{name}", mat_dtype=True, uint16_codec="utf-16-le")


def check(condition, what):
    if not condition:
        raise SystemExit(f"FAILED: {what}")


m = load("dev8.mat")
check(set(k for k in m if not k.startswith("__")) == {"dev8"}, "one variable per device")
dev8 = m["dev8"][0, 0]
demods = dev8["demods"]
check(demods.shape == (1, 2), "demods is a 1 x 2 struct array")
s0 = demods[0, 0]["sample"][0, 0]
check(s0["x"].shape == (1, 3) and np.array_equal(s0["x"][0], [1.0, 2.0, 3.0]), "demod 0 x")
check(s0["timestamp"].dtype == np.uint64 and s0["timestamp"][0, 2] == 12, "raw time stamps")
check(s0["bits"].dtype == np.uint32, "bits are uint32")
check(s0["time"][0, 0]["dataloss"].dtype == np.bool_, "logical loss flag")
s1 = demods[0, 1]["sample"][0, 0]
check(s1["x"].shape == (1, 1) and s1["x"][0, 0] == 7.0, "demod 1 x")
# mat_dtype=True casts complex doubles to their real class, so z is read without it.
plain = loadmat(f"{folder}/dev8.mat")["dev8"][0, 0]
z = plain["imps"][0, 0]["sample"][0, 0]["z"]
check(np.iscomplexobj(z) and z[0, 1] == 3.0 + 4.0j, "complex z")
shots = dev8["scopes"][0, 0]["wave"]
check(shots.shape == (1, 2), "two scope shots")
blocks = shots[0, 0]["wave"]
check(blocks.shape == (1000, 2) and blocks.dtype == np.int16, "channel blocks 1000 x 2")
check(blocks[0, 1] == 1000 and blocks[999, 0] == 999, "channel blocks in stored order")
interleaved = shots[0, 1]["wave"]
check(interleaved.shape == (2, 1000), "interleaved 2 x 1000")
check(interleaved[1, 0] == 1 and interleaved[0, 1] == 2, "interleaved in stored order")
unit = dev8["props"][0, 0]["name"][0]
check(unit == "\u00b0C", f"text intact, got {unit!r}")
grid = load("grid.mat")["dev8"][0, 0]["demods"][0, 0]["sample"][0, 0]["x"]
check(grid.shape == (2, 3) and np.array_equal(grid, [[0, 1, 2], [3, 4, 5]]), "2 x 3 grid row by row")
check(load("x.mat")["x"][0, 0] == 2.0, "the 200-byte file")
# scipy lists the unnamed variable as __function_workspace__.
check([size for _, size, _ in whosmat(f"{folder}/empty.mat")] == [(0, 0)], "the 184-byte file holds one empty array")
print("python oracle: MAT files OK")

# CSV files and structure.xml of one finished save.
csv_folder = f"{folder}/csv_000"
with open(f"{csv_folder}/dev8_notes_00000.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter=";"))
check(rows == [["chunk", "value"], ["0", 'a;b "quoted"'], ["0", "\u00b0C"]], f"quoted text cells, got {rows}")
with open(f"{csv_folder}/dev8_demods_0_sample_00000.csv", newline="") as f:
    rows = list(csv.reader(f, delimiter=";"))
check(rows[0][:5] == ["chunk", "timestamp", "x", "y", "freq"] and [r[2] for r in rows[1:]] == ["1", "2", "3"],
      "demodulator lines")
root = ElementTree.parse(f"{csv_folder}/structure.xml").getroot()
check(root.tag == "root" and root.find("header/author").text == "Norvale AG", "structure header")
nodes = {n.get("key"): n for n in root.find("csv_000").findall("node")}
check(nodes["/dev8/demods/0/sample"].find("chunk_size").text == "3", "chunk sizes")
check(nodes["/dev8/demods/0/sample"].find("type").get("description") == "demod sample", "type text")
check(nodes["/dev8/notes"].find("signals/col2").get("datatype") == "string", "columns")
print("python oracle: CSV files and structure.xml OK")
