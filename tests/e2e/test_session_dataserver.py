"""A browser session of the real qoWebServer with its own connection to the simulated data server."""

import signal
import subprocess
import time
import unittest

import harness

EMPTY_ANSWER = (b'<?xml version="1.0" encoding="utf-8" standalone="no"?><!DOCTYPE html PUBLIC '
                b'"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN" '
                b'"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd">\n<qo>\n</qo>\n')


def start_simulator(port=None):
    return harness.DataServer(port)


def established_peers(pid, port):
    """Local ports of the established connections of process `pid` to 127.0.0.1:`port`, from ss."""
    out = subprocess.run(["ss", "-Htnp", "state", "established", "( dport = :%d )" % port],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if "pid=%d," % pid in line]


def wait_until(condition, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


class SessionDataServer(harness.SessionServerTestCase):
    def poll(self, session, hold=None):
        started = time.monotonic()
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + session[0],
                             "-H", "qoSessionToken: " + session[1], timeout=5 if hold is None else hold)
        if hold is None:
            self.assertLess(time.monotonic() - started, 3.0, "a poll must not hang on the data server")
        self.assertEqual(reply.status, 200, reply.text)
        return reply.body

    def test_session_connects_polls_survives_a_killed_simulator_and_reconnects(self):
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        pid = self.server.process.pid
        self.assertTrue(wait_until(lambda: established_peers(pid, self.sim_port)),
                        "the session's connection to the data server shows in ss")
        first = self.poll(session)
        self.assertIn(b'<data childid="mainframe" type="replace">', first, "the first answer brings the page")
        # The session connects on its own thread: the page learns it with this answer or a later one.
        answers = [first]
        self.assertTrue(wait_until(lambda: b'<data childid="qoDataServer" type="string">reached</data>' in
                                   b"".join(answers) or answers.append(self.poll(session))), answers[-3:])
        self.assertTrue(wait_until(lambda: self.poll(session) == EMPTY_ANSWER))

        self.simulator.kill()
        answers = []
        self.assertTrue(wait_until(lambda: answers.append(self.poll(session)) or b"was lost" in answers[-1]),
                        answers[-3:])
        self.assertIn(b'<data childid="qoStatus" type="replace">', answers[-1])
        self.assertTrue(answers[-1].startswith(EMPTY_ANSWER[:-len(b"</qo>\n")]))
        self.assertFalse(established_peers(pid, self.sim_port))

        self.simulator = start_simulator(self.sim_port)
        self.assertTrue(wait_until(lambda: answers.append(self.poll(session)) or
                                   b"Connected to the data server" in answers[-1]), answers[-3:])
        self.assertTrue(wait_until(lambda: established_peers(pid, self.sim_port)))
        self.assertEqual(self.poll(session), EMPTY_ANSWER)

    def test_a_held_data_server_is_followed_again_once_it_answers(self):
        reply = harness.curl(self.server, "/")
        session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        answers = [self.poll(session)]
        self.assertTrue(wait_until(lambda: b'type="string">reached</data>' in b"".join(answers) or
                                   answers.append(self.poll(session))), answers[-3:])
        self.assertTrue(wait_until(lambda: self.poll(session) == EMPTY_ANSWER))

        self.simulator.process.send_signal(signal.SIGSTOP)
        try:
            # The session dialog's refresh may still wait for one request's time-out (5 s, times the build's
            # factor) before the server counts as late: these polls may take that long.
            answers = []
            self.assertTrue(wait_until(lambda: answers.append(self.poll(session, hold=harness.scaled(10))) or
                                       b'type="string">not answering</data>' in answers[-1]), answers[-3:])
        finally:
            self.simulator.process.send_signal(signal.SIGCONT)
        continued = time.monotonic()
        answers = []
        self.assertTrue(wait_until(lambda: answers.append(self.poll(session)) or
                                   b"answers again" in answers[-1]), answers[-3:])
        # The figure for the record; how fast is a benchmark's matter, not a test's.
        print("followed %.2f s after SIGCONT" % (time.monotonic() - continued))
        self.assertIn(b'<data childid="qoDataServer" type="string">reached</data>', answers[-1])
        self.assertEqual(self.poll(session), EMPTY_ANSWER)


class SessionDialogHeader(unittest.TestCase):
    """With discovery the session has no data server until the dialog starts a device: the header says so."""

    def setUp(self):
        self.simulator = start_simulator()
        self.sim_port = self.simulator.port
        self.server = harness.WebServer(["--server-port", str(self.sim_port)])
        self.server.args[self.server.args.index("--discovery") + 1] = "1"
        self.server.start()

    def tearDown(self):
        try:
            self.server.cleanup()
        finally:
            self.simulator.stop()

    def test_the_header_says_not_connected_while_the_dialog_chooses(self):
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        answer = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + session[0],
                              "-H", "qoSessionToken: " + session[1], timeout=5)
        self.assertEqual(answer.status, 200, answer.text)
        self.assertIn(b'<data childid="qoDataServer" type="string">not connected</data>', answer.body)
        self.assertIn(b'seshdialog', answer.body)


if __name__ == "__main__":
    unittest.main()
