"""The simulated data server and a web server of one build, for the bench scripts that measure the running
program; data, settings and logs go to `<folder>/data`, `<folder>/setting` and `<folder>/log`, all removed at
stop."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port):
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def exchange(port, source, request):
    """Sends the request from the source address and reads until the server closes."""
    with socket.create_connection(("127.0.0.1", port), 10, source_address=(source, 0)) as connection:
        connection.sendall(request)
        reply = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return reply
            reply += data


def status_kb(pid, key="VmRSS"):
    """A kB figure of /proc/PID/status (VmRSS, VmHWM, ...)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Servers:
    """Both programs end with stop(), or with this process (the simulator through its stdin)."""

    def __init__(self, build, cpus=None, own_resources=False):
        """The web server runs on `cpus` (all when None); with `own_resources` it serves a copy of the
        resources in the bench's folder, to which a bench may add files."""
        self.folder = tempfile.mkdtemp(prefix="kelvor-bench-")
        self.resources = os.path.join(SOURCE, "resources")
        if own_resources:
            self.resources = os.path.join(self.folder, "resources")
            shutil.copytree(os.path.join(SOURCE, "resources"), self.resources)
        self.data, setting, log = (os.path.join(self.folder, name) for name in ("data", "setting", "log"))
        for path in (self.data, setting, log):
            os.makedirs(path)
        self.sim_port = free_port()
        self.sim = subprocess.Popen([os.path.join(build, "DataServer", "qoDataServer"), "--exit-with-stdin",
                                     "--port", str(self.sim_port), "--discovery-port", "0"],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.sim_port)
        self.port = free_port()
        self.web = subprocess.Popen([os.path.join(build, "bin", "qoWebServer"), "--port", str(self.port),
                                     "--server-port", str(self.sim_port), "--discovery", "0",
                                     "--wait-on-exit", "0", "-r", self.resources,
                                     "--data-path", self.data, "--setting-path", setting, "--log-path", log],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        wait_for_port(self.port)

    def stop(self):
        for process in (self.web, self.sim):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
