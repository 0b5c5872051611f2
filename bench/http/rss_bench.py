#!/usr/bin/python3
"""Resident memory of the web server under hostile clients, each from where the last left off: 5 000 large
/message posts, 4 clients sending 250 MiB bodies to a static path, 100 WebSocket clients sending 16 MB pings
without reading, 2 000 slow-loris connections for 60 s. After each it prints the RSS and whether a plain
file request is still served. Run on a Release build:
    /usr/bin/python3 bench/http/rss_bench.py build/release/bin/qoWebServer resources
Not a test: nothing here fails.
"""

import socket, struct, subprocess, sys, time, tempfile, re
binary, res = sys.argv[1], sys.argv[2]
port = 18556  # a fixed loopback port
tmp = tempfile.mkdtemp()
p = subprocess.Popen([binary, "--port", str(port), "--log-path", tmp, "--data-path", tmp, "--setting-path", tmp,
                      "-r", res, "--discovery", "0", "--wait-on-exit", "0", "--debug", "4"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def rss():
    with open("/proc/%d/status" % p.pid) as f:
        for line in f:
            if line.startswith("VmRSS"):
                return line.split()[1] + " kB"
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close(); break
    except OSError: time.sleep(0.1)
def exchange(data):
    s = socket.create_connection(("127.0.0.1", port), 5); s.sendall(data)
    out = b""
    while True:
        b = s.recv(65536)
        if not b: break
        out += b
    s.close(); return out
def served():
    return exchange(b"GET /css/qo.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")[:15]
print("fresh", rss())
page = exchange(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
sid = re.search(rb"qoSessionId: (\S+)", page).group(1).decode(); tok = re.search(rb"qoSessionToken: (\S+)", page).group(1).decode()
print("with one session", rss())
body = b"b" * (100 * 1024)
text = "x" * 4000
for i in range(5000):
    exchange(("POST /message?action=set&format=error&data=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nqoSessionId: %s\r\nqoSessionToken: %s\r\nContent-Length: %d\r\n\r\n" % (text, sid, tok, len(body))).encode() + body)
print("after 5000 /message posts (100 KiB body, 4 kB message each):", rss(), "served:", served())
# 4 clients sending 250 MiB bodies to a static path
socks = []
for i in range(4):
    s = socket.create_connection(("127.0.0.1", port)); s.settimeout(5)
    s.sendall(b"POST /css/qo.css HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 262144000\r\n\r\n")
    socks.append(s)
chunk = b"x" * 1048576
sent = 0
for s in socks:
    try:
        for _ in range(250):
            s.sendall(chunk); sent += len(chunk)
    except OSError:
        pass
print("after 4 x 250 MiB bodies to a static path:", rss(), "bytes the server let in:", sent, "served:", served())
for s in socks: s.close()
# 100 websocket clients sending 16 MB pings without reading
socks = []
for i in range(100):
    s = socket.create_connection(("127.0.0.1", port)); s.settimeout(5)
    s.sendall(b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a2V5a2V5a2V5a2V5a2V5aw==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    socks.append(s)
time.sleep(0.5)
size = 16 * 1024 * 1024
head = bytes([0x89, 0x80 | 127]) + struct.pack(">Q", size) + b"\x00\x00\x00\x00"
for s in socks:
    try:
        s.sendall(head + b"p" * 65536)
    except OSError:
        pass
time.sleep(1)
print("after 100 clients sending 16 MB pings:", rss(), "served:", served())
for s in socks: s.close()
# slow loris: 2000 connections, one byte every 5 s, for 60 s
socks = []
for i in range(2000):
    try:
        s = socket.create_connection(("127.0.0.1", port), 2); s.sendall(b"G"); socks.append(s)
    except OSError:
        pass
start = time.time()
while time.time() - start < 60:
    time.sleep(5)
    alive = 0
    for s in socks:
        try: s.sendall(b"E"); alive += 1
        except OSError: pass
print("after 2000 slow-loris connections for 60 s:", rss(), "served:", served(), "still open at the end:", alive)
p.terminate(); p.wait()
