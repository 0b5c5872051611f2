"""Files that a browser session of the real qoWebServer writes and needs: its preferences, its logs, and the
configuration without which no session starts."""

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import harness
from test_session_dataserver import wait_until


class SessionFiles(harness.SessionServerTestCase):
    def poll(self, session, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + session[0],
                             "-H", "qoSessionToken: " + session[1], "--data-binary", batch, timeout=5)
        self.assertEqual(reply.status, 200, reply.text)

    def test_a_session_writes_readable_preferences_and_its_logs(self):
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        preferences = os.path.join(self.server.setting_path, "preferences.xml")
        # Written again once the session has reached its server (it connects on its own thread).
        self.assertTrue(wait_until(lambda: self.poll(session) or (
            os.path.exists(preferences) and b'host="127.0.0.1"' in harness.read_file(preferences))))

        root = ElementTree.parse(preferences).getroot()
        self.assertEqual(root.tag, "preferences")
        self.assertEqual(root.find("themeindex").get("themename"), "system")
        self.assertEqual(root.find("logformat").get("name"), "matlab")
        self.assertEqual(root.find("csvdelimiter").get("name"), "semicolon")
        self.assertEqual(root.find("autostart").get("host"), "127.0.0.1")
        self.assertEqual(root.find("autostart").get("port"), str(self.sim_port))

        log_folder = os.path.join(self.server.data_path, "Log")
        for name in ("UIcommands_log_", "APIcommands_log_", "Performance_log_"):
            self.assertTrue(os.path.exists(os.path.join(log_folder, name + session[0] + ".txt")), name)

        # A command leaves its line in the UI command log; the performance log writes while it is asked to.
        command = "?action=set&path=/local/logperformance&data=1"
        self.poll(session, command)

        def read_log(name):
            self.poll(session)
            with open(os.path.join(log_folder, "%s_log_%s.txt" % (name, session[0]))) as log:
                return log.read()

        self.assertTrue(wait_until(lambda: "\t" + command + "\n" in read_log("UIcommands"), timeout=5.0))
        lines = wait_until(lambda: read_log("Performance").splitlines(), timeout=5.0)
        self.assertTrue(lines, "no performance line")
        self.assertEqual(lines[0].split("\t")[1], "1")

    def test_the_command_log_holds_every_command_after_a_sigterm(self):
        reply = harness.curl(self.server, "/")
        session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        log = os.path.join(self.server.data_path, "Log", "UIcommands_log_%s.txt" % session[0])
        # The log opens once the session has its first poll.
        self.assertTrue(wait_until(lambda: self.poll(session) or os.path.exists(log)))
        # Several file buffers of lines, the last block still unwritten when the stop comes.
        commands = ["?action=select&path=/local/mark%d" % number for number in range(600)]
        for start in range(0, len(commands), 100):
            self.poll(session, ";".join(commands[start:start + 100]))
        self.assertEqual(self.server.stop(), 0, self.server.stderr)

        with open(log) as lines:
            logged = [line.split("\t")[-1] for line in lines.read().splitlines()]
        self.assertEqual([line for line in logged if "/local/mark" in line], commands)


class SessionConfiguration(unittest.TestCase):
    def test_a_missing_or_malformed_configuration_answers_500(self):
        for damage in ("missing", "malformed"):
            with self.subTest(damage), tempfile.TemporaryDirectory(prefix="kelvor-e2e-res-") as folder:
                resources = os.path.join(folder, "html")
                shutil.copytree(harness.RESOURCE_DIR, resources)
                config = os.path.join(resources, "doRuzoConfig.xml")
                os.remove(config)
                if damage == "malformed":
                    with open(config, "w", encoding="utf-8") as out:
                        out.write("<config><themes>")
                with harness.WebServer(resource_path=resources) as server:
                    reply = harness.curl(server, "/")
                    self.assertEqual(reply.status, 500, reply.text)
                    self.assertTrue(reply.text.startswith(
                        "Starting of new session failed due to following exception: "), reply.text)


if __name__ == "__main__":
    unittest.main()
