"""The browser tests' second client of the simulated data server: it records a span of the instrument's time
and refuses a recording with a hole in it."""

import os
import subprocess
import sys
import tempfile
import unittest

import harness

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "tests", "browser"))
import spectrum_recorder  # noqa: E402

RECORDER = os.path.join(harness.SOURCE_DIR, "tests", "browser", "spectrum_recorder.py")
CLOCK_BASE = 210e6  # the KX2's


class RecordedSpan(unittest.TestCase):
    def setUp(self):
        self.simulator = harness.DataServer(extra_args=["--device", "KX2LI@dev1001"])
        self.port = self.simulator.port
        self.addCleanup(self.simulator.stop)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def record(self, seconds, *nodes):
        outputs = [os.path.join(self.folder, "node-%d.txt" % k) for k in range(len(nodes))]
        pairs = [part for node, output in zip(nodes, outputs) for part in (node, output)]
        done = subprocess.run([sys.executable, RECORDER, str(self.port), str(seconds), *pairs],
                              capture_output=True, text=True, timeout=120)
        return done, outputs

    def test_the_samples_span_the_asked_seconds_of_the_instrument(self):
        done, [output] = self.record(0.3, "/dev1001/demods/0/sample")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "recording\n")
        with open(output) as lines:
            samples = [line.split() for line in lines]
        stamps = [int(sample[0]) for sample in samples]
        self.assertGreaterEqual((stamps[-1] - stamps[0]) / CLOCK_BASE, 0.3)
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(all(len(sample) == 4 for sample in samples), samples[:3])

    def test_a_node_the_server_does_not_have_fails_the_recording(self):
        done, _ = self.record(0.3, "/dev1001/demods/0/sample", "/dev1001/nosuch/node")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("refused to subscribe /dev1001/nosuch/node", done.stderr)


class MissingSamples(unittest.TestCase):
    def test_a_hole_in_the_time_stamps_fails_with_its_place_and_size(self):
        spacing = 1000
        stamps = [k * spacing for k in range(10)] + [k * spacing for k in range(14, 20)]
        with self.assertRaises(spectrum_recorder.RecordingFailed) as failure:
            spectrum_recorder.check_complete("/dev/x", [(t, 0.0) for t in stamps], 1e6)
        self.assertIn("4 samples of /dev/x lost between 0.009000 s and 0.014000 s", str(failure.exception))

    def test_an_unbroken_stream_with_a_jittering_spacing_passes(self):
        # A stream slower than its loop takes every fourth or fifth step.
        stamps = [0]
        for k in range(100):
            stamps.append(stamps[-1] + (4 if k % 3 else 5))
        spectrum_recorder.check_complete("/dev/x", [(t, 0.0) for t in stamps], 1e6)


if __name__ == "__main__":
    unittest.main()
