"""Auto-start: the data server is started beside our executable when none runs, and the browser address is
given. No browser opens here: the tests run without a display."""

import errno
import os
import signal
import socket
import time
import unittest

import harness

ASYNC_SERVER_MUTEX = "Global\\qoServerAsyncIOSocketExclusive"
SERVER_MUTEX = "Global\\qoServerExclusive"


def setUpModule():
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)


def mutex_is_held(name):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.bind("\0" + name)
        return False
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            return True
        raise
    finally:
        probe.close()


def mutex_holders(name):
    """The pids of the processes that hold a named mutex (an abstract UNIX socket)."""
    inodes = set()
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            if len(fields) >= 8 and fields[7] == "@" + name:
                inodes.add("socket:[%s]" % fields[6])
    holders = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
            if any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) in inodes for fd in fds):
                holders.add(int(pid))
        except OSError:
            continue
    return holders


def children_of(parent):
    """The pids whose parent is the given process."""
    children = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == parent:
                children.add(int(pid))
        except (OSError, IndexError, ValueError):
            continue
    return children


def wait_until(condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    return condition()


def kill_and_wait(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    wait_until(lambda: not os.path.exists("/proc/%d" % pid) or process_state(pid) == "Z", timeout=10)


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def port_is_taken(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        try:
            probe.bind(("0.0.0.0", port))
            return False
        except OSError:
            return True


class AutoStart(unittest.TestCase):
    def start_server(self, *args):
        server = harness.WebServer(list(args))
        self.addCleanup(server.cleanup)
        server.start()
        return server

    def stop_server(self, server):
        server.stop()
        return server.stdout.decode(), server.stderr.decode()

    def test_data_server_is_started_once_then_found_running(self):
        # The data server started without a port serves its two default ports, 8004 and 8005.
        for port in (8004, 8005):
            if port_is_taken(port):
                self.skipTest("port %d is taken on this machine, so the data server started here cannot serve" % port)
        for mutex in (ASYNC_SERVER_MUTEX, SERVER_MUTEX):
            if mutex_is_held(mutex):
                self.skipTest("a data server holding %s already runs on this machine" % mutex)
        self.assertTrue(os.path.exists(harness.data_server_binary()), "the simulated data server is not built")

        first = self.start_server("--server-port", "8004", "--auto-start", "1")
        started = set()

        def stop_started_data_servers():
            # The data server shares our output pipes: it must end before the web server's output is read.
            for pid in started | mutex_holders(ASYNC_SERVER_MUTEX) | children_of(first.process.pid):
                kill_and_wait(pid)

        self.addCleanup(stop_started_data_servers)
        holders = wait_until(lambda: mutex_holders(ASYNC_SERVER_MUTEX))
        started.update(children_of(first.process.pid))
        self.assertEqual(len(holders), 1, "the started data server does not hold its mutex")
        data_server = holders.pop()
        started.add(data_server)
        with open("/proc/%d/cmdline" % data_server, "rb") as cmdline:
            arguments = cmdline.read().decode().split("\0")[:-1]
        self.assertEqual(os.path.realpath(arguments[0]), os.path.realpath(harness.data_server_binary()))
        self.assertEqual(arguments[1:], ["--interface-ip", "1", "--interface-usb", "1", "--interface-pcie", "0"])

        second = self.start_server("--server-port", "8004", "--auto-start", "1")
        self.assertEqual(children_of(second.process.pid), set())
        _, second_log = self.stop_server(second)
        self.assertIn("Found a device server running.", second_log)
        self.assertNotIn("Will try to start it", second_log)

        stop_started_data_servers()
        _, first_log = self.stop_server(first)
        self.assertIn("There is no server qoDataServer running. Will try to start it for you.", first_log)
        self.assertIn("Successfully started the server process qoDataServer.", first_log)
        self.assertIn("Open http://127.0.0.1:%d in your browser." % first.port, first_log)

    def test_other_ports_start_nothing_and_give_the_address(self):
        cases = [("8005", "There is no qoServer running which was started with user rights.", SERVER_MUTEX),
                 ("8100", None, None)]
        for server_port, expected, mutex in cases:
            with self.subTest(server_port=server_port):
                if mutex is not None and mutex_is_held(mutex):
                    self.skipTest("a data server holding %s runs on this machine" % mutex)
                server = self.start_server("--server-port", server_port, "--auto-start", "1", "--debug", "2")
                self.assertEqual(children_of(server.process.pid), set())
                _, log = self.stop_server(server)
                self.assertEqual(server.exit_code, 0, log)
                self.assertIn("Open http://127.0.0.1:%d in your browser." % server.port, log)
                self.assertNotIn("Will try to start it", log)
                self.assertNotIn("Found a device server running.", log)
                if expected is not None:
                    self.assertIn(expected, log)
                else:
                    self.assertNotIn("qoServer running", log)

    def test_without_auto_start_nothing_happens(self):
        server = self.start_server("--server-port", "8004", "--debug", "0")
        _, log = self.stop_server(server)
        self.assertNotIn("in your browser", log)
        self.assertNotIn("server running", log)


if __name__ == "__main__":
    unittest.main()
