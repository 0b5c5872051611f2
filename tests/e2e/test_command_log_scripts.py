"""The API command log of a session that changed a value, ran a sweep, saved its settings and recorded is a
script of the style the user chose: Python that compiles, Matlab that Octave reads and runs against a
stand-in toolbox. Module lines are written in that style from the first one on."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from test_session_recording import RecordingSession, encoded

PREFERENCES = ('<?xml version="1.0" encoding="utf-8"?>\n<preferences><themeindex themename="light">0</themeindex>'
               '<printthemeindex themename="light">0</printthemeindex><logformat>%d</logformat></preferences>\n')


class CommandLogScripts(RecordingSession):
    def session_log(self, style):
        """Runs the session in the style and returns its API command log once the server has stopped."""
        with open(os.path.join(self.server.setting_path, "preferences.xml"), "w") as preferences:
            preferences.write(PREFERENCES % style)
        self.record(1.0, ";?action=set&path=/dev1001/oscs/0/freq&format=double&data=123456")
        sweeper = re.search(rb"/local/(\w+)sweep/single", b"".join(self.answers))
        self.assertTrue(sweeper, "the factory layout has a Sweeper")
        self.poll("?action=set&path=/local/%ssweep/single&format=bool&data=1" % sweeper.group(1).decode())
        self.poll("?action=set&path=/local/settingsfile&data=%s;?action=set&path=/local/settingssave&format=bool&data=1"
                  % encoded("it's run 1"))
        end = time.monotonic() + 5
        while time.monotonic() < end:
            self.poll()
            time.sleep(0.2)
        self.assertEqual(self.server.stop(), 0)
        with open(os.path.join(self.server.data_path, "Log", "APIcommands_log_%s.txt" % self.session[0])) as log:
            text = log.read()
        for expected in ("oscs/0/freq", "Starting module saveEngine", "Starting module sweep",
                         "Starting module deviceSettings"):
            self.assertIn(expected, text)
        return text

    def test_the_python_log_compiles(self):
        text = self.session_log(2)
        self.assertNotIn("% Starting module", text)
        self.assertNotIn("# module ", text, "no telnet line in a Python log")
        folder = tempfile.mkdtemp()
        try:
            script = os.path.join(folder, "session.py")
            with open(script, "w") as out:
                out.write(text)
            result = subprocess.run(["python3", "-m", "py_compile", script], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            shutil.rmtree(folder)

    @unittest.skipUnless(shutil.which("octave-cli"), "Octave reads the Matlab log")
    def test_the_matlab_log_runs_in_octave_against_a_stand_in_toolbox(self):
        text = self.session_log(1)
        self.assertTrue(text.startswith("function doRuzo(host, port)"))
        self.assertIsNone(re.search(r"^# ", text, re.MULTILINE), "no telnet or Python line in a Matlab log")
        folder = tempfile.mkdtemp()
        try:
            with open(os.path.join(folder, "doRuzo.m"), "w") as out:
                out.write(text)
            with open(os.path.join(folder, "qoDAQ.m"), "w") as out:
                out.write("function varargout = qoDAQ(varargin)\n  varargout = cell(1, nargout);\nend\n")
            result = subprocess.run(["octave-cli", "--no-gui", "--norc", "--eval",
                                     "addpath('%s'); doRuzo('127.0.0.1', 8004); disp('ran')" % folder],
                                    capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("ran", result.stdout)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
