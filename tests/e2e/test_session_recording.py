"""A recording that the web server's clean stop (SIGTERM) ends: the files hold its samples up to the stop,
also when the recording is younger than the session's buffer length."""

import csv
import glob
import os
import re
import time
import unittest

import harness

RATE = 1000
# Time stamp ticks between two samples: the simulated instrument counts at 210 MHz, and its samples lie on
# the multiples of this spacing.
SPACING = 210_000_000 // RATE
RECORDED_SECONDS = 3.0


def encoded(text):
    return text.replace("/", "%2F")


class RecordingAtStop(harness.SessionServerTestCase):
    def poll(self, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + self.session[0],
                             "-H", "qoSessionToken: " + self.session[1], "--data-binary", batch, timeout=10)
        self.assertEqual(reply.status, 200, reply.text)
        return reply.body

    def poll_until(self, text, batch="", timeout=60.0):
        answers = [self.poll(batch)]
        end = time.monotonic() + timeout
        while text not in b"".join(answers) and time.monotonic() < end:
            time.sleep(0.1)
            answers.append(self.poll())
        self.assertIn(text, b"".join(answers))

    def recorded_rows(self):
        rows = []
        for name in glob.glob(os.path.join(self.server.data_path, "**", "stream_*", "**", "*.csv"), recursive=True):
            with open(name, newline="") as stream:
                rows += [row for row in csv.reader(stream, delimiter=";") if row and row[0].strip().isdigit()]
        return rows

    def test_stop_writes_a_recording_younger_than_the_buffer(self):
        reply = harness.curl(self.server, "/")
        self.session = reply.header("qoSessionId"), reply.header("qoSessionToken")
        self.poll_until(b">reached</data>")
        self.poll("?action=set&path=/local/seshdialog/selected/device&data=dev1001;"
                  "?action=set&path=/local/seshdialog/selected/interface&data=USB")
        self.poll_until(b"footer-device", "?action=set&path=/local/sessiondialog/start&data=2")
        # The rate is set while the page's layout is still on its way: by the recording's start, every sample
        # is on the new rate's grid.
        self.poll("?action=set&path=/dev1001/demods/0/rate&format=double&data=%d" % RATE)
        # The page's layout arrives after its footer and sets the recording's choices again: choose after it.
        self.poll_until(b"default_ui")
        self.poll("?action=set&path=/local/fileformat&data=1;"
                  "?action=set&path=/local/streamingnodes&data=%s" % encoded("/dev1001/demods/0/sample"))
        self.poll("?action=set&path=/local/streaming&data=1")
        end = time.monotonic() + RECORDED_SECONDS
        while time.monotonic() < end:
            self.poll()
            time.sleep(0.2)
        self.assertEqual(self.recorded_rows(), [], "the buffer of 10 s has handed nothing over yet")

        self.assertEqual(self.server.stop(), 0, self.server.stderr.decode("utf-8", "replace")[-3000:])
        # chunk;timestamp;x;y;...: every sample from the time stamp the recording started at up to the one it
        # ended at (which belongs to what follows), once.
        stamps = sorted(int(row[1]) for row in self.recorded_rows())
        log = self.server.stderr.decode("utf-8", "replace")
        start = re.search(r"recording from time stamp (\d+)", log)
        end = re.search(r"the recording ends with the session, at time stamp (\d+)", log)
        self.assertTrue(start and end, "\n".join(line for line in log.splitlines() if "ecording" in line))
        start, end = int(start.group(1)), int(end.group(1))
        self.assertGreater(end - start, SPACING * RATE * (RECORDED_SECONDS - 1.0), "a recording of seconds")
        # The recording's ends are the newest time stamps the session had seen: the samples lie on the rate's
        # grid from the first grid point at or after the start. A session that had seen none yet starts at 1
        # and records the stream from its first sample.
        first = -(-start // SPACING) * SPACING
        if start == 1 and stamps:
            first = stamps[0]
        expected = list(range(first, end, SPACING))
        missing = sorted(set(expected) - set(stamps))
        extra = sorted(set(stamps) - set(expected))
        # Compared as a whole: a diff of thousands of stamps takes minutes to write.
        self.assertTrue(stamps == expected, "%d samples of the %d from %d to %d; missing %s, outside %s" %
                        (len(stamps), len(expected), start, end, missing[:5], extra[:5]))


if __name__ == "__main__":
    unittest.main()
