#!/usr/bin/python3
"""What an open page costs the server, side by side in one run, against a simulator and a web server of its
own (free ports, never a running server's). The web server is pinned to --server-cpus; CPU is read from
/proc. Each figure says what it measures:
  1. idle device pages: N pages on their device page, polling over WebSocket (the next poll a frame after
     each answer), sending no command: the server's cores in use, at 60 frames a second and at the
     session's default target of 10 (what a browser's page polls unless its user raises the rate);
  2. small command: the round trip of a page command that sets a plain session value, the recording's file
     format (MAT or CSV, which a user switches often; no preference, so no file is written), paced at
     --rate per second on one page, first in the session dialog, then on a device page (with the idle
     pages still open): latency p50/p99 and server CPU per round trip above the idle pages' share, that
     is the command's way through the server and the answer, not a disk;
  3. live Plotters: N pages each showing a Plotter of demodulator 0's R at 1 kHz, polled like 1 (off with
     --plotters 0): answers' p50/p99 and server CPU per page per second;
  4. a 2 MiB static file: server CPU per request, kept connections (wrk), against nginx (one worker on the
     same cores).
Run it on a Release build, pinned, with the clients on other cores:
    taskset -c 6-9 /usr/bin/python3 bench/session/page_cost_bench.py build/release --server-cpus 4,5
Not a test: nothing here fails on a slow machine.
"""

import argparse
import asyncio
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bench_servers import Servers  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))
from http_bench import new_session, start_nginx  # noqa: E402

START_DEVICE = ("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
# A session value that is no preference (a preference's change writes "preferences.xml", and the round trip
# would measure the disk); it alternates between MAT (0) and CSV (1) so that each command changes it.
SMALL_COMMAND = "?action=set&path=/local/fileformat&id=mainframe&format=int&data=%d"
DEMOD_AT_1KHZ = "?action=set&path=/dev1001/demods/0/rate&id=mainframe&format=double&data=1000"
PLOTTER_BUTTON = re.compile(r'<li id="([^"]+)" class="tabbtn tabselect[^"]*" data-eventhandler="([^"]+)">'
                            r'<label [^>]*>Plotter</label>')
FRAME_S = 1 / 60
# The session's default target frame rate, at which a browser's page takes its data (qoclient.js).
DEFAULT_FRAME_S = 1 / 10
SETTLE_S = 6


def cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_by_thread_name(pid):
    """CPU seconds of the process's living threads, summed by thread name."""
    seconds = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            stat = open("/proc/%d/task/%s/stat" % (pid, task)).read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        seconds[name] = seconds.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return seconds


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else 0.0


class Page:
    """One browser tab's WebSocket: it polls a frame after each answer, as qoclient.js does."""

    def __init__(self, port, number):
        self.port = port
        self.id, self.token = new_session(port, number)
        self.ws = None
        self.latencies = []
        self.plotter = False
        self.frame_s = FRAME_S

    async def open(self):
        self.ws = await websockets.connect("ws://127.0.0.1:%d/ws" % self.port, subprotocols=["qo-ui-protocol"],
                                           max_size=None)
        await self.ws.recv()

    async def send(self, data=""):
        started = time.perf_counter()
        await self.ws.send("qoSessionId: %s\nqoSessionToken: %s\ndata: %s" % (self.id, self.token, data))
        answer = await self.ws.recv()
        while not isinstance(answer, str):  # binary frames follow their text answer
            answer = await self.ws.recv()
        return answer, time.perf_counter() - started

    async def poll_until(self, end, measure=False):
        while time.monotonic() < end:
            answer, seconds = await self.send()
            if measure:
                self.latencies.append(seconds)
            await asyncio.sleep(self.frame_s)

    async def show_plotter(self, deadline):
        """Clicks the Plotter's tab button once an answer holds it."""
        while time.monotonic() < deadline:
            answer, _ = await self.send()
            button = PLOTTER_BUTTON.search(html.unescape(answer))
            if button:
                await self.send(DEMOD_AT_1KHZ + ";?action=command&id=%s&format=tabselect&data=%s" %
                                (button.group(2), button.group(1)))
                self.plotter = True
                return
            await asyncio.sleep(FRAME_S)


async def open_device_pages(port, first, count):
    pages = [Page(port, first + n) for n in range(count)]
    for page in pages:
        await page.open()
        await page.send(START_DEVICE)
    return pages


async def command_round_trips(page, rate, seconds):
    """Sends the small command at `rate` per second (at once after a late answer)."""
    latencies = []
    next_send = time.monotonic()
    end = next_send + seconds
    count = 0
    while time.monotonic() < end:
        _, elapsed = await page.send(SMALL_COMMAND % (count % 2))
        latencies.append(elapsed)
        count += 1
        next_send += 1.0 / rate
        await asyncio.sleep(max(0.0, next_send - time.monotonic()))
    return latencies


async def measured(pid, work, seconds):
    """Runs the coroutine factory for `seconds`; returns its result and the server's CPU seconds."""
    before, started = cpu_seconds(pid), time.monotonic()
    result = await work(time.monotonic() + seconds)
    return result, cpu_seconds(pid) - before, time.monotonic() - started


async def pages_round(servers, args):
    pid = servers.web.pid
    dialog = Page(servers.port, 200)
    await dialog.open()
    idle = await open_device_pages(servers.port, 0, args.pages)
    end = time.monotonic() + SETTLE_S
    await asyncio.gather(*(page.poll_until(end) for page in idle))

    async def idle_for(end):
        await asyncio.gather(*(page.poll_until(end) for page in idle))

    async def idle_cores_at(frame_s):
        for page in idle:
            page.frame_s = frame_s
        await idle_for(time.monotonic() + 2)
        threads_before = cpu_by_thread_name(pid)
        _, cpu, elapsed = await measured(pid, idle_for, args.seconds)
        threads_after = cpu_by_thread_name(pid)
        shares = sorted(((threads_after[name] - threads_before.get(name, 0.0)) / elapsed, name)
                        for name in threads_after)
        print("1. %d idle device pages (polled %d times a second, a frame after each answer, no command): "
              "%.3f cores; by thread: %s"
              % (args.pages, round(1 / frame_s), cpu / elapsed,
                 ", ".join("%s %.3f" % (name, share) for share, name in reversed(shares) if share >= 0.005)),
              flush=True)
        return cpu / elapsed
    await idle_cores_at(DEFAULT_FRAME_S)
    # The pages go on at 60 a second for the commands' round trips, with the idle share of that rate.
    idle_cores = await idle_cores_at(FRAME_S)

    commander = idle[0]
    for label, page in (("in the session dialog", dialog), ("on a device page", commander)):
        async def commands_for(end, page=page):
            others = [p for p in idle if p is not page]
            polls = asyncio.gather(*(p.poll_until(end) for p in others))
            latencies = await command_round_trips(page, args.rate, end - time.monotonic())
            await polls
            return latencies
        latencies, cpu, elapsed = await measured(pid, commands_for, args.seconds)
        # The other idle pages go on meanwhile: their share is taken off.
        own = max(0.0, cpu - idle_cores * elapsed * (args.pages - (page is commander)) / args.pages)
        print("2. small command %s, paced at %d/s: %.0f round trips/s, p50 %.3f ms, p99 %.3f ms; server CPU "
              "%.0f us per round trip above the idle pages" %
              (label, args.rate, len(latencies) / elapsed, 1000 * percentile(latencies, 0.5),
               1000 * percentile(latencies, 0.99), 1e6 * own / max(1, len(latencies))), flush=True)
    for page in idle + [dialog]:
        await page.ws.close()


async def plotters_round(servers, args):
    pid = servers.web.pid
    pages = await open_device_pages(servers.port, 0, args.plotters)
    deadline = time.monotonic() + 20
    await asyncio.gather(*(page.show_plotter(deadline) for page in pages))
    end = time.monotonic() + SETTLE_S
    await asyncio.gather(*(page.poll_until(end) for page in pages))

    async def stream_for(end):
        await asyncio.gather(*(page.poll_until(end, measure=True) for page in pages))
    _, cpu, elapsed = await measured(pid, stream_for, args.seconds)
    latencies = [seconds for page in pages for seconds in page.latencies]
    print("3. %d device pages with a live Plotter (%d shown), polled a frame after each answer: %.2f cores, "
          "%.1f ms server CPU per page per second; answers p50 %.1f ms, p99 %.1f ms" %
          (len(pages), sum(page.plotter for page in pages), cpu / elapsed, 1000 * cpu / elapsed / len(pages),
           1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.99)), flush=True)
    for page in pages:
        await page.ws.close()


def cpu_per_request(pid, port, name, seconds):
    """wrk over 4 kept connections; the server process's CPU over the requests it answered."""
    before = cpu_seconds(pid)
    output = subprocess.run(["wrk", "-t1", "-c4", "-d%ds" % seconds, "http://127.0.0.1:%d/%s" % (port, name)],
                            capture_output=True, text=True, check=True).stdout
    requests = int(re.search(r"(\d+) requests in", output).group(1))
    return 1e6 * (cpu_seconds(pid) - before) / max(1, requests), requests / seconds


def file_round(servers, args, cpus):
    work = tempfile.mkdtemp(prefix="kelvor-bench-nginx-")
    try:
        os.chmod(work, 0o755)  # nginx's worker runs as an unprivileged user
        name = "bench-2MiB.bin"
        # The web server serves its resource folder, so the file goes there for the run only.
        target = os.path.join(servers.resources, name)
        with open(target, "wb") as out:
            out.write(os.urandom(2 * 1024 * 1024))
        root = os.path.join(work, "root")
        os.makedirs(root)
        shutil.copy(target, root)
        for path in (work, root):
            os.chmod(path, 0o755)
        os.chmod(os.path.join(root, name), 0o644)
        nginx, nginx_port = start_nginx(root, work, cpus)
        try:
            # nginx-light's worker is a child of its master.
            worker = int(subprocess.run(["pgrep", "-P", str(nginx.pid)], capture_output=True,
                                        text=True).stdout.split()[0])
            ours, our_rate = cpu_per_request(servers.web.pid, servers.port, name, args.seconds)
            theirs, their_rate = cpu_per_request(worker, nginx_port, name, args.seconds)
            print("4. a 2 MiB static file over kept connections: qoWebServer %.0f us CPU per request (%.0f/s), "
                  "nginx %.0f us (%.0f/s): %.2f times nginx's" %
                  (ours, our_rate, theirs, their_rate, ours / max(1e-9, theirs)), flush=True)
        finally:
            nginx.terminate()
            nginx.wait(10)
    finally:
        os.remove(os.path.join(servers.resources, "bench-2MiB.bin"))
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--server-cpus", default="4,5", help="CPUs the web server and nginx are pinned to")
    parser.add_argument("--pages", type=int, default=20)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--plotters", type=int, default=64)
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    cpus = {int(cpu) for cpu in args.server_cpus.split(",") if cpu}
    for round_of in (pages_round, plotters_round):
        if round_of is plotters_round and args.plotters == 0:
            continue
        servers = Servers(args.build, cpus)
        try:
            asyncio.run(round_of(servers, args))
        finally:
            servers.stop()
    servers = Servers(args.build, cpus, own_resources=True)
    try:
        file_round(servers, args, cpus)
    finally:
        servers.stop()


if __name__ == "__main__":
    main()
