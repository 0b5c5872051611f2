"""The first page of a new session goes out before the data server answers: many page loads in a row
against the simulator, and a data server that accepts the connection and never says a word.

The bound here is generous, for loaded machines; bench/session/page_load_bench.py measures the figures."""

import re
import socket
import threading
import time
import unittest

import harness

PAGE_BOUND_SECONDS = 5.0
DATA_SERVER_STATE = re.compile(rb'<data childid="qoDataServer" type="string">([^<]*)</data>')


class SilentPeer:
    """Accepts every connection on a free port and never sends a byte."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self.accepted = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def close(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join()
        for connection in self.accepted:
            connection.close()


def load_page(server):
    """The start page of a new session: (reply, seconds, session id and token)."""
    started = time.monotonic()
    reply = harness.curl(server, "/")
    return reply, time.monotonic() - started, (reply.header("qoSessionId"), reply.header("qoSessionToken"))


def poll(server, session, commands=""):
    return harness.curl(server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + session[0],
                        "-H", "qoSessionToken: " + session[1], "--data-binary", commands)


class FirstPage(unittest.TestCase):
    def start_web_server(self, data_server_port):
        server = harness.WebServer(["--server-port", str(data_server_port)]).start()
        self.addCleanup(server.cleanup)
        return server

    def test_fifty_page_loads_in_a_row_against_the_simulator(self):
        simulator = harness.DataServer()
        self.addCleanup(simulator.stop)
        server = self.start_web_server(simulator.port)
        for load in range(50):
            reply, seconds, session = load_page(server)
            self.assertEqual(reply.status, 200, "load %d: %s" % (load, reply.text))
            self.assertLess(seconds, PAGE_BOUND_SECONDS, "load %d" % load)
            # The tab goes away as a browser's would, so that the sessions per client stay below their cap.
            poll(server, session, "?action=unload&id=mainframe")

    def test_the_page_arrives_while_the_data_server_never_answers(self):
        peer = SilentPeer()
        self.addCleanup(peer.close)
        server = self.start_web_server(peer.port)
        reply, seconds, session = load_page(server)
        self.assertEqual(reply.status, 200, reply.text)
        self.assertLess(seconds, PAGE_BOUND_SECONDS)

        # The whole page comes with the first poll, which shows how the session stands with its server.
        started = time.monotonic()
        first = poll(server, session)
        self.assertLess(time.monotonic() - started, PAGE_BOUND_SECONDS, "a poll never waits on the server")
        self.assertIn(b'<data childid="mainframe" type="replace">', first.body)
        self.assertIn(DATA_SERVER_STATE.search(first.body).group(1), (b"connecting", b"not reached"))
        self.assertTrue(peer.accepted, "the session tried the server")

        answers = first.body
        deadline = time.monotonic() + 30
        while b">not reached</data>" not in answers and time.monotonic() < deadline:
            time.sleep(0.2)
            started = time.monotonic()
            answers += poll(server, session).body
            self.assertLess(time.monotonic() - started, PAGE_BOUND_SECONDS, "a poll never waits on the server")
        self.assertIn(b">not reached</data>", answers, "the server's silence ends in a time-out")
        self.assertIn(b"Could not connect to a Norvale data server", answers)


if __name__ == "__main__":
    unittest.main()
