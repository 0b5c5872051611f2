#!/usr/bin/python3
"""What a sweep costs the server per point, against a simulator and a web server of its own (free ports,
never a running server's). One device page shows the Sweeper and polls over WebSocket as a browser does (the
next poll a frame after each answer) while the sweep runs; the web server is pinned to --server-cpus and its
CPU is read from /proc. Each figure says what it measures:
  1. the idle page: server CPU per second of the page showing the Sweeper with no sweep running;
  2. sweeps of 100, 1000 and 10000 points, each on a cleared history: server CPU per point from Run until
     the page shows the sweep done, gross and above the idle page's share over the same time;
  3. 100-point sweeps with the 10000-point sweep still in the history: the same per-point figures.
A figure of a short sweep sums as many sweeps as make --least-points points, so that the CPU clock's ticks
(10 ms) stay small against it.
Run it on a Release build, pinned, with the client on other cores:
    taskset -c 12-14 /usr/bin/python3 bench/session/sweep_cost_bench.py build/release --server-cpus 5,6
Not a test: nothing here fails on a slow machine.
"""

import argparse
import asyncio
import html
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bench_servers import Servers  # noqa: E402
from page_cost_bench import FRAME_S, START_DEVICE, Page, cpu_seconds  # noqa: E402

SWEEPER_BUTTON = re.compile(r'<li id="([^"]+)" class="tabbtn tabselect[^"]*" data-eventhandler="([^"]+)">'
                            r'<label [^>]*>Sweeper</label>')
MODULE_PATH = re.compile(r'(/module/[^/"]+)/sweep/samplecount')
SINGLE_PATH = re.compile(r'/local/(\w+)sweep/single')
SWEEP_TIMEOUT_S = 600
FAST_DEMOD = ("?action=set&path=/dev1001/demods/0/timeconstant&id=mainframe&format=double&data=0.0001;"
              "?action=set&path=/dev1001/demods/0/rate&id=mainframe&format=double&data=13400")


class SweepPage(Page):
    """The page with its Sweeper shown; knows the module's and the Run button's paths."""

    async def show_sweeper(self, deadline):
        answers = ""
        while time.monotonic() < deadline:
            answer, _ = await self.send()
            answers += html.unescape(answer)
            button = SWEEPER_BUTTON.search(answers)
            if button:
                answer, _ = await self.send("?action=command&id=%s&format=tabselect&data=%s" %
                                            (button.group(2), button.group(1)))
                answers += html.unescape(answer)
                break
            await asyncio.sleep(FRAME_S)
        while time.monotonic() < deadline:
            module, single = MODULE_PATH.search(answers), SINGLE_PATH.search(answers)
            if module and single:
                self.module, self.single = module.group(1), "/local/%ssweep/single" % single.group(1)
                self.progress = re.compile(r'<data childid="%ssweepprogress" type="string">([0-9.]+)</data>' %
                                           re.escape(single.group(1)))
                return
            answer, _ = await self.send()
            answers += html.unescape(answer)
            await asyncio.sleep(FRAME_S)
        raise RuntimeError("the page shows no Sweeper")

    async def set_module(self, name, value):
        await self.send("?action=set&path=%s/sweep/%s&id=mainframe&format=int&data=%d" % (self.module, name, value))

    async def sweep(self, points):
        """Runs one sweep; polls until the page shows its progress below 100 % and then at 100 %. Returns the
        seconds it took."""
        await self.set_module("samplecount", points)
        await self.send()
        started = time.monotonic()
        answer, _ = await self.send("?action=set&path=%s&id=mainframe&format=bool&data=1" % self.single)
        running = False
        while time.monotonic() < started + SWEEP_TIMEOUT_S:
            for value in self.progress.findall(answer):
                if float(value) < 100:
                    running = True
                elif running:
                    return time.monotonic() - started
            await asyncio.sleep(FRAME_S)
            answer, _ = await self.send()
        raise RuntimeError("the sweep of %d points did not end" % points)


async def run(servers, args):
    pid = servers.web.pid
    page = SweepPage(servers.port, 0)
    await page.open()
    await page.send(START_DEVICE)
    await page.show_sweeper(time.monotonic() + 30)
    # The demodulator's own short filter at every point: the automatic bandwidth narrows with the points'
    # spacing, and a sweep of 10000 points would wait an hour for its settling.
    await page.send(FAST_DEMOD)
    await page.set_module("bandwidthcontrol", 0)
    await page.poll_until(time.monotonic() + 3)

    before, started = cpu_seconds(pid), time.monotonic()
    await page.poll_until(started + args.idle_seconds)
    idle = (cpu_seconds(pid) - before) / (time.monotonic() - started)
    print("1. the idle page showing the Sweeper: %.1f ms server CPU per second" % (1000 * idle), flush=True)

    async def measured_sweeps(label, points, clear):
        runs = max(1, args.least_points // points)
        cpu = seconds = 0.0
        for _ in range(runs):
            if clear:
                await page.set_module("clearhistory", 1)
                await page.poll_until(time.monotonic() + 1)
            before = cpu_seconds(pid)
            seconds += await page.sweep(points)
            cpu += cpu_seconds(pid) - before
        total = runs * points
        print("%s %d x %d points in %.1f s: %.0f us server CPU per point, %.0f us above the idle page" %
              (label, runs, points, seconds, 1e6 * cpu / total, 1e6 * max(0.0, cpu - idle * seconds) / total),
              flush=True)

    for points in args.points:
        await measured_sweeps("2. sweeps on a cleared history,", points, True)
    await measured_sweeps("3. sweeps after a %d-point sweep," % args.points[-1], args.small, False)
    await page.ws.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--server-cpus", default="5,6", help="CPUs the web server is pinned to")
    parser.add_argument("--points", type=int, nargs="+", default=[100, 1000, 10000])
    parser.add_argument("--small", type=int, default=100, help="points of the sweep after the largest")
    parser.add_argument("--idle-seconds", type=int, default=5)
    parser.add_argument("--least-points", type=int, default=1000, help="points a figure of short sweeps sums")
    args = parser.parse_args()
    servers = Servers(args.build, {int(cpu) for cpu in args.server_cpus.split(",") if cpu})
    try:
        asyncio.run(run(servers, args))
    finally:
        servers.stop()


if __name__ == "__main__":
    main()
