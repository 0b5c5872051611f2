"""A second client of the simulated data server: subscribes one demodulator's samples (or one setting of
doubles, such as an oscillator's frequency) and writes every sample it receives for a while, one line
"timestamp x y frequency" each (a setting: "timestamp value"), with all digits.

usage: spectrum_recorder.py PORT NODE SECONDS OUTPUT
"""

import socket
import struct
import sys
import time

FRAME_HEADER = struct.Struct("<HHIHH")
DEMOD_SAMPLE = struct.Struct("<Q4dII2d")
DOUBLE_SAMPLE = struct.Struct("<Qd")
SUBSCRIBE, EVENT, DEMOD_VALUE_TYPE, DOUBLE_VALUE_TYPE = 11, 15, 3, 32


def read_exactly(stream, count):
    data = b""
    while len(data) < count:
        chunk = stream.recv(count - len(data))
        if not chunk:
            raise EOFError("the data server closed the connection")
        data += chunk
    return data


def read_frame(stream):
    kind, _, length, reference, _ = FRAME_HEADER.unpack(read_exactly(stream, FRAME_HEADER.size))
    return kind, reference, read_exactly(stream, length - FRAME_HEADER.size)


def main(port, node, seconds, output):
    stream = socket.create_connection(("127.0.0.1", int(port)))
    hello = b""
    while not hello.endswith(b"\n"):
        hello += read_exactly(stream, 1)
    stream.sendall(b"proto bin\n")
    read_frame(stream)
    path = node.encode()
    body = struct.pack("<H", len(path)) + path
    stream.sendall(FRAME_HEADER.pack(SUBSCRIBE, 0, FRAME_HEADER.size + len(body), 1, 0) + body)
    end = time.monotonic() + float(seconds)
    with open(output, "w") as out:
        while time.monotonic() < end:
            # A setting that stopped changing sends nothing: the recording still ends on time.
            stream.settimeout(max(end - time.monotonic(), 0.001))
            try:
                kind, _, body = read_frame(stream)
            except socket.timeout:
                break
            if kind != EVENT:
                continue
            value_type, count, path_length = struct.unpack_from("<HIH", body)
            if body[8:8 + path_length].decode() != node:
                continue
            if value_type == DEMOD_VALUE_TYPE:
                for i in range(count):
                    sample = DEMOD_SAMPLE.unpack_from(body, 8 + path_length + i * DEMOD_SAMPLE.size)
                    out.write("%d %r %r %r\n" % (sample[0], sample[1], sample[2], sample[3]))
            elif value_type == DOUBLE_VALUE_TYPE:
                for i in range(count):
                    sample = DOUBLE_SAMPLE.unpack_from(body, 8 + path_length + i * DOUBLE_SAMPLE.size)
                    out.write("%d %r\n" % sample)
            out.flush()
    stream.close()


if __name__ == "__main__":
    main(*sys.argv[1:])
