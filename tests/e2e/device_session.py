"""A browser session of the real qoWebServer driven over "/pollAJAX" as its page drives it, with a
simulated data server behind it: commands go in batches, and the answers so far are searched."""

import re
import unittest

import harness
from test_session_dataserver import start_simulator, wait_until


class DeviceSessionTestCase(unittest.TestCase):
    web_server_args = ()

    def setUp(self):
        self.simulator = start_simulator()
        self.sim_port = self.simulator.port
        self.server = harness.WebServer(["--server-port", str(self.sim_port)] + list(self.web_server_args)).start()
        self.answers = ""
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")

    def tearDown(self):
        harness.fail_for_servers_that_ended([self.server, self.simulator], self.stop_servers)

    def stop_servers(self):
        try:
            self.server.cleanup()
        finally:
            self.simulator.stop()

    def headers(self):
        return ["-H", "qoSessionId: " + self.session[0], "-H", "qoSessionToken: " + self.session[1]]

    def poll(self, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", *self.headers(), "--data-binary", batch,
                             timeout=10)
        self.assertEqual(reply.status, 200, reply.text)
        self.answers += reply.text
        return reply.text

    def poll_until(self, pattern):
        """The last match of the pattern in all answers so far, polling until there is one."""
        matches = []
        wait_until(lambda: self.poll() is None or matches.extend(re.finditer(pattern, self.answers, re.S))
                   or matches)
        self.assertTrue(matches, pattern)
        return list(re.finditer(pattern, self.answers, re.S))[-1]

    def start_device(self):
        """Starts dev1001 from the session dialog, once the session has reached its data server."""
        self.poll_until(r'<data childid="qoDataServer" type="string">reached</data>')
        self.poll("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2")
