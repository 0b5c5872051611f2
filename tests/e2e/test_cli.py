"""The program as a user starts it: information requests, help, command-line errors, console stop."""

import os
import signal
import subprocess
import tempfile
import unittest

import harness

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def run(*args, timeout=30):
    """Runs qoWebServer to its end with standard input that is not a terminal; fails on a sanitizer report."""
    result = subprocess.run([harness.web_server_binary()] + list(args), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    harness.check_no_sanitizer_report("qoWebServer", result.stderr)
    return result


class InformationRequests(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="kelvor-cli-")
        self.log_base = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def assertNoLogFolder(self):
        self.assertEqual(os.listdir(self.log_base), [], "logging was started")

    def test_info_prints_exact_text_in_any_case(self):
        for request, expected in [("product", b"Norvale Velmar Web Server\n"), ("version", b"16.04\n"),
                                  ("VERSION", b"16.04\n"), ("Revision", b"38985\n")]:
            with self.subTest(request=request):
                result = run("--info", request, "--log-path", self.log_base)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, expected)
        self.assertNoLogFolder()

    def test_unknown_info_is_an_error(self):
        result = run("-i", "rev", "--log-path", self.log_base)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"Error: unrecognized argument for option '--info'\n")
        self.assertNoLogFolder()

    def test_info_wins_over_help(self):
        result = run("--help", "--info", "product")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"Norvale Velmar Web Server\n")

    def test_help_prints_banner_and_options(self):
        with open(os.path.join(GOLDEN_DIR, "help.txt"), "rb") as golden:
            expected = golden.read()
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                result = run(flag, "--log-path", self.log_base)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.decode(), expected.decode())
        self.assertNoLogFolder()


class CommandLineErrors(unittest.TestCase):
    def test_bad_port_value_is_reported_on_standard_error(self):
        result = run("--port", "abc", "--foo", "1")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Exception: the argument ('abc') for option '--port' is invalid\n", result.stderr)
        # The key wait still comes (its default is on) and returns at once without a terminal.
        self.assertTrue(result.stdout.endswith(b"Press any key to exit ...\n"), result.stdout)

    def test_invalid_device_values_end_auto_start(self):
        with tempfile.TemporaryDirectory(prefix="kelvor-cli-") as folder:
            result = run("--auto-start", "1", "--server-port", "8100", "--device-ip", "1.2.3.4 --x",
                         "--port", str(harness.free_port()), "--log-path", folder, "--wait-on-exit", "0")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Invalid value '1.2.3.4 --x' for option '--device-ip': expected an IPv4 address or 'usb'.",
                      result.stderr)


class RunningServer(unittest.TestCase):
    def stop_with(self, server, signal_number):
        server.process.send_signal(signal_number)
        try:
            server.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            log = server.log_so_far().decode(errors="replace")
            server.stop()
            self.fail("no stop within 20 s of %s; the server's log ends:\n%s"
                      % (signal.Signals(signal_number).name, log[-4000:]))
        server.stop()
        return server.stdout.decode(), server.stderr.decode()

    def assertStoppedCleanly(self, server, stdout, stderr):
        self.assertEqual(server.exit_code, 0, stderr)
        self.assertTrue(stdout.startswith("Norvale Velmar Web Server version 16.04, revision 38985\n\n"), stdout)
        self.assertIn("Server::stop was called", stderr)
        self.assertIn("Server deconstruction end", stderr)

    def test_console_signals_stop_the_server(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                server = harness.WebServer(["--foo", "1"])
                try:
                    server.start()
                    stdout, stderr = self.stop_with(server, signal_number)
                    self.assertStoppedCleanly(server, stdout, stderr)
                    self.assertNotIn("Press any key", stdout)
                finally:
                    server.cleanup()

    def test_key_wait_after_stop_returns_without_terminal(self):
        server = harness.WebServer()
        server.args[server.args.index("--wait-on-exit") + 1] = "1"
        try:
            server.start()
            stdout, stderr = self.stop_with(server, signal.SIGINT)
            self.assertStoppedCleanly(server, stdout, stderr)
            self.assertTrue(stdout.endswith("Press any key to exit ...\n"), stdout)
        finally:
            server.cleanup()

    def test_log_files_go_below_the_log_path(self):
        with harness.WebServer(["--debug", "6"]) as server:
            log_folder = os.path.join(server.log_path, "Norvale", "Velmar", "qoWebServerLog")
            server.stop()
            files = os.listdir(log_folder)
        self.assertIn("qoWebServerLog.log", files)
        self.assertTrue(any(name.startswith("qoWebServer_") and name.endswith(".log") for name in files), files)

    def test_second_server_on_same_port_fails_naming_the_port(self):
        with harness.WebServer() as first:
            second = harness.WebServer()
            try:
                second.args[second.args.index("--port") + 1] = str(first.port)
                result = run(*second.args[1:])
            finally:
                second.cleanup()
            self.assertEqual(result.returncode, 1)
            stderr = result.stderr.decode()
            self.assertIn("An error occurred that prevented the Velmar Web Server from running properly.", stderr)
            self.assertIn("- Another application on the computer is using port %d." % first.port, stderr)
            self.assertIn("- The firewall or anti-virus program is restricting access to port %d." % first.port,
                          stderr)
            # The reason comes first and alone: no session or discovery had started to be ended behind it.
            lines = [line for line in stderr.splitlines() if line.strip()]
            self.assertIn("Exception: QOSocketException", lines[0])
            self.assertEqual(lines[1], "bind: Address already in use")
            for noise in ("Request Handler", "Session cleared", "Server::stop"):
                self.assertNotIn(noise, stderr)


if __name__ == "__main__":
    unittest.main()
