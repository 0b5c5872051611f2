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


def same(got, want, dtype, what):
    """Values, shape and class: want is a list of rows."""
    check(got.dtype == dtype, f"{what}: class {got.dtype}, not {np.dtype(dtype)}")
    check(got.shape == np.shape(want) and np.array_equal(got, want), f"{what}: got {got!r}")


def fields(value, names, what):
    check(value.dtype.names == tuple(names), f"{what}: fields {value.dtype.names}")


r = load("results.mat")
check(sorted(k for k in r if not k.startswith("__")) == ["dev8", "fft", "pid", "sweep"], "result variables")
rd = r["dev8"][0, 0]
pwa = rd["pwas"][0, 0]["wave"]
check(pwa.shape == (1, 2), "one struct element per PWA wave")
fields(pwa, ["timestamp", "samplecount", "inputselect", "oscelect", "harmonic", "frequency", "type", "mode",
             "overflow", "commensurable", "binphase", "x", "y", "countbin"], "PWA")
for w, want in ((pwa[0, 0], (100, 4000, 2, 1, 3, 1.5e6, 1, 2, 0, 1, [0.1, 0.2, 0.3], [1, 2, 3], [-1, -2, -3],
                             [10, 20, 30])),
                (pwa[0, 1], (200, 8, 0, 0, 1, 0.25, 0, 0, 1, 0, [0.5, 0.75], [4, 6], [5, 7], [7, 8]))):
    classes = [np.uint64] * 2 + [np.uint32] * 3 + [np.float64] + [np.uint8] * 4 + [np.float64] * 3 + [np.uint32]
    for name, value, dtype in zip(pwa.dtype.names, want, classes):
        same(w[name], [np.atleast_1d(value)], dtype, f"PWA {name}")

vectors = rd["vectors"][0, 0]["data"]
check(vectors.shape == (1, 6), "one struct element per vector record")
fields(vectors, ["timestamp", "value"], "vector data")
for i, (want, dtype) in enumerate(((([1, 2, 65535],), np.uint16), (([0.5, -1.25],), np.float64), (None, None),
                                   (([65, 66],), np.uint8), (None, None), (([1.5, -2.0],), np.float32))):
    same(vectors[0, i]["timestamp"], [[i + 1]], np.uint64, f"vector {i} time stamp")
    if want is not None:
        same(vectors[0, i]["value"], [want[0]], dtype, f"vector {i}")
check(vectors[0, 2]["value"].tolist() == ["abc"], "vector text")
check(vectors[0, 4]["value"].shape == (0, 0), "unknown vector type: the empty array")

changes = rd["tree"]
fields(changes, ["action", "name"], "tree changes")
check(changes.shape == (1, 2), "one struct element per tree change")
same(changes[0, 1]["action"], [[2]], np.uint32, "tree change action")
check(changes[0, 0]["name"].tolist() == ["/dev8/a"] and changes[0, 1]["name"].tolist() == ["/dev8/b/c"],
      "tree change paths")

dio = rd["dios"][0, 0]["input"][0, 0]
fields(dio, ["timestamp", "bits", "time"], "DIO")
same(dio["timestamp"], [[10, 11, 12]], np.uint64, "DIO time stamps")
same(dio["bits"], [[0x1, 0xFF00FF00, 0xFFFFFFFF]], np.uint32, "DIO bits")
counter = rd["cnts"][0, 0]["sample"][0, 0]
fields(counter, ["timestamp", "counter", "id"], "counter")
same(counter["timestamp"], [[5, 6]], np.uint64, "counter time stamps")
same(counter["counter"], [[-5, 70000]], np.int32, "counter values")
same(counter["id"], [[3, 65535]], np.uint16, "counter ids")

advisor = r["pid"][0, 0]["bode"]
fields(advisor, ["timestamp", "samplecount", "flags", "sampleformat", "grid", "x", "y"], "advisor wave")
for name, want, dtype in (("timestamp", [[7]], np.uint64), ("samplecount", [[3]], np.uint64),
                          ("flags", [[1]], np.uint8), ("sampleformat", [[0]], np.uint8),
                          ("grid", [[1, 2, 3]], np.float64), ("x", [[0.1, 0.2, 0.3]], np.float64),
                          ("y", [[-1, -2, -3]], np.float64)):
    same(advisor[0, 0][name], want, dtype, f"advisor {name}")
sweep = r["sweep"][0, 0]["wave"]
fields(sweep, ["timestamp", "samplecount", "flags", "sampleformat", "sweepmode", "bandwidthmode", "frequency", "r",
               "count"], "sweeper wave")
for name, want, dtype in (("timestamp", [[9]], np.uint64), ("samplecount", [[2]], np.uint64),
                          ("sweepmode", [[2]], np.uint8), ("bandwidthmode", [[1]], np.uint8),
                          ("frequency", [[10, 20]], np.float64), ("r", [[0.5, 0.25]], np.float64),
                          ("count", [[3, 4]], np.uint64)):
    same(sweep[0, 0][name], want, dtype, f"sweeper {name}")
spectrum = r["fft"][0, 0]["wave"]
fields(spectrum, ["timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window", "bandwidth", "rate",
                  "center", "resolution", "aliasingreject", "nenbw", "overlap", "grid", "r"], "spectrum wave")
for name, want, dtype in (("timestamp", [[11]], np.uint64), ("spectrummode", [[1]], np.uint8),
                          ("window", [[3]], np.uint8), ("bandwidth", [[10]], np.float64),
                          ("rate", [[1e3]], np.float64), ("center", [[1e6]], np.float64),
                          ("resolution", [[0.5]], np.float64), ("aliasingreject", [[2]], np.float64),
                          ("nenbw", [[1.5]], np.float64), ("overlap", [[0.25]], np.float64),
                          ("grid", [[-1, 1]], np.float64), ("r", [[1e-3, 2e-3]], np.float64)):
    same(spectrum[0, 0][name], want, dtype, f"spectrum {name}")

history = rd["history"]
check(history.dtype == object and history.shape == (1, 3), f"a cell of one element per chunk, got {history.shape}")
same(history[0, 0][0, 0]["value"], [[0.5, 1.5]], np.float64, "first chunk")
check(history[0, 1][0, 0]["value"].shape == (0, 0), "the empty chunk keeps its element")
same(history[0, 2][0, 0]["timestamp"], [[3]], np.uint64, "third chunk")
check(rd["emptycell"].shape == (0, 0), "a single empty chunk gives an empty cell")
level = rd["level"][0, 0]
fields(level, ["sub", "value"], "node beside a node below it")
same(level["value"][0, 0]["value"], [[8.5]], np.float64, "the value kept beside the field")
same(level["sub"][0, 0]["value"], [[9.5]], np.float64, "the node below it")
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


def csv_rows(name, delimiter=","):
    with open(f"{folder}/waves_000/{name}", newline="", encoding="utf-8") as f:
        return list(csv.reader(f, delimiter=delimiter))


channels = lambda name: [f"{name}_{i}" for i in range(4)]
newer_header = (["chunk", "timestamp", "triggertimestamp", "dt", "channelenable"] + channels("channelinput") +
                ["triggerenable", "triggerinput"] + channels("channelbwlimit") + channels("channelmath") +
                channels("channelscaling") + ["sequencenumber", "segmentnumber", "blocknumber", "totalsamples",
                                              "datatransfermode", "blockmarker", "flags", "sampleFormat", "size"])
rows = csv_rows("dev8_scopes_0_wave_00000.csv")
check(rows == [newer_header + [""] * 4,
               "0 50 45 1e-06 3 0 1 2 3 1 9 1 0 1 0 0 0 2 0 1 0.5 1 1 7 2 3 4 1 0 0 0 4 1 -2 3 -4".split()],
      f"scope lines, newer layout, got {rows}")
rows = csv_rows("dev8_scopes_1_wave_00000.csv")
check(rows == [["chunk", "timestamp", "dt", "scopechannel", "triggerchannel", "bwlimit", "size", "", "", ""],
               "0 60 2e-06 1 3 1 3 5 6 -7".split()], f"scope lines, older layout, got {rows}")
rows = csv_rows("dev8_pwas_0_wave_00000.csv")
check(rows == [["chunk", "timestamp", "samplecount", "frequency", "harmonic", "inputselect", "oscselect", "mode",
                "type", "overflow", "commensurable"],
               "0 100 4000 1.5e+06 3 2 1 2 1 0 1".split(), "0 100 3 binphase 0.1 0.2 0.3".split(),
               "0 100 3 x 1 2 3".split(), "0 100 3 y -1 -2 -3".split(), "0 100 3 countbin 10 20 30".split(),
               "0 200 8 0.25 1 0 0 0 0 1 0".split(), "0 200 2 binphase 0.5 0.75".split(), "0 200 2 x 4 6".split(),
               "0 200 2 y 5 7".split(), "0 200 2 countbin 7 8".split()], f"PWA lines, got {rows}")
rows = csv_rows("dev8_vectors_0_data_00000.csv")
check(rows == [["chunk", "timestamp", "size", "vector"], "0 1 3 1 2 65535".split(), "0 2 2 0.5 -1.25".split(),
               "0 3 1 abc".split(), "0 4 2 A B".split(), ["0", "5", "0", ""], "0 6 2 1.5 -2".split()],
      f"vector lines, got {rows}")
rows = csv_rows("sweep_wave_00000.csv")
check(rows == [["chunk", "timestamp", "size", "fieldname", "", ""], "0 9 2 frequency 10 20".split(),
               "0 9 2 r 0.5 0.25".split(), "0 9 2 count 3 4".split()], f"sweeper lines, got {rows}")
# structure.xml names every column of both scope layouts after the header cell it describes.
waves = {n.get("key"): n for n in ElementTree.parse(f"{folder}/waves_000/structure.xml").getroot()
         .find("waves_000").findall("node")}
check(sorted(waves) == ["/dev8/scopes/0/wave", "/dev8/scopes/1/wave"], "entries only for the scope nodes")
for key, header in (("/dev8/scopes/0/wave", newer_header),
                    ("/dev8/scopes/1/wave", ["chunk", "timestamp", "dt", "scopechannel", "triggerchannel", "bwlimit",
                                             "size"])):
    columns = list(waves[key].find("signals"))
    check([c.tag for c in columns] == [f"col{i}" for i in range(1, len(header) + 1)] + [f"col{len(header) + 1}-n"],
          f"{key}: one column per cell before the samples")
    check([c.get("signal") for c in columns] == ["-", "ts"] + header[2:] + ["wave"], f"{key}: column signals")
print("python oracle: CSV files and structure.xml OK")
