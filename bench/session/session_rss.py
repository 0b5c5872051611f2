#!/usr/bin/python3
"""Resident memory of qoWebServer per browser session, against the simulator. For N = 1, 16 and 64
sessions (each one page load, from client addresses 127.0.0.1 to 127.0.0.4: 16 sessions per address at
most), it reports the server's RSS with the sessions idle (polled once a second, no device page), then with
each session on its device page with its Plotter shown (it draws demodulator 0's R at 1 kHz, so every answer
carries a new drawing), polled at 20 Hz over HTTP: after 10 s, and steady, once each session's data buffer
(10 s of what it polled) has filled and been handed on at least once; last once every session has ended (its
page unloaded). Beside the steady figure: the answers' latency (p50, p99, as a page meets it over HTTP, a new
connection each) and their mean size, which shows that the plots are live. Each round starts a new server.
Run on a Release build:
    /usr/bin/python3 bench/session/session_rss.py build/release
Not a test: nothing here fails; the budget (idle: 2 MB a session; 64 streaming: 200 MB in all) is printed
beside the figures.
"""

import os
import html
import re
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bench_servers import Servers, exchange, status_kb  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
COUNTS = [int(n) for n in sys.argv[2:]] or [1, 16, 64]
SETTLE_S = 5
STREAM_S = 10
# The buffer fills for 10 s from the session's start and is then handed on at each check: by this time every
# session's buffer has held a whole period, and the figure no longer grows.
STEADY_S = 30


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class Session:
    def __init__(self, port, source):
        self.port, self.source = port, source
        page = exchange(port, source, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        self.id = re.search(rb"qoSessionId: (\S+)", page).group(1).decode()
        self.token = re.search(rb"qoSessionToken: (\S+)", page).group(1).decode()
        self.plotter_shown = False
        self.measuring = False
        self.latencies, self.answer_bytes = [], []

    def poll(self, commands=""):
        body = commands.encode()
        started = time.monotonic()
        answer = exchange(self.port, self.source,
                        ("POST /pollAJAX HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nqoSessionId: %s\r\n"
                         "qoSessionToken: %s\r\nContent-Length: %d\r\n\r\n" % (self.id, self.token, len(body))).encode()
                        + body)
        if self.measuring:
            self.latencies.append(time.monotonic() - started)
            self.answer_bytes.append(len(answer))
        return answer


def poll_until(sessions, end, interval, commands=lambda session, answer: ""):
    """Each session polls on its own schedule; `commands` gives what a poll sends from the answer before it."""
    def run(session):
        next_poll = time.monotonic()
        answer = b""
        while next_poll < end:
            answer = session.poll(commands(session, answer))
            next_poll += interval
            time.sleep(max(0.0, next_poll - time.monotonic()))
    pollers = [threading.Thread(target=run, args=(s,)) for s in sessions]
    for poller in pollers:
        poller.start()
    for poller in pollers:
        poller.join()


START_DEVICE = ("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
DEMOD_AT_1KHZ = "?action=set&path=/dev1001/demods/0/rate&id=mainframe&format=double&data=1000"
# The Plotter's button in a row's tab bar, as the device page renders it.
PLOTTER_BUTTON = re.compile(r'<li id="([^"]+)" class="tabbtn tabselect[^"]*" data-eventhandler="([^"]+)">'
                            r'<label [^>]*>Plotter</label>')


def show_plotter(answer):
    """The command a click on the Plotter's tab button sends, once the answer holds the button; else None."""
    button = PLOTTER_BUTTON.search(html.unescape(answer.decode("utf-8", "replace")))
    if not button:
        return None
    return "?action=command&id=%s&format=tabselect&data=%s" % (button.group(2), button.group(1))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else 0.0


def round_of(count):
    servers = Servers(BUILD)
    try:
        time.sleep(1)
        base = status_kb(servers.web.pid)
        sessions = [Session(servers.port, "127.0.0.%d" % (1 + i // 16)) for i in range(count)]
        poll_until(sessions, time.monotonic() + SETTLE_S, 1.0)
        idle = status_kb(servers.web.pid)
        idle_threads = threads(servers.web.pid)
        per_session = (idle - base) / count / 1024
        print("%2d idle sessions:      RSS %7.1f MB (start %.1f MB), %.2f MB a session (budget 2), %d threads"
              % (count, idle / 1024, base / 1024, per_session, idle_threads), flush=True)

        started_device = set()

        def stream_commands(session, answer):
            if session.id not in started_device:
                started_device.add(session.id)
                return START_DEVICE
            if not session.plotter_shown:
                click = show_plotter(answer)
                if click:
                    session.plotter_shown = True
                    return DEMOD_AT_1KHZ + ";" + click
            return ""

        def answers_seen():
            latencies = [seconds for session in sessions for seconds in session.latencies]
            sizes = [size for session in sessions for size in session.answer_bytes]
            return ("answers over HTTP p50 %.1f ms, p99 %.1f ms, %.0f bytes on average; %d of %d Plotters shown"
                    % (1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.99),
                       sum(sizes) / max(1, len(sizes)), sum(s.plotter_shown for s in sessions), len(sessions)))
        started = time.monotonic()
        poll_until(sessions, started + STREAM_S, 0.05, stream_commands)
        streaming = status_kb(servers.web.pid)
        print("%2d streaming sessions: RSS %7.1f MB in all after %d s (budget for 64: 200), %d threads"
              % (count, streaming / 1024, STREAM_S, threads(servers.web.pid)), flush=True)
        # The steady window's answers are those a user meets with the page long open.
        for session in sessions:
            session.measuring = True
        poll_until(sessions, started + STEADY_S, 0.05, stream_commands)
        for session in sessions:
            session.measuring = False
        steady = status_kb(servers.web.pid)
        print("%2d streaming sessions: RSS %7.1f MB in all, steady (after %d s); %s"
              % (count, steady / 1024, STEADY_S, answers_seen()), flush=True)

        for session in sessions:
            session.poll("?action=unload")
        time.sleep(SETTLE_S)
        ended = status_kb(servers.web.pid)
        print("%2d sessions ended:     RSS %7.1f MB (start %.1f MB), %d threads"
              % (count, ended / 1024, base / 1024, threads(servers.web.pid)), flush=True)
    finally:
        servers.stop()


for n in COUNTS:
    round_of(n)
