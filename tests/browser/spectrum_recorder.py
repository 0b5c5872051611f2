"""A second client of the simulated data server: subscribes nodes (a demodulator's samples, a PID's stream, or a
setting of doubles such as an oscillator's frequency) and writes every sample it receives of each to its
output, one line "timestamp x y frequency" each (a double: "timestamp value"), with all digits.

The recording covers SECONDS of the instrument's time: it ends once the first node's time stamps span them
(the clock base read from the device's "clockbase"), however far a loaded simulator runs behind the wall
clock; the wall clock only bounds the wait. It prints "recording" once every subscription stands and the
first node's first sample arrived, so that a caller may act within the recording. It fails, writing nothing,
when samples of the first node are missing (the data server dropped them for a lagging client, or the
simulator skipped ahead): a computation on a hole would fail far from its cause. Frames are kept as they
came and decoded at the end, so the recorder keeps up with a fast stream on a loaded machine.

With --holes-allowed, missing samples are only told on standard error: for a statistic of the values, such as
their variance, that a hole does not change.

usage: spectrum_recorder.py [--holes-allowed] PORT SECONDS NODE OUTPUT [NODE OUTPUT ...]
"""

import socket
import struct
import sys
import time

FRAME_HEADER = struct.Struct("<HHIHH")
VALUE_HEADER = struct.Struct("<HIH")
DEMOD_SAMPLE = struct.Struct("<Q4dII2d")
DOUBLE_SAMPLE = struct.Struct("<Qd")
TIMESTAMP = struct.Struct("<Q")
GET, COUNT_REPLY, SUBSCRIBE, SUBSCRIBE_REPLY, VALUE, ERROR = 4, 6, 11, 12, 15, 16
DEMOD_VALUE_TYPE, DOUBLE_VALUE_TYPE = 3, 32
SAMPLE_OF_TYPE = {DEMOD_VALUE_TYPE: DEMOD_SAMPLE, DOUBLE_VALUE_TYPE: DOUBLE_SAMPLE}
# Even a simulator slowed down many times over by a loaded machine streams its seconds within this.
WALL_LIMIT_PER_SECOND, WALL_LIMIT_BASE = 10.0, 30.0
# A step between time stamps this many times the usual one means samples are missing.
GAP_FACTOR = 1.5


class RecordingFailed(Exception):
    pass


class FrameReader:
    """Frames of the binary protocol from a socket, read in large chunks."""

    def __init__(self, stream, deadline):
        self.stream = stream
        self.deadline = deadline
        self.buffer = bytearray()
        self.start = 0

    def fill(self, wanted):
        while len(self.buffer) - self.start < wanted:
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                raise socket.timeout()
            self.stream.settimeout(remaining)
            chunk = self.stream.recv(1 << 20)
            if not chunk:
                raise RecordingFailed("the data server closed the connection")
            if self.start > 0:
                del self.buffer[:self.start]
                self.start = 0
            self.buffer += chunk

    def line(self):
        while b"\n" not in self.buffer[self.start:]:
            self.fill(len(self.buffer) - self.start + 1)
        end = self.buffer.index(b"\n", self.start) + 1
        text = bytes(self.buffer[self.start:end])
        self.start = end
        return text

    def frame(self):
        self.fill(FRAME_HEADER.size)
        kind, _, length, reference, _ = FRAME_HEADER.unpack_from(self.buffer, self.start)
        self.fill(length)
        body = bytes(self.buffer[self.start + FRAME_HEADER.size:self.start + length])
        self.start += length
        return kind, reference, body


def request(stream, kind, reference, path):
    body = struct.pack("<H", len(path)) + path.encode()
    stream.sendall(FRAME_HEADER.pack(kind, 0, FRAME_HEADER.size + len(body), reference, 0) + body)


def value_parts(body):
    """The path, value type and samples of a value frame."""
    value_type, count, path_length = VALUE_HEADER.unpack_from(body)
    path = body[VALUE_HEADER.size:VALUE_HEADER.size + path_length].decode()
    sample = SAMPLE_OF_TYPE.get(value_type)
    start = VALUE_HEADER.size + path_length
    samples = body[start:start + count * sample.size] if sample else b""
    return path, value_type, samples


def read_clock_base(stream, reader, node):
    path = "/" + node.strip("/").split("/")[0] + "/clockbase"
    request(stream, GET, 1, path)
    while True:
        kind, reference, body = reader.frame()
        if kind == ERROR and reference == 1:
            raise RecordingFailed("the data server has no %s" % path)
        if kind == VALUE and reference == 1:
            found, value_type, samples = value_parts(body)
            if found.lower() == path.lower() and value_type == DOUBLE_VALUE_TYPE:
                return DOUBLE_SAMPLE.unpack_from(samples)[1]


def record(stream, reader, nodes, ticks):
    """The samples' bytes of each node by value type, until the first node's time stamps span `ticks`."""
    received = {node: [] for node in nodes}
    references = {}
    for k, node in enumerate(nodes):
        references[2 + k] = node
        request(stream, SUBSCRIBE, 2 + k, node)
    waiting = set(references)
    first = None
    announced = False
    while True:
        kind, reference, body = reader.frame()
        if kind == ERROR and reference in references:
            raise RecordingFailed("the data server refused to subscribe %s" % references[reference])
        if kind == SUBSCRIBE_REPLY:
            waiting.discard(reference)
        if kind != VALUE:
            continue
        path, value_type, samples = value_parts(body)
        if path not in received or not samples:
            continue
        received[path].append((value_type, samples))
        if path != nodes[0]:
            continue
        if first is None:
            first = TIMESTAMP.unpack_from(samples)[0]
        last = TIMESTAMP.unpack_from(samples, len(samples) - SAMPLE_OF_TYPE[value_type].size)[0]
        if not waiting and not announced:
            print("recording", flush=True)
            announced = True
        if last - first >= ticks:
            return received


def decoded(chunks):
    for value_type, samples in chunks:
        yield from SAMPLE_OF_TYPE[value_type].iter_unpack(samples)


def check_complete(node, samples, clock_base):
    """Fails when the time stamps of `samples` step further than their usual spacing anywhere."""
    steps = sorted(b[0] - a[0] for a, b in zip(samples, samples[1:]))
    if not steps:
        raise RecordingFailed("%s sent %d samples" % (node, len(samples)))
    usual = steps[len(steps) // 2]
    lost = []
    for a, b in zip(samples, samples[1:]):
        if b[0] - a[0] > GAP_FACTOR * usual:
            lost.append((round((b[0] - a[0]) / usual) - 1, a[0], b[0]))
    if lost:
        count, begin, end = lost[0]
        seconds = lambda ticks: (ticks - samples[0][0]) / clock_base
        raise RecordingFailed("%d samples of %s lost between %.6f s and %.6f s of the recording (%d holes, %d samples in all)"
                              % (count, node, seconds(begin), seconds(end), len(lost), sum(c for c, _, _ in lost)))


def write(output, samples):
    with open(output, "w") as out:
        out.writelines("%d %r %r %r\n" % sample[:4] if len(sample) > 2 else "%d %r\n" % sample for sample in samples)


def main(*arguments):
    holes_allowed = arguments[:1] == ("--holes-allowed",)
    port, seconds, *pairs = arguments[1:] if holes_allowed else arguments
    nodes, outputs = list(pairs[0::2]), list(pairs[1::2])
    if not nodes or len(nodes) != len(outputs):
        raise SystemExit(__doc__)
    started = time.monotonic()
    limit = WALL_LIMIT_BASE + WALL_LIMIT_PER_SECOND * float(seconds)
    stream = socket.create_connection(("127.0.0.1", int(port)))
    reader = FrameReader(stream, started + limit)
    try:
        reader.line()
        stream.sendall(b"proto bin\n")
        reader.frame()
        clock_base = read_clock_base(stream, reader, nodes[0])
        received = record(stream, reader, nodes, float(seconds) * clock_base)
    except socket.timeout:
        raise RecordingFailed("%s did not stream %s s of the instrument's time within %.0f s of the wall clock"
                              % (nodes[0], seconds, limit))
    finally:
        stream.close()
    samples = {node: list(decoded(received[node])) for node in nodes}
    try:
        check_complete(nodes[0], samples[nodes[0]], clock_base)
    except RecordingFailed as holes:
        if not holes_allowed:
            raise
        print("spectrum_recorder: %s" % holes, file=sys.stderr)
    for node, output in zip(nodes, outputs):
        write(output, samples[node])


if __name__ == "__main__":
    try:
        main(*sys.argv[1:])
    except RecordingFailed as failure:
        sys.exit("spectrum_recorder: %s" % failure)
