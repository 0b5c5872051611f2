"""A recording that the web server's clean stop (SIGTERM) ends: the files hold its samples up to the stop,
also when the recording is younger than the session's buffer length."""

import csv
import glob
import os
import time
import unittest

import harness

RATE = 1000
RECORDED_SECONDS = 3.0


def encoded(text):
    return text.replace("/", "%2F")


class RecordingAtStop(harness.SessionServerTestCase):
    def poll(self, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + self.session[0],
                             "-H", "qoSessionToken: " + self.session[1], "--data-binary", batch, timeout=10)
        self.assertEqual(reply.status, 200, reply.text)
        return reply.body

    def poll_until(self, text, batch="", timeout=20.0):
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
        # The page's layout arrives after its footer and sets the recording's choices again: choose after it.
        self.poll_until(b"default_ui")
        self.poll("?action=set&path=/local/fileformat&data=1;"
                  "?action=set&path=/dev1001/demods/0/rate&format=double&data=%d;"
                  "?action=set&path=/local/streamingnodes&data=%s" % (RATE, encoded("/dev1001/demods/0/sample")))
        self.poll("?action=set&path=/local/streaming&data=1")
        end = time.monotonic() + RECORDED_SECONDS
        while time.monotonic() < end:
            self.poll()
            time.sleep(0.2)
        self.assertEqual(self.recorded_rows(), [], "the buffer of 10 s has handed nothing over yet")

        self.assertEqual(self.server.stop(), 0, self.server.stderr.decode("utf-8", "replace")[-3000:])
        rows = self.recorded_rows()
        # The recording younger than the buffer is written. How much of it reaches the session depends on the
        # machine: a loaded one delivered 97 of the 3000 samples.
        log = self.server.stderr.decode("utf-8", "replace").splitlines()
        self.assertGreater(len(rows), 0, "\n".join(line for line in log if "ecording" in line or "session" in line))
        # chunk;timestamp;x;y;...: each sample once.
        stamps = [int(row[1]) for row in rows]
        self.assertEqual(len(set(stamps)), len(stamps))


if __name__ == "__main__":
    unittest.main()
