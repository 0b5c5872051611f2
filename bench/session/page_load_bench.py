#!/usr/bin/python3
"""Page loads of new browser sessions: how long `GET /` takes to answer, one new session after another.
Two rounds:
  1. against the simulator: 50 page loads in a row (from client addresses 127.0.0.1 to 127.0.0.4, so that
     no address holds more sessions than the server admits);
  2. against a data server that accepts the connection and never answers: 10 page loads, and the first
     update answer of each session must name the data server's state.
Each page load should be answered in under 0.5 s. Run on a Release build:
    /usr/bin/python3 bench/session/page_load_bench.py build/release
Not a test: nothing here fails; the budget is printed beside the figures, and the exit status is 1 when a
load was over it.
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bench_servers import exchange, free_port, wait_for_port  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOADS = 50
MUTE_LOADS = 10
BUDGET_S = 0.5


class MuteServer:
    """Accepts every connection, reads what comes and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)
            threading.Thread(target=self.swallow, args=(connection,), daemon=True).start()

    @staticmethod
    def swallow(connection):
        try:
            while connection.recv(65536):
                pass
        except OSError:
            pass

    def stop(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class WebServer:
    """qoWebServer on a free port against the data server on `server_port`."""

    def __init__(self, server_port):
        self.folder = tempfile.mkdtemp(prefix="kelvor-pageload-")
        self.port = free_port()
        self.process = subprocess.Popen(
            [os.path.join(BUILD, "bin", "qoWebServer"), "--port", str(self.port), "--server-port",
             str(server_port), "--discovery", "0", "--wait-on-exit", "0", "-r", os.path.join(SOURCE, "resources"),
             "--data-path", self.folder, "--setting-path", self.folder, "--log-path", self.folder],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def page_load(port, source):
    """Seconds until the whole page arrived, the session id and token."""
    start = time.monotonic()
    page = exchange(port, source, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    seconds = time.monotonic() - start
    session_id = re.search(rb"qoSessionId: (\S+)", page)
    token = re.search(rb"qoSessionToken: (\S+)", page)
    if b" 200 " not in page.split(b"\r\n", 1)[0] or session_id is None or token is None:
        raise RuntimeError("no page: %r" % page[:200])
    return seconds, session_id.group(1).decode(), token.group(1).decode()


def poll(port, source, session_id, token):
    return exchange(port, source,
                    ("POST /pollAJAX HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nqoSessionId: %s\r\n"
                     "qoSessionToken: %s\r\nContent-Length: 0\r\n\r\n" % (session_id, token)).encode())


def report(name, times):
    over = [t for t in times if t >= BUDGET_S]
    print("%s: %d page loads, median %.3f s, max %.3f s, %d over the budget of %.1f s"
          % (name, len(times), statistics.median(times), max(times), len(over), BUDGET_S), flush=True)
    return not over


def simulator_round():
    sim_port = free_port()
    sim = subprocess.Popen([os.path.join(BUILD, "DataServer", "qoDataServer"), "--exit-with-stdin", "--port",
                            str(sim_port), "--discovery-port", "0"],
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(sim_port)
        web = WebServer(sim_port)
        try:
            times = [page_load(web.port, "127.0.0.%d" % (1 + i % 4))[0] for i in range(LOADS)]
        finally:
            web.stop()
    finally:
        sim.terminate()
        sim.wait(10)
    return report("simulator", times)


def mute_round():
    mute = MuteServer()
    web = WebServer(mute.port)
    try:
        times = []
        states = []
        for i in range(MUTE_LOADS):
            source = "127.0.0.%d" % (1 + i % 4)
            seconds, session_id, token = page_load(web.port, source)
            times.append(seconds)
            answer = poll(web.port, source, session_id, token)
            state = re.search(rb'childid="qoDataServer" type="string">([^<]*)<', answer)
            states.append(state.group(1).decode() if state else "(not shown)")
    finally:
        web.stop()
        mute.stop()
    fine = report("data server that never answers", times)
    print("  state in each first update answer: %s" % ", ".join(sorted(set(states))), flush=True)
    return fine and "(not shown)" not in states


results = [simulator_round(), mute_round()]
sys.exit(0 if all(results) else 1)
