"""Hostile files and names against a live session on the simulator: a settings file nested far too deep,
uploaded or lying in the settings folder, is refused with the reason and the server goes on; settings
names with XML's special characters name their files as typed."""

import html
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

import harness
from device_session import DeviceSessionTestCase
from test_discovery import DISCOVERY_PORT, INSIDE_NAMESPACE, NamespaceTest, free_udp_port, namespace_allowed
from test_session_dataserver import established_peers, start_simulator, wait_until

DEPTH = 30000


def deep_settings():
    return ('<?xml version="1.0"?><settings><head><name>deep</name></head><uiSettings>' +
            "<n>" * DEPTH + "</n>" * DEPTH + "</uiSettings></settings>")


def set_command(path, value, data_format="string"):
    return "?action=set&path=%s&id=mainframe&format=%s&data=%s" % (
        path, data_format, urllib.parse.quote(str(value), safe=""))


class HostileInput(DeviceSessionTestCase):
    def dialog_message(self):
        found = self.poll_until(r'<data childid="seshDialogMessage" type="string">(.*?)</data>')
        return html.unescape(found.group(1))

    def setting_files(self):
        return sorted(os.listdir(self.server.setting_path))

    def test_a_deep_settings_file_in_the_folder_is_left_out_and_the_dialog_says_why(self):
        with open(os.path.join(self.server.setting_path, "deep.xml"), "w") as out:
            out.write(deep_settings())
        with open(os.path.join(self.server.setting_path, "good.xml"), "w") as out:
            out.write('<?xml version="1.0"?><settings><head><name>good</name></head><uiSettings/></settings>')
        self.poll_until(r'<tbody id="dialogSettingsBody">(?:(?!</tbody>).)*good')
        self.assertTrue(wait_until(lambda: self.poll() is not None and "deep.xml" in self.dialog_message()))
        self.assertRegex(self.dialog_message(),
                         r"\[Warning\] Settings file .*deep\.xml is refused: nested deeper than 256 elements "
                         r"\(line 1\)\. It is not listed\.")
        rows = re.findall(r'<tbody id="dialogSettingsBody">.*?</tbody>', self.answers, re.S)
        self.assertNotIn(">deep<", rows[-1])
        # Another page opens the dialog again: the file is not read again, and the server lives on.
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        self.poll()
        log = self.server.log_so_far().decode("utf-8", "replace")
        self.assertEqual(len(re.findall(r"Error reading settings file: .*deep\.xml", log)), 1, log[-3000:])

    def test_a_deep_settings_file_uploaded_from_the_dialog_is_refused_with_the_reason(self):
        self.poll_until(r'<data childid="qoDataServer" type="string">reached</data>')
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as upload:
            upload.write(deep_settings())
            upload.flush()
            reply = harness.curl(self.server, "/upload?action=swupdate_settings&id=seshDialog", *self.headers(),
                                 "-F", "file=@%s;filename=deep.xml;type=text/xml" % upload.name)
        self.assertEqual(reply.status, 400, reply.text)
        self.assertIn("The uploaded file deep.xml is not a settings file: nested deeper than 256 elements", reply.text)
        self.assertNotIn("deep.xml", self.setting_files())
        self.poll()

    def test_a_start_with_a_deep_settings_file_says_why_and_shows_the_default_ui(self):
        with open(os.path.join(self.server.setting_path, "deep.xml"), "w") as out:
            out.write(deep_settings())
        self.poll_until(r'<data childid="qoDataServer" type="string">reached</data>')
        self.poll(set_command("/local/seshdialog/selectedsetting", "deep") + ";" +
                  "?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=1")
        found = self.poll_until(r'<data childid="msgdialogtext" type="string">([^<]+)</data>')
        self.assertRegex(html.unescape(found.group(1)),
                         r"Settings file .*deep\.xml is refused: nested deeper than 256 elements \(line 1\)\. "
                         r"The default UI is shown\.")
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')

    def test_names_with_xml_characters_are_saved_listed_loaded_and_started_with_as_typed(self):
        self.start_device()
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')
        names = ["R&D", "a<b>"]
        for name in names:
            with self.subTest(name=name):
                self.poll(set_command("/local/settingsfile", name) + ";" + set_command("/local/settingsui", 1, "bool") +
                          ";" + set_command("/local/settingssave", 1, "bool"))
                self.assertTrue(wait_until(lambda: self.poll() is not None and name + ".xml" in self.setting_files()),
                                self.setting_files())
        self.assertFalse([f for f in self.setting_files() if "&amp;" in f or "&lt;" in f], self.setting_files())
        # Listed under the names as typed, and loaded without a word of a missing file.
        for name in names:
            escaped = html.escape(name, quote=False)
            self.poll_until(r'<tbody id="dialogSettingsBody">(?:(?!</tbody>).)*%s' % re.escape(escaped))
            self.answers = ""
            self.poll(set_command("/local/settingsfile", name) + ";" + set_command("/local/settingsload", 1, "bool"))
            for _ in range(5):
                self.poll()
            self.assertNotIn("does not exist", html.unescape(self.answers))

        # Another page starts with the UI settings of "R&D": its auto save at the end writes the settings it
        # started with, under their name.
        reply = harness.curl(self.server, "/")
        self.assertEqual(reply.status, 200, reply.text)
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        self.answers = ""
        self.poll_until(r'<tbody id="dialogSettingsBody">(?:(?!</tbody>).)*R&amp;D')
        self.poll(set_command("/local/seshdialog/selectedsetting", "R&D") + ";" +
                  "?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=1")
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')
        self.assertEqual(self.server.stop(), 0, self.server.stderr)
        self.assertIn("last_session_R&D.xml", self.setting_files())

class FullDisk(DeviceSessionTestCase):
    """The data folder on a small file system of its own (the tests run as root), filled before a save."""

    def setUp(self):
        self.simulator = start_simulator()
        self.sim_port = self.simulator.port
        self.server = harness.WebServer(["--server-port", str(self.sim_port)])
        self.mounted = []
        for folder in (self.server.data_path, self.server.setting_path):
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder],
                              capture_output=True).returncode == 0:
                self.mounted.append(folder)
        if len(self.mounted) != 2:
            self.tearDown()
            self.skipTest("no tmpfs can be mounted here")
        self.server.start()
        self.answers = ""
        reply = harness.curl(self.server, "/")
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")

    def tearDown(self):
        try:
            self.server.stop()
        finally:
            for folder in self.mounted:
                subprocess.run(["umount", "-l", folder], check=False)
            super().tearDown()

    def fill_disk(self, folder=None):
        try:
            with open(os.path.join(folder or self.server.data_path, "filler"), "wb") as out:
                while True:
                    out.write(b"x" * 4096)
                    out.flush()
        except OSError:
            pass

    def files_beside_the_filler(self, root=None):
        found = []
        for folder, _, names in os.walk(root or self.server.data_path):
            found += [os.path.join(folder, name) for name in names if name != "filler"]
        return found

    def test_a_sweeper_save_on_a_full_disk_says_why_on_the_page_and_leaves_no_file(self):
        self.start_device()
        tab = self.poll_until(r'data-qopath="/local/([^"]*)sweep/save"').group(1)
        self.poll(set_command("/module/%ssweep/sweep/samplecount" % tab, 5, "int") + ";" +
                  set_command("/local/%ssweep/single" % tab, 1, "bool"))
        self.poll_until(r'<data childid="%ssweepprogress" type="[^"]*">100</data>' % tab)
        before = self.files_beside_the_filler()
        self.fill_disk()
        self.answers = ""
        self.poll(set_command("/local/%ssweep/save" % tab, 1, "bool"))
        message = self.poll_until(r'<data childid="qoStatus" type="replace">([^<]+)</data>')
        self.assertRegex(html.unescape(message.group(1)), r"No space left on device")
        self.assertEqual(self.files_beside_the_filler(), before, "no half-written file stays")

    def test_settings_saved_or_uploaded_on_a_full_disk_say_why_and_leave_the_old_file(self):
        self.start_device()
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')
        saved = os.path.join(self.server.setting_path, "mine.xml")
        self.poll(set_command("/local/settingsfile", "mine") + ";" + set_command("/local/settingssave", 1, "bool"))
        self.assertTrue(wait_until(lambda: self.poll() is not None and os.path.exists(saved)))
        with open(saved, "rb") as first:
            kept = first.read()
        self.fill_disk(self.server.setting_path)
        self.answers = ""
        self.poll(set_command("/local/settingssave", 1, "bool"))
        found = self.poll_until(r'<data childid="msgdialogtext" type="string">([^<]+)</data>')
        self.assertRegex(html.unescape(found.group(1)), r"could not be saved: .*No space left on device")
        with open(saved, "rb") as after:
            self.assertEqual(after.read(), kept, "the old file stays whole")

        with tempfile.NamedTemporaryFile("w", suffix=".xml") as upload:
            upload.write('<?xml version="1.0"?><settings><uiSettings>%s</uiSettings></settings>' % ("x" * 8192))
            upload.flush()
            reply = harness.curl(self.server, "/upload?action=swupdate_settings&id=seshDialog", *self.headers(),
                                 "-F", "file=@%s;filename=up.xml;type=text/xml" % upload.name)
        self.assertIn("Could not save the settings file up.xml: No space left on device.", reply.text)
        self.assertFalse(os.path.exists(os.path.join(self.server.setting_path, "up.xml")))


class SweepOfALostDataServer(DeviceSessionTestCase):
    def test_a_sweep_that_loses_its_data_server_says_so_on_the_page(self):
        self.start_device()
        tab = self.poll_until(r'data-qopath="/local/([^"]*)sweep/save"').group(1)
        self.poll(set_command("/module/%ssweep/sweep/samplecount" % tab, 1000, "int") + ";" +
                  set_command("/local/%ssweep/single" % tab, 1, "bool"))
        self.poll_until(r'<data childid="%ssweepprogress" type="[^"]*">[1-9]\d*</data>' % tab)
        self.simulator.kill()
        message = self.poll_until(r'<data childid="qoStatus" type="replace">(The run waits at [^<]*)</data>')
        self.assertRegex(html.unescape(message.group(1)),
                         r"\AThe run waits at \d+ %: the data server was lost \(.+\)\. It goes on once the data "
                         r"server answers again\.\Z")


class TwoUsersOnOneMachine(DeviceSessionTestCase):
    """Two pairs as scripts/run starts them (the web server without discovery, the simulator answering none):
    each page lists and connects to its own simulator only."""

    def setUp(self):
        self.pairs = []
        for device in ("dev1001", "dev2222"):
            simulator = harness.DataServer(extra_args=["--device", "KX2@" + device, "--discovery-port", "0"])
            server = harness.WebServer(["--server-port", str(simulator.port)]).start()
            self.pairs.append((device, simulator, server))

    def tearDown(self):
        for _, simulator, server in self.pairs:
            try:
                server.cleanup()
            finally:
                simulator.stop()

    def test_each_page_lists_and_reaches_only_its_own_simulator(self):
        for device, simulator, server in self.pairs:
            with self.subTest(device=device):
                self.server, self.answers = server, ""
                reply = harness.curl(server, "/")
                self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")
                rows = self.poll_until(r'<tbody id="dialogDevicesBody">(?:(?!</tbody>).)*dev\d+(?:(?!</tbody>).)*</tbody>')
                self.assertEqual(re.findall(r">(dev\d+)<", rows.group(0)), [device])
                self.poll("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=%s;"
                          "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                          "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2" % device)
                self.poll_until(r'<ul[^>]*id="([^"]+)tw"')
                for other_device, other, _ in self.pairs:
                    peers = established_peers(server.process.pid, other.port)
                    if other is simulator:
                        self.assertTrue(peers, "the page reaches its own simulator")
                    else:
                        self.assertEqual(peers, [], "the page must not reach the simulator of " + other_device)


@unittest.skipUnless(INSIDE_NAMESPACE, "runs inside the namespace of TwoUsersWithDiscovery")
class TwoUsersWithDiscoveryInsideNamespace(DeviceSessionTestCase):
    """Another user's simulator and this user's both answer discovery (the test hands each request on the
    fixed port to both); this user's web server, with discovery on, calls only its own simulator "local"
    and reaches only that one."""

    def setUp(self):
        self.relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.relay.bind(("127.0.0.1", DISCOVERY_PORT))
        self.relay.settimeout(0.5)
        self.simulators = []
        for device in ("dev1001", "dev2222"):
            udp = free_udp_port()
            self.simulators.append((harness.DataServer(extra_args=["--device", "KX2@" + device,
                                                                   "--discovery-port", str(udp)]), udp))
        self.other, self.simulator = self.simulators[0][0], self.simulators[1][0]
        self.relaying = True
        self.relayer = threading.Thread(target=self.hand_on_requests)
        self.relayer.start()
        self.server = harness.WebServer(["--server-port", str(self.simulator.port)])
        self.server.args[self.server.args.index("--discovery") + 1] = "1"
        self.server.start()
        self.answers = ""
        reply = harness.curl(self.server, "/")
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")

    def tearDown(self):
        self.relaying = False
        self.relayer.join()
        self.relay.close()
        try:
            self.server.cleanup()
        finally:
            for simulator, _ in self.simulators:
                simulator.stop()

    def hand_on_requests(self):
        while self.relaying:
            try:
                request, client = self.relay.recvfrom(65536)
            except OSError:
                continue
            for _, udp in self.simulators:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as to_simulator:
                    to_simulator.settimeout(2)
                    try:
                        to_simulator.sendto(request, ("127.0.0.1", udp))
                        self.relay.sendto(to_simulator.recvfrom(65536)[0], client)
                    except OSError:
                        pass

    def test_only_the_own_simulator_is_local_and_reached(self):
        own = self.poll_until(r'<tbody id="dialogDevicesBody">(?:(?!</tbody>).)*dev2222(?:(?!</tbody>).)*</tbody>')
        self.assertNotIn("dev1001", own.group(0), "the local-only list shows the own simulator only")
        self.poll("?action=set&path=/local/seshdialog/localonly&id=mainframe&format=bool&data=0")
        both = self.poll_until(r'<tbody id="dialogDevicesBody">(?:(?!</tbody>).)*dev1001(?:(?!</tbody>).)*</tbody>')
        for row in re.findall(r"<tr[^>]*>.*?</tr>", both.group(0), re.S):
            if "dev1001" in row:
                self.assertNotIn(">local<", row, "another user's simulator is no local one")
        self.poll("?action=set&path=/local/seshdialog/localonly&id=mainframe&format=bool&data=1")
        self.start_device_of("dev2222")
        self.assertTrue(established_peers(self.server.process.pid, self.simulator.port))
        self.assertEqual(established_peers(self.server.process.pid, self.other.port), [])

    def start_device_of(self, device):
        self.poll("?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=%s;"
                  "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
                  "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2" % device)
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')


@unittest.skipUnless(namespace_allowed(), "network namespaces are not allowed here: discovery is not run, "
                                          "since the web server would ask on this machine's own networks")
class TwoUsersWithDiscovery(NamespaceTest):
    def test_only_the_own_simulator_is_local_and_reached(self):
        self.run_inside("test_hostile_input.TwoUsersWithDiscoveryInsideNamespace", timeout=200)


if __name__ == "__main__":
    import unittest
    unittest.main()
