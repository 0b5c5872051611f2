#!/usr/bin/python3
"""Throughput of the web server's HTTP and WebSocket paths, side by side with nginx.

Static files (1 KiB and 2 MiB) are fetched with wrk, one request per connection ("Connection: close") and
then over kept connections, from qoWebServer and from nginx (one worker) serving the same folder on
127.0.0.1. Then 20 WebSocket clients send messages to their own sessions and wait for each answer (round
trips per second, and the server's CPU time per round trip, which a busy machine disturbs less than the
rate): empty polls, which the server holds up to its poll hold when nothing is new, and polls carrying a
small page command. One Python process can be the limit of the rate; --ws-processes spreads the clients
over several.

Run it on a Release build, with nothing else busy on the machine:
    cmake -S . -B build/httpcore-release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build/httpcore-release qoWebServer
    /usr/bin/python3 bench/http/http_bench.py --binary build/httpcore-release/bin/qoWebServer
    /usr/bin/python3 bench/http/http_bench.py --binary ... --websocket-only --ws-processes 4
    taskset -c 2-7 /usr/bin/python3 bench/http/http_bench.py --binary ... --server-cpus 0,1
Not a test: nothing here fails on a slow machine.
"""

import argparse
import asyncio
import http.client
import multiprocessing
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

FILES = {"small.txt": 1024, "large.bin": 2 * 1024 * 1024}
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("server ended with %s before listening" % process.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def make_files(folder):
    # The server's own resources, so that "/" can build the start page of a session.
    shutil.copytree(RESOURCES, folder)
    for name, size in FILES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(os.urandom(size))


def pinned_to(cpus):
    """A start hook that keeps a server on the given CPUs (all when none are given), so that both servers
    get the same share of a machine on which the clients run too."""
    return (lambda: os.sched_setaffinity(0, cpus)) if cpus else None


def start_web_server(binary, root, work, cpus=None):
    port = free_port()
    folders = {name: os.path.join(work, "web-" + name) for name in ("data", "setting", "log")}
    for path in folders.values():
        os.makedirs(path)
    process = subprocess.Popen(
        [binary, "--port", str(port), "--ip", "127.0.0.1", "--resource-path", root,
         "--data-path", folders["data"], "--setting-path", folders["setting"], "--log-path", folders["log"],
         "--wait-on-exit", "0", "--discovery", "0"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=pinned_to(cpus))
    wait_for_port(port, process)
    return process, port


def start_nginx(root, work, cpus=None):
    port = free_port()
    prefix = os.path.join(work, "nginx")
    os.makedirs(os.path.join(prefix, "logs"))
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as out:
        out.write("""
worker_processes 1;
daemon off;
error_log %(prefix)s/logs/error.log;
pid %(prefix)s/nginx.pid;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 65;
    keepalive_requests 1000000;
    sendfile on;
    types { text/plain txt; application/octet-stream bin; }
    client_body_temp_path %(prefix)s/body;
    proxy_temp_path %(prefix)s/proxy;
    fastcgi_temp_path %(prefix)s/fastcgi;
    uwsgi_temp_path %(prefix)s/uwsgi;
    scgi_temp_path %(prefix)s/scgi;
    server {
        listen 127.0.0.1:%(port)d;
        root %(root)s;
        add_header Cache-Control "max-age=20000, must-revalidate";
    }
}
""" % {"prefix": prefix, "port": port, "root": root})
    process = subprocess.Popen(["nginx", "-p", prefix, "-c", config],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=pinned_to(cpus))
    wait_for_port(port, process)
    return process, port


def to_ms(text):
    value, unit = float(re.match(r"([\d.]+)", text).group(1)), re.sub(r"[\d.]", "", text)
    return value * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def run_wrk(port, name, seconds, connections, threads, keep_alive):
    close = [] if keep_alive else ["-H", "Connection: close"]
    output = subprocess.run(
        ["wrk", "-t%d" % threads, "-c%d" % connections, "-d%ds" % seconds, "--latency"] + close +
        ["http://127.0.0.1:%d/%s" % (port, name)],
        capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    average = to_ms(re.search(r"Latency\s+(\S+)", output).group(1))
    p50 = to_ms(re.search(r"\s50%\s+(\S+)", output).group(1))
    p99 = to_ms(re.search(r"\s99%\s+(\S+)", output).group(1))
    errors = re.search(r"Socket errors: (.*)", output)
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    return {"rate": rate, "avg": average, "p50": p50, "p99": p99,
            "errors": (errors.group(1) if errors else "") + (" non-2xx %s" % non_2xx.group(1) if non_2xx else "")}


def check_same_file(port, name, expected):
    with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (port, name), timeout=10) as answer:
        if answer.read() != expected:
            raise RuntimeError("port %d serves %s wrongly" % (port, name))


def new_session(port, number):
    """A session from a loopback address of its own: the server allows only 16 sessions per client."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10,
                                            source_address=("127.0.0.%d" % (2 + number), 0))
    connection.request("GET", "/")
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.headers["qoSessionId"], answer.headers["qoSessionToken"]


# The clients connect and take their first answers within this time; the rates count from its end.
WEBSOCKET_WARM_UP_S = 3.0

# A command that changes a value of the page's own and is answered at once.
SMALL_COMMAND = "?action=set&path=/local/targetframerate&id=mainframe&format=double&data=10"


async def websocket_clients(port, sessions, start, deadline, data):
    """Each client upgrades to a WebSocket, takes its first answer (the page's whole state, which a page load
    asks for once) before `start`, and from then on sends its poll message again as soon as the answer to
    the previous one has arrived. Returns the round trip count and the latencies of the steady part."""
    latencies = []

    async def client(session_id, token):
        async with websockets.connect("ws://127.0.0.1:%d/ws" % port, subprotocols=["qo-ui-protocol"],
                                      max_size=None) as ws:
            first = await ws.recv()
            assert first == "<qo></qo>", first
            message = "qoSessionId: %s\nqoSessionToken: %s\ndata: %s" % (session_id, token, data)

            async def round_trip():
                await ws.send(message)
                answer = await ws.recv()
                while not isinstance(answer, str):  # binary frames follow their text answer
                    answer = await ws.recv()

            await round_trip()
            await asyncio.sleep(max(0.0, start - time.monotonic()))
            count = 0
            while time.monotonic() < deadline:
                sent = time.perf_counter()
                await round_trip()
                latencies.append(time.perf_counter() - sent)
                count += 1
            return count

    counts = await asyncio.gather(*(client(*session) for session in sessions))
    return sum(counts), latencies


def websocket_process(port, sessions, start, deadline, data, results):
    results.put(asyncio.run(websocket_clients(port, sessions, start, deadline, data)))


def cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def websocket_round_trips(server, port, sessions, processes, seconds, data):
    """The clients are spread over several processes, so that Python's own cost per message does not
    decide the rate; the server's CPU time per round trip is told beside the rate. The client processes are
    started fresh, not forked: a fork would inherit the malloc threshold that this process's 2 MiB file
    check raised, which makes a client's small allocations cheaper than a user's client finds them."""
    fresh = multiprocessing.get_context("spawn")
    results = fresh.Queue()
    started = time.monotonic() + WEBSOCKET_WARM_UP_S
    deadline = started + seconds
    workers = [fresh.Process(target=websocket_process,
                                       args=(port, sessions[n::processes], started, deadline, data, results))
               for n in range(processes)]
    for worker in workers:
        worker.start()
    time.sleep(max(0.0, started - time.monotonic()))
    cpu_before = cpu_seconds(server.pid)
    total, latencies = 0, []
    for _ in workers:
        count, own = results.get()
        total += count
        latencies += own
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(server.pid) - cpu_before
    for worker in workers:
        worker.join()
    latencies.sort()
    return {"rate": total / elapsed, "avg": 1000 * sum(latencies) / len(latencies),
            "p50": 1000 * latencies[len(latencies) // 2], "p99": 1000 * latencies[int(len(latencies) * 0.99)],
            "cpu_us": 1e6 * cpu / total, "cores": cpu / elapsed}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default="build/httpcore-release/bin/qoWebServer")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=20)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--ws-clients", type=int, default=20)
    parser.add_argument("--ws-processes", type=int, default=1,
                        help="client processes the WebSocket clients are spread over")
    parser.add_argument("--websocket-only", action="store_true", help="skip the file rates beside nginx")
    parser.add_argument("--server-cpus", default="",
                        help="CPUs both servers are pinned to, such as 0,1 (clients then best on others)")
    args = parser.parse_args()
    if not shutil.which("wrk") or not shutil.which("nginx"):
        sys.exit("needs wrk and nginx (nginx-light)")

    work = tempfile.mkdtemp(prefix="kelvor-bench-")
    os.chmod(work, 0o755)  # nginx's worker runs as an unprivileged user
    root = os.path.join(work, "root")
    make_files(root)
    for dirpath, _, filenames in os.walk(work):
        os.chmod(dirpath, 0o755)
        for filename in filenames:
            os.chmod(os.path.join(dirpath, filename), 0o644)

    servers = []
    try:
        cpus = {int(cpu) for cpu in args.server_cpus.split(",") if cpu}
        web, web_port = start_web_server(os.path.abspath(args.binary), root, work, cpus)
        servers.append(web)
        nginx, nginx_port = start_nginx(root, work, cpus)
        servers.append(nginx)
        for name in FILES:
            expected = open(os.path.join(root, name), "rb").read()
            check_same_file(web_port, name, expected)
            check_same_file(nginx_port, name, expected)

        if not args.websocket_only:
            for keep_alive in (False, True):
                print("wrk: %d s, %d connections, %d threads, %s" %
                      (args.seconds, args.connections, args.threads,
                       "kept connections" if keep_alive else "one request per connection"))
                print("%-10s %-12s %12s %10s %10s %10s  %s" % ("file", "server", "requests/s", "avg ms", "p50 ms",
                                                            "p99 ms", "errors"))
                for name in FILES:
                    results = {}
                    for label, port in (("qoWebServer", web_port), ("nginx", nginx_port)):
                        results[label] = run_wrk(port, name, args.seconds, args.connections, args.threads,
                                                 keep_alive)
                        r = results[label]
                        print("%-10s %-12s %12.0f %10.2f %10.2f %10.2f  %s" % (name, label, r["rate"], r["avg"],
                                                                              r["p50"], r["p99"], r["errors"]))
                    print("%-10s qoWebServer reaches %.0f%% of nginx's rate" %
                          (name, 100.0 * results["qoWebServer"]["rate"] / results["nginx"]["rate"]))

        sessions = [new_session(web_port, number) for number in range(args.ws_clients)]
        for label, data in (("empty poll", ""), ("small command", SMALL_COMMAND)):
            ws = websocket_round_trips(web, web_port, sessions, args.ws_processes, args.seconds, data)
            print("WebSocket %s: %d clients in %d processes, %.0f round trips/s, avg %.2f ms, p50 %.2f ms, "
                  "p99 %.2f ms; server CPU %.1f us per round trip (%.2f cores)" %
                  (label, args.ws_clients, args.ws_processes, ws["rate"], ws["avg"], ws["p50"], ws["p99"],
                   ws["cpu_us"], ws["cores"]))
    finally:
        for process in servers:
            stop(process)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
