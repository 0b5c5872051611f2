"""Start and stop the real programs for whole-program tests.

Every server gets a free port on 127.0.0.1 and temporary data, setting and log folders; it is always
stopped (SIGTERM, then SIGKILL) when the test ends. A server that printed a sanitizer report fails its test,
and so does one of the shared test cases' servers that ended before the test stopped it.
"""

import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BINARY_DIR = os.environ.get("KELVOR_BINARY_DIR", "")
SOURCE_DIR = os.environ.get("KELVOR_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
RESOURCE_DIR = os.path.join(SOURCE_DIR, "resources")
# The build's factor on time limits (cmake/Toolchain.cmake): a ThreadSanitizer build runs slower, and its
# server's own limits on the data server's replies grow by the same factor.
TIME_SCALE = float(os.environ.get("KELVOR_TIME_SCALE", "1"))


def scaled(seconds):
    return seconds * TIME_SCALE


def web_server_binary():
    return os.path.join(BINARY_DIR, "bin", "qoWebServer")


def data_server_binary():
    return os.path.join(BINARY_DIR, "DataServer", "qoDataServer")


def free_port():
    """A TCP port on 127.0.0.1 that nobody listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _listening_inodes(port):
    """The inodes of the sockets that listen on the port, from the kernel's tables."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as stream:
                lines = stream.read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                inodes.add(fields[9])
    return inodes


def listens_on(process, port):
    """Whether the process itself holds a socket that listens on the port."""
    inodes = _listening_inodes(port)
    descriptors = "/proc/%d/fd" % process.pid
    if not inodes or not os.path.isdir(descriptors):
        return False
    for fd in os.listdir(descriptors):
        try:
            link = os.readlink(os.path.join(descriptors, fd))
        except OSError:
            continue
        if link.startswith("socket:[") and link[len("socket:["):-1] in inodes:
            return True
    return False


def wait_for_port(port, process, timeout=20.0):
    """Waits until the process listens on the port; fails early when it ends. A connection alone could reach
    another program that took the port meanwhile (a server of another test, given the same free port)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("process ended with %s before it listened on port %d" % (process.returncode, port))
        if listens_on(process, port):
            return
        time.sleep(0.05)
    raise RuntimeError("the process does not listen on port %d after %.0f s" % (port, timeout))


# A free port can be taken by another program between the probe and the server's start; the server then
# ends saying so and starts again on another.
PORT_ATTEMPTS = 3


def port_was_taken(process, output):
    """Whether the process ended because its listening port was in use (not its discovery port)."""
    return process.poll() is not None and any(
        b"Address already in use" in line and b"discovery" not in line for line in output.splitlines())


def stop_process(process, timeout=10.0):
    """SIGTERM, then SIGKILL when it does not end in time (scaled). Returns (exit code, stdout, stderr)."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        out, err = process.communicate(timeout=scaled(timeout))
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
    return process.returncode, out, err


# ThreadSanitizer's ERROR is a signal that ended the program (SEGV), its WARNING a race.
SANITIZER_REPORTS = (b"WARNING: ThreadSanitizer", b"ERROR: ThreadSanitizer", b"ERROR: AddressSanitizer",
                     b"ERROR: LeakSanitizer", b"runtime error:")


def sanitizer_report(output):
    """The lines around the first sanitizer report in a program's output, or None."""
    starts = [output.find(marker) for marker in SANITIZER_REPORTS if marker in output]
    if not starts:
        return None
    start = output.rfind(b"\n", 0, min(starts)) + 1
    # A report of two stacks and the threads' origins runs to some 10 kB; its summary line ends it.
    summary = output.find(b"SUMMARY:", start)
    end = len(output) if summary < 0 else output.find(b"\n", summary) + 1 or len(output)
    return output[start:min(end, start + 30000)].decode("utf-8", "replace")


def check_no_sanitizer_report(name, output):
    report = sanitizer_report(output)
    if report is not None:
        raise AssertionError("%s printed a sanitizer report:\n%s" % (name, report))


def read_file(path):
    with open(path, "rb") as stream:
        return stream.read()


def ended_text(name, process, output):
    """What a failure says of a server that ended before the test stopped it: how it ended, the sanitizer's
    report if it printed one, else the end of its output."""
    code = process.returncode
    how = "by signal %d" % -code if code < 0 else "with %d" % code
    shown = sanitizer_report(output) or output[-4000:].decode("utf-8", "replace")
    return "%s ended %s on its own; its output ends:\n%s" % (name, how, shown)


def fail_for_servers_that_ended(servers, cleanup):
    """Runs the cleanup, then fails when one of the servers had ended on its own before it."""
    ended = [text for text in (server.ended_on_its_own() for server in servers) if text]
    cleanup()
    if ended:
        raise AssertionError("\n".join(ended))


class DataServer:
    """A running simulated data server (qoDataServer) on a port; its output is kept in a temporary file.

    Without a port it takes a free one, and another when that was taken before it started (`port` tells
    which). `prefix` runs it through another program (a network namespace); the caller then waits for the
    port itself, which may not be reachable from here."""

    def __init__(self, port=None, extra_args=(), prefix=()):
        for attempt in range(1, PORT_ATTEMPTS + 1):
            self.port = free_port() if port is None else port
            self.args = (list(prefix) + [data_server_binary(), "--exit-with-stdin", "--port", str(self.port)] +
                         list(extra_args))
            self._output = tempfile.NamedTemporaryFile(prefix="kelvor-e2e-sim-")
            # Standard input is a pipe only this process holds: the simulator ends with it, however it ends.
            self.process = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=self._output,
                                            stderr=subprocess.STDOUT)
            if prefix:
                return
            try:
                wait_for_port(self.port, self.process)
                return
            except Exception:
                taken = port_was_taken(self.process, read_file(self._output.name))
                self.stop()
                if port is not None or not taken or attempt == PORT_ATTEMPTS:
                    raise

    def poll(self):
        return self.process.poll()

    def ended_on_its_own(self):
        """The failure's text when the simulator ended before anybody stopped it, else None."""
        if self._output.closed or self.process.poll() is None:
            return None
        return ended_text("qoDataServer", self.process, read_file(self._output.name))

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.stop()

    def stop(self):
        """Stops the simulator; fails the test when it printed a sanitizer report."""
        if self._output.closed:
            return
        stop_process(self.process)
        output = read_file(self._output.name)
        self._output.close()
        check_no_sanitizer_report("qoDataServer", output)


class WebServer:
    """A running qoWebServer. Use as a context manager, or call start() and stop().

    `folder` holds data/, setting/ and log/; `port` is the listening port.
    """

    def __init__(self, extra_args=(), resource_path=RESOURCE_DIR, prefix=()):
        self.port = free_port()
        self._tmp = tempfile.TemporaryDirectory(prefix="kelvor-e2e-")
        self.folder = self._tmp.name
        self.data_path = os.path.join(self.folder, "data")
        self.setting_path = os.path.join(self.folder, "setting")
        self.log_path = os.path.join(self.folder, "log")
        for path in (self.data_path, self.setting_path, self.log_path):
            os.makedirs(path)
        # `prefix` runs it through another program (taskset), which becomes the server: the same process.
        self.args = list(prefix) + [web_server_binary(), "--port", str(self.port),
                     "--data-path", self.data_path, "--setting-path", self.setting_path,
                     "--log-path", self.log_path, "--wait-on-exit", "0", "--discovery", "0"]
        if resource_path is not None:
            self.args += ["--resource-path", resource_path]
        self.args += list(extra_args)
        self.process = None
        self.exit_code = None
        self.stdout = b""
        self.stderr = b""

    def start(self):
        for attempt in range(1, PORT_ATTEMPTS + 1):
            # Output goes to files: a pipe nobody reads while the server runs would stall it once full.
            with open(self._output_path("stdout"), "wb") as out, open(self._output_path("stderr"), "wb") as err:
                self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                wait_for_port(self.port, self.process)
                return self
            except Exception:
                output = read_file(self._output_path("stdout")) + read_file(self._output_path("stderr"))
                if not port_was_taken(self.process, output) or attempt == PORT_ATTEMPTS:
                    self.stop()
                    raise
                self.port = free_port()
                self.args[self.args.index("--port") + 1] = str(self.port)

    def stop(self):
        """Stops the server; fails the test when it printed a sanitizer report."""
        if self.process is not None and self.exit_code is None:
            self.exit_code, out, err = stop_process(self.process)
            self.stdout = out if out is not None else read_file(self._output_path("stdout"))
            self.stderr = err if err is not None else read_file(self._output_path("stderr"))
            check_no_sanitizer_report("qoWebServer", self.stderr)
        return self.exit_code

    def ended_on_its_own(self):
        """The failure's text when the server ended before anybody stopped it, else None."""
        if self.process is None or self.exit_code is not None or self.process.poll() is None:
            return None
        output = read_file(self._output_path("stdout")) + read_file(self._output_path("stderr"))
        return ended_text("qoWebServer", self.process, output)

    def log_so_far(self):
        """What the running server has written to its standard error until now."""
        return read_file(self._output_path("stderr"))

    def cleanup(self):
        try:
            self.stop()
        finally:
            self._tmp.cleanup()

    def _output_path(self, name):
        return os.path.join(self.folder, name + ".txt")

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)


class ServerTestCase(unittest.TestCase):
    """Runs one web server for all tests of the class."""

    @classmethod
    def setUpClass(cls):
        cls.server = WebServer().start()

    @classmethod
    def tearDownClass(cls):
        fail_for_servers_that_ended([cls.server], cls.server.cleanup)


class SessionServerTestCase(unittest.TestCase):
    """Runs a simulated data server and a web server that uses it for each test; the web server through
    `web_server_prefix`, when a test case gives one."""

    web_server_prefix = ()

    def setUp(self):
        self.simulator = DataServer()
        self.sim_port = self.simulator.port
        self.server = WebServer(["--server-port", str(self.sim_port)], prefix=self.web_server_prefix).start()

    def tearDown(self):
        fail_for_servers_that_ended([self.server, self.simulator], self.stop_servers)

    def stop_servers(self):
        try:
            self.server.cleanup()
        finally:
            self.simulator.stop()


class HttpReply:
    """One raw HTTP reply: the status line, headers in order (name, value) and the body bytes."""

    def __init__(self, raw):
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        self.status = int(self.status_line.split(" ")[1]) if len(lines[0].split(" ")) > 1 else 0
        headers = [tuple(line.split(": ", 1)) for line in lines[1:] if line]
        # Whether the connection stays open is the connection's matter, not the route's: kept apart.
        self.kept_alive = ("Connection", "keep-alive") in headers
        self.headers = [header for header in headers if header != ("Connection", "keep-alive")]

    def header(self, name):
        """The first value of a header (name compared ignoring case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key for key, _ in self.headers]

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")


def curl(server, path, *args, timeout=20):
    """Requests a path with curl and returns the raw reply as HttpReply. Extra args go to curl."""
    command = ["curl", "-sS", "-i", "--max-time", str(timeout), "--path-as-is"] + list(args) + [server.url(path)]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout + 5)
    if result.returncode != 0:
        raise RuntimeError("curl failed (%d): %s" % (result.returncode, result.stderr.decode()))
    return HttpReply(result.stdout)


def raw_request(server, data, timeout=10):
    """Sends bytes as they are and returns everything the server sends before it closes. Nothing more is
    sent, so a connection the server would keep open closes after its replies."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=timeout) as connection:
        connection.sendall(data)
        connection.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)
