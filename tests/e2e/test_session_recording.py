"""Recordings of a demodulator stream: one that the web server's clean stop (SIGTERM) ends holds its samples
up to the stop, also when the recording is younger than the session's buffer length; one across samples
that never reached the web server marks each gap in its file and tells the page; and one of a web server
starved of CPU marks in its file and tells the page what it misses of the time it was on."""

import csv
import glob
import os
import re
import subprocess
import sys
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


class RecordingSession(harness.SessionServerTestCase):
    def setUp(self):
        super().setUp()
        self.answers = []

    def poll(self, batch=""):
        reply = harness.curl(self.server, "/pollAJAX", "-X", "POST", "-H", "qoSessionId: " + self.session[0],
                             "-H", "qoSessionToken: " + self.session[1], "--data-binary", batch, timeout=10)
        self.assertEqual(reply.status, 200, reply.text)
        self.answers.append(reply.body)
        return reply.body

    def poll_until(self, text, batch="", timeout=60.0):
        answers = [self.poll(batch)]
        end = time.monotonic() + timeout
        while text not in b"".join(answers) and time.monotonic() < end:
            time.sleep(0.1)
            answers.append(self.poll())
        self.assertIn(text, b"".join(answers))

    def stop_recording(self):
        """Switches recording off and polls until its folder is finished: by then the saveEngine has
        published what it found, and the next poll's page shows it. Returns all the page's answers."""
        self.switched_off = time.monotonic()
        self.poll("?action=set&path=/local/streaming&data=0")
        end = time.monotonic() + 60
        while not glob.glob(os.path.join(self.server.data_path, "**", "stream_000", "structure.xml"),
                            recursive=True) and time.monotonic() < end:
            time.sleep(0.1)
            self.poll()
        self.poll()
        return b"".join(self.answers)

    def recorded_files(self):
        return glob.glob(os.path.join(self.server.data_path, "**", "stream_*", "**", "*.csv"), recursive=True)

    def recorded_lines(self):
        lines = []
        for name in sorted(self.recorded_files()):
            with open(name, newline="") as stream:
                lines += [row for row in csv.reader(stream, delimiter=";") if row]
        return lines

    def recorded_rows(self):
        return [row for row in self.recorded_lines() if row[0].strip().isdigit()]

    def gap_lines(self):
        return [row[0] for row in self.recorded_lines() if row[0].startswith("#")]

    def record(self, seconds, batch=""):
        """Starts the session on dev1001 at RATE, sends `batch`, and records its demodulator 0 as CSV for
        `seconds`."""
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
                  "?action=set&path=/local/streamingnodes&data=%s" % encoded("/dev1001/demods/0/sample") + batch)
        self.poll("?action=set&path=/local/streaming&data=1")
        switched_on = time.monotonic()
        end = switched_on + seconds
        while time.monotonic() < end:
            self.poll()
            time.sleep(0.2)
        return switched_on


class RecordingAtStop(RecordingSession):
    def test_stop_writes_a_recording_younger_than_the_buffer(self):
        self.record(RECORDED_SECONDS)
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
        twice = [stamp for stamp, following in zip(stamps, stamps[1:]) if stamp == following]
        # Compared as a whole: a diff of thousands of stamps takes minutes to write.
        self.assertTrue(stamps == expected, "%d samples of the %d from %d to %d; missing %s, outside %s, twice %s "
                        "(chunk;timestamp of each: %s)" %
                        (len(stamps), len(expected), start, end, missing[:5], extra[:5], twice[:5],
                         [row[:2] for row in self.recorded_rows() if int(row[1]) in twice[:5]]))
        self.assertEqual(self.gap_lines(), [], "a complete recording marks no gap")


# The simulator leaves out DROPPED samples of every DROP_PERIOD on the stream's grid.
DROPPED = 20
DROP_PERIOD = 1000
GAP_LINE = re.compile(r"# gap: (\d+) samples? missing between time stamps (\d+) and (\d+)$")


class RecordingGaps(RecordingSession):
    def test_samples_dropped_before_the_server_are_marked_in_the_file_and_on_the_page(self):
        drops = ("?action=set&path=/dev1001/demods/0/sim/drop/every&format=int&data=%d;"
                 "?action=set&path=/dev1001/demods/0/sim/drop/count&format=int&data=%d" % (DROP_PERIOD, DROPPED))
        self.record(RECORDED_SECONDS, ";" + drops)
        answers = self.stop_recording()
        lines = [row[0] if row[0].startswith("#") else int(row[1]) for row in self.recorded_lines()
                 if row[0].startswith("#") or row[0].strip().isdigit()]
        stamps = [line for line in lines if isinstance(line, int)]
        self.assertGreater(len(stamps), RATE, "a recording of seconds")
        # Each step longer than the grid's spacing has its line right before the row after it, naming both
        # ends and the samples between them; there is no other line.
        for i, line in enumerate(lines):
            if isinstance(line, int):
                continue
            found = GAP_LINE.match(line)
            self.assertTrue(found, line)
            before = max(stamp for stamp in lines[:i] if isinstance(stamp, int))
            after = lines[i + 1]
            self.assertEqual((int(found.group(2)), int(found.group(3))), (before, after), line)
            self.assertEqual(int(found.group(1)), (after - before) // SPACING - 1, line)
        steps = sum(1 for a, b in zip(stamps, stamps[1:]) if b - a > SPACING)
        self.assertEqual(len(self.gap_lines()), steps)
        # Every sample the simulator dropped inside the recording lies in a gap.
        dropped = [stamp for stamp in range(stamps[0], stamps[-1], SPACING)
                   if stamp // SPACING % DROP_PERIOD < DROPPED]
        self.assertGreaterEqual(len(dropped), DROPPED * int(RECORDED_SECONDS - 1))
        self.assertFalse(set(dropped) & set(stamps))
        # The page's message names the recording and its first gap as the file does.
        first = GAP_LINE.match(self.gap_lines()[0])
        self.assertIn(b'msgdialogtitle" type="string">Recording Warning<', answers)
        self.assertIn(("The recording stream_000 has %d gaps where samples did not reach the web server: "
                       "/dev1001/demods/0/sample: %s samples missing between time stamps %s and %s" %
                       (steps, first.group(1), first.group(2), first.group(3))).encode(), answers)

    def test_a_complete_recording_says_nothing_of_gaps(self):
        self.record(2.0)
        answers = self.stop_recording()
        self.assertGreater(len(self.recorded_rows()), RATE)
        self.assertEqual(self.gap_lines(), [])
        self.assertNotIn(b"Recording Warning", answers)


# Samples a recording may miss at its ends without a word: the save engine's slack (0.5 s) at either end.
WINDOW_SLACK_SECONDS = 1.0
BUSY_LOOPS = 2


class RecordingOfAStarvedServer(RecordingSession):
    """The web server pinned to one core beside busy loops: what its recording misses of the time it was on,
    lost before the server or in it, its file and its page say."""

    def setUp(self):
        core = str(max(os.sched_getaffinity(0)))
        self.web_server_prefix = ("taskset", "-c", core)
        super().setUp()
        self.busy = [subprocess.Popen(["taskset", "-c", core, sys.executable, "-c", "while True: pass"])
                     for _ in range(BUSY_LOOPS)]
        self.addCleanup(self.stop_busy_loops)

    def stop_busy_loops(self):
        for loop in self.busy:
            loop.kill()
            loop.wait()

    def test_a_recording_short_of_its_window_says_where_in_its_file_and_on_its_page(self):
        switched_on = self.record(RECORDED_SECONDS)
        answers = self.stop_recording()
        window = self.switched_off - switched_on
        stamps = [int(row[1]) for row in self.recorded_rows()]
        gaps = [GAP_LINE.match(line) for line in self.gap_lines()]
        self.assertTrue(all(gaps), self.gap_lines())
        marked = sum(int(gap.group(1)) for gap in gaps)
        print("\n      %d rows and %d samples marked missing in a window of %.1f s; %d gap lines" %
              (len(stamps), marked, window, len(gaps)))
        # What the file holds and what it marks as missing make up the window.
        self.assertGreaterEqual(len(stamps) + marked, RATE * (window - WINDOW_SLACK_SECONDS),
                                "%d rows, %d marked missing: %s" % (len(stamps), marked, self.gap_lines()[:5]))
        if gaps:
            self.assertIn(b'msgdialogtitle" type="string">Recording Warning<', answers)
            self.assertIn(self.gap_lines()[0][len("# gap: "):].encode(), answers)
        else:
            self.assertNotIn(b"Recording Warning", answers)


if __name__ == "__main__":
    unittest.main()
