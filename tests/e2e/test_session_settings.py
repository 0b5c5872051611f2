"""Settings files of a real session: names that are not one file name are refused with the reason, a
settings file that would not load is not offered, and a session that ends with the server's stop keeps
its instrument and layout in its "last_session_" file like one that ends on its own."""

import html
import os
import urllib.parse
import xml.etree.ElementTree as ElementTree

from device_session import DeviceSessionTestCase
from test_session_dataserver import wait_until

FREQUENCY = "/dev1001/oscs/0/freq"


def settings_with_head(name, body="<uiSettings/>"):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<settings format="5"><head><name>%s</name></head>%s'
            "</settings>\n" % (name, body))


class SessionSettings(DeviceSessionTestCase):
    def set_command(self, path, value, data_format="string"):
        return "?action=set&path=%s&id=mainframe&format=%s&data=%s" % (
            path, data_format, urllib.parse.quote(str(value), safe=""))

    def message(self):
        """The newest text of the message dialog in the answers so far."""
        # The field's visibility and read-only state come as records of their own; the text is the string.
        texts = self.poll_until(r'<data childid="msgdialogtext" type="string">(.*?)</data>')
        return html.unescape(texts.group(1))

    def setting_files(self):
        return sorted(os.listdir(self.server.setting_path))

    def test_a_settings_name_that_is_not_one_file_name_is_refused_with_the_reason(self):
        self.start_device()
        before = self.setting_files()
        outside = os.listdir(self.server.folder)
        cases = (("../escape", 'may not hold "/" or "\\": it names one file in its folder.'),
                 ("sub/dir", 'may not hold "/" or "\\": it names one file in its folder.'),
                 ("..", 'may not be "." or "..".'),
                 ("   ", "may not be empty or blank."))
        for name, reason in cases:
            with self.subTest(name=name):
                self.answers = ""
                self.poll(self.set_command("/local/settingsfile", name) + ";" +
                          self.set_command("/local/settingssave", 1, "bool"))
                self.assertEqual(self.message(), 'The settings file name "%s" %s' % (name, reason))
                # Whatever the save would have done is done by the next answers.
                self.poll()
                self.assertEqual(self.setting_files(), before)
                self.assertEqual(os.listdir(self.server.folder), outside)

        # A name with a comma is one file name: saved whole.
        self.poll(self.set_command("/local/settingsfile", "a,b") + ";" +
                  self.set_command("/local/settingssave", 1, "bool"))
        self.assertTrue(wait_until(lambda: self.poll() is not None and "a,b.xml" in self.setting_files()),
                        self.setting_files())

    def test_a_settings_file_that_would_not_load_is_left_out_and_logged(self):
        with open(os.path.join(self.server.setting_path, "good.xml"), "w") as out:
            out.write(settings_with_head("good"))
        # The head reads well; the body breaks off.
        with open(os.path.join(self.server.setting_path, "cut.xml"), "w") as out:
            out.write(settings_with_head("cut", "<uiSettings><tabs>")[:-len("</settings>\n")])
        # The session dialog lists the settings folder before a device is started.
        rows = self.poll_until(r'<tbody id="dialogSettingsBody">(?:(?!</tbody>).)*good(?:(?!</tbody>).)*</tbody>')
        self.assertNotIn("cut", rows.group(0))
        self.assertNotIn(">cut<", self.answers)
        log = self.server.log_so_far().decode("utf-8", "replace")
        self.assertRegex(log, r"\[error\] Error reading settings file: .*cut\.xml")

    def test_a_session_ended_by_the_server_stop_saves_its_last_session(self):
        self.start_device()
        self.poll_until(r'<ul[^>]*id="([^"]+)tw"')
        self.poll(self.set_command(FREQUENCY, 123456, "double") + ";" +
                  self.set_command("/local/settingsfile", "mysettings") + ";" +
                  self.set_command("/local/settingssave", 1, "bool"))
        saved = os.path.join(self.server.setting_path, "mysettings.xml")
        self.assertTrue(wait_until(lambda: self.poll() is not None and os.path.exists(saved)))
        # What the session ends with, not what it saved: a command is carried out before its poll is answered.
        self.poll(self.set_command(FREQUENCY, 234567, "double") + ";" +
                  self.set_command("/local/trigcol", 0, "int"))
        self.assertEqual(self.server.stop(), 0, self.server.stderr)

        last = os.path.join(self.server.setting_path, "last_session_mysettings.xml")
        self.assertTrue(os.path.exists(last), self.setting_files())
        root = ElementTree.parse(last).getroot()
        frequency = root.find("deviceSettings/nodes/oscs/ch0/freq")
        self.assertIsNotNone(frequency, ElementTree.tostring(root)[:2000])
        self.assertEqual(float(frequency.text), 234567.0)
        self.assertEqual(root.find("uiSettings/trigcol").text, "0")


if __name__ == "__main__":
    import unittest
    unittest.main()
