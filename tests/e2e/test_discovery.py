"""Discovery of the real qoWebServer: its requests on loopback, answered by the simulated data server,
and the multicast path. Both run inside network namespaces that the tests make for themselves, so that no
request leaves this machine: a web server with discovery on asks on every adapter that is up."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest
import uuid

import harness

DISCOVERY_PORT = 8017
# Set for the run of LoopbackInsideNamespace inside the namespace that DiscoveryOnLoopback made.
INSIDE_NAMESPACE = os.environ.get("KELVOR_DISCOVERY_INSIDE_NAMESPACE") == "1"
CYCLE_SECONDS = 2.0
FOUND_ONE = b"Discovery cycle found 1 data server(s)"

REQUEST_PATTERN = re.compile(
    rb'\A\{\n"request": "qo-discovery-request",\n"version": "3",\n"id": "([^"\\\n]*)",\n'
    rb'"devices": \[  \],\n"servers": \[  \]\n\}\Z')
ID_PATTERN = re.compile(r"\A(.+)-([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\Z")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_simulator(arguments, prefix=()):
    port = harness.free_port()
    simulator = harness.DataServer(port, ["--device", "KX2LI@dev1001", "--device", "JXRAWG@dev2002", "--device",
                                          "RQIA@dev3046"] + list(arguments), prefix)
    return port, simulator


def discovering_web_server(prefix=()):
    server = harness.WebServer(["--debug", "2"])
    server.args[server.args.index("--discovery") + 1] = "1"
    server.args = list(prefix) + server.args
    return server


@unittest.skipUnless(INSIDE_NAMESPACE, "runs inside the namespace of DiscoveryOnLoopback")
class LoopbackInsideNamespace(unittest.TestCase):
    """The test stands between the web server and the simulator on 127.0.0.1:8017: it checks each request
    and hands it to the simulator's discovery port, and the answer back."""

    def setUp(self):
        self.relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.relay.bind(("127.0.0.1", DISCOVERY_PORT))
        except OSError as error:
            self.relay.close()
            self.skipTest("port %d is in use here (%s); the web server asks only there" % (DISCOVERY_PORT, error))
        self.relay.settimeout(10)
        self.sim_udp = free_udp_port()
        self.sim_port, self.simulator = start_simulator(["--discovery-port", str(self.sim_udp)])
        self.server = discovering_web_server()

    def tearDown(self):
        self.relay.close()
        self.server.cleanup()
        self.simulator.stop()

    def test_finds_the_simulator_within_one_cycle(self):
        self.server.start()
        request, client = self.relay.recvfrom(65536)
        received_at = time.monotonic()

        match = REQUEST_PATTERN.match(request)
        self.assertIsNotNone(match, request)
        request_id = match.group(1).decode()
        id_match = ID_PATTERN.match(request_id)
        self.assertIsNotNone(id_match, request_id)
        self.assertEqual(id_match.group(1), socket.gethostname())
        self.assertEqual(json.loads(request)["id"], request_id)

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as to_simulator:
            to_simulator.settimeout(5)
            to_simulator.sendto(request, ("127.0.0.1", self.sim_udp))
            answer, _ = to_simulator.recvfrom(65536)
        self.relay.sendto(answer, client)
        parsed = json.loads(answer)
        self.assertEqual(parsed["id"], request_id)
        self.assertEqual([device["serial"] for device in parsed["servers"][0]["devices"]],
                         ["dev1001", "dev2002", "dev3046"])

        # The next request carries a new id.
        second, _ = self.relay.recvfrom(65536)
        self.assertNotEqual(REQUEST_PATTERN.match(second).group(1).decode(), request_id)

        time.sleep(max(0.0, received_at + CYCLE_SECONDS + 0.5 - time.monotonic()))
        self.server.stop()
        self.assertIn(FOUND_ONE, self.server.stdout + self.server.stderr)


def namespace_allowed():
    if INSIDE_NAMESPACE or shutil.which("ip") is None or os.geteuid() != 0:
        return False
    probe = "kelvor-probe-%d" % os.getpid()
    if subprocess.run(["ip", "netns", "add", probe], capture_output=True).returncode != 0:
        return False
    subprocess.run(["ip", "netns", "delete", probe], capture_output=True)
    return True


class NamespaceTest(unittest.TestCase):
    """Makes a network namespace with its loopback adapter up, removed when the test ends."""

    def make_namespace(self):
        self.namespace = "kelvor-disc-" + uuid.uuid4().hex[:8]
        self.run_ip("netns", "add", self.namespace)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", self.namespace], capture_output=True)
        self.run_ip("-n", self.namespace, "link", "set", "lo", "up")
        self.prefix = ["ip", "netns", "exec", self.namespace]

    def run_inside(self, test_name, timeout):
        """Runs the unittest `test_name` inside the namespace and passes when it ran and passed there."""
        self.make_namespace()
        inner = subprocess.run(self.prefix + [sys.executable, "-m", "unittest", "-v", test_name],
                               cwd=os.path.dirname(os.path.abspath(__file__)), capture_output=True, timeout=timeout,
                               env=dict(os.environ, KELVOR_DISCOVERY_INSIDE_NAMESPACE="1"))
        report = inner.stderr.decode(errors="replace")
        self.assertEqual(inner.returncode, 0, report)
        self.assertIn("Ran 1 test", report)
        self.assertNotIn("skipped", report)

    def run_ip(self, *arguments):
        result = subprocess.run(["ip"] + list(arguments), capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest("ip %s failed: %s" % (" ".join(arguments), result.stderr.strip()))


@unittest.skipUnless(namespace_allowed(), "network namespaces are not allowed here: discovery is not run, "
                                          "since the web server would ask on this machine's own networks")
class DiscoveryOnLoopback(NamespaceTest):
    def test_finds_the_simulator_within_one_cycle(self):
        self.run_inside("test_discovery.LoopbackInsideNamespace", timeout=120)


@unittest.skipUnless(namespace_allowed(), "network namespaces are not allowed here: the multicast path is not run")
class DiscoveryByMulticast(NamespaceTest):
    """Inside a namespace of its own with a pair of virtual adapters, the request leaves one of them for the
    group 239.253.1.1, and the simulator's group socket answers it."""

    def setUp(self):
        self.make_namespace()
        for command in (["link", "add", "disc0", "type", "veth", "peer", "name", "disc1"],
                        ["addr", "add", "10.253.0.1/24", "dev", "disc0"], ["link", "set", "disc1", "up"],
                        ["link", "set", "disc0", "up"], ["route", "add", "224.0.0.0/4", "dev", "disc0"]):
            self.run_ip("-n", self.namespace, *command)

    def test_the_group_answer_is_found_beside_the_loopback_one(self):
        sim_port, simulator = start_simulator(["--discovery-port", str(DISCOVERY_PORT),
                                               "--discovery-group-interface", "10.253.0.1"], self.prefix)
        self.addCleanup(simulator.stop)
        server = discovering_web_server(self.prefix)
        self.addCleanup(server.cleanup)
        # The programs listen inside the namespace: wait for the simulator from there.
        deadline = time.monotonic() + 20
        while subprocess.run(self.prefix + ["python3", "-c", "import socket; socket.create_connection(('127.0.0.1', %d), 1)" % sim_port],
                             capture_output=True).returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the simulator did not start")
            time.sleep(0.1)
        # The console goes to the server's output files, read while it runs: on a loaded machine the first
        # cycles may end before both answers are in, so wait for the line rather than for a fixed time.
        found_both = b"Discovery cycle found 2 data server(s)"
        paths = [server._output_path("stdout"), server._output_path("stderr")]
        with open(paths[0], "wb") as out, open(paths[1], "wb") as err:
            server.process = subprocess.Popen(server.args, stdin=subprocess.DEVNULL, stdout=out, stderr=err)

        def console():
            return b"".join(harness.read_file(path) for path in paths)

        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and server.process.poll() is None and found_both not in console():
            time.sleep(0.2)
        server.stop()
        output = server.stdout + server.stderr
        self.assertIn(found_both, output, "one answer on loopback and one through the group")


if __name__ == "__main__":
    unittest.main()
