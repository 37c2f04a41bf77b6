#!/usr/bin/python3
"""The Python client against the real programs: hestral-sim replays a raw int16 recording whose
samples the test knows, the oscilloscope shows it with the remote interface on, and what the
client's samples() returns must be the recording and an exported WAV bit for bit. The examples
run against the same oscilloscope.

Usage: client_test.py HESTRAL_SIM OSCILLOSCOPE PYTHON_PACKAGE_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

RATE = 30000
FRAMES = 3 * RATE  # the recording, played in a loop
PROGRAMS = {}


def recording():
    # Any 16 samples in a row occur once; within the front end's +-32764.
    rng = np.random.default_rng(29)
    return rng.integers(-32764, 32765, size=(FRAMES, 2), dtype=np.int16)


def place(rec, got):
    """Where in the recording's channel `got` begins (it must run as the recording does)."""
    for off in np.nonzero(rec == got[0])[0]:
        idx = (off + np.arange(min(16, len(got)))) % FRAMES
        if np.array_equal(rec[idx], got[:len(idx)]):
            return int(off)
    return None


def expect_recording(case, rec, got):
    case.assertGreaterEqual(len(got), 16)
    off = place(rec, got)
    case.assertIsNotNone(off, "the samples' beginning is not in the recording")
    idx = (off + np.arange(len(got))) % FRAMES
    case.assertEqual(int(np.count_nonzero(rec[idx] != got)), 0)
    return off


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def setUpModule():
    sim_path, scope_path, package = sys.argv[1:4]
    sys.dont_write_bytecode = True  # nothing written into the sources
    os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
    sys.path.insert(0, package)
    folder = tempfile.mkdtemp(prefix="vq-python-")
    PROGRAMS["folder"] = folder
    PROGRAMS["package"] = package
    env = os.environ
    env["VQ_IPC_SCOPE"] = "py%d" % os.getpid()
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
    run = os.path.join(folder, "run")
    os.mkdir(run, 0o700)
    env["XDG_RUNTIME_DIR"] = run
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["VQ_AUTOMATION"] = "1"
    env["VQ_AUTOMATION_ANSWER"] = "ok"
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "Veltrane"))
    with open(os.path.join(env["XDG_CONFIG_HOME"], "Veltrane", "Oscilloscope.conf"), "w") as f:
        f.write("[Remote]\nEnabled=true\n")
    rec = recording()
    PROGRAMS["recording"] = rec
    raw = os.path.join(folder, "recording.raw")
    rec.astype("<i2").tofile(raw)
    # 0.25 uV per bit is the front end's own scale: the samples pass unchanged.
    PROGRAMS["sim"] = subprocess.Popen([sim_path, "--quiet", "--replay", raw, "--raw-rate",
                                        str(RATE), "--raw-channels", "2", "--raw-uv-per-bit",
                                        "0.25"])
    time.sleep(0.5)
    PROGRAMS["scope"] = subprocess.Popen([scope_path], stderr=subprocess.DEVNULL)
    import veltrane_oscilloscope as vo
    PROGRAMS["module"] = vo
    if not wait_until(lambda: vo.find_sockets(), 15):
        raise RuntimeError("the oscilloscope offered no socket")
    scope = None
    deadline = time.monotonic() + 15
    while scope is None:
        try:
            scope = vo.Oscilloscope()
        except ConnectionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    if not scope.status()["attached"]:
        raise RuntimeError("the oscilloscope is not attached to the simulator")
    scope.set({"trace2.enabled": True, "trace2.channel": 2})
    PROGRAMS["client"] = scope


def tearDownModule():
    if "client" in PROGRAMS:
        PROGRAMS["client"].close()
    for name in ("scope", "sim"):
        p = PROGRAMS.get(name)
        if p is not None and p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(PROGRAMS["folder"], ignore_errors=True)


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.scope = PROGRAMS["client"]
        self.vo = PROGRAMS["module"]
        self.rec = PROGRAMS["recording"]

    def playing_with(self, seconds):
        """Plays (after Pause: from an empty history) until both traces hold `seconds`."""
        self.scope.set({"trigger.mode": "off", "trigger.single_shot": False})
        self.scope.play()
        self.assertTrue(wait_until(
            lambda: self.scope.status()["history_seconds"] >= seconds, seconds + 20))

    def test_samples_are_the_exported_wav_and_the_recording(self):
        self.playing_with(3.2)
        self.scope.pause()
        wav = os.path.join(PROGRAMS["folder"], "history.wav")
        exported = self.scope.export("history_wav", wav, seconds=3)
        self.assertEqual(exported["samples"], 3 * RATE)
        with wave.open(wav, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, RATE))
            frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
        raw = self.scope.samples(seconds=3, raw=True)
        self.assertEqual(raw.dtype, np.int16)
        self.assertEqual(raw.shape, (2, 3 * RATE))
        np.testing.assert_array_equal(raw.T, frames)
        # The file, both traces in step.
        off1 = expect_recording(self, self.rec[:, 0], raw[0])
        off2 = expect_recording(self, self.rec[:, 1], raw[1])
        self.assertEqual(off1, off2)

        # In the unit: raw x scale, as numpy and as lists alike.
        block = self.scope.fetch(seconds=0.5, trace=1)
        t = block.trace(1)
        self.assertEqual((t.unit, t.scale, t.channel, block.rate), ("uV", 0.25, 1, RATE))
        self.assertEqual(block.count, RATE // 2)
        self.assertEqual(block.first + block.count, block.history_samples)
        self.assertIsInstance(block.time, float)
        uv = self.scope.samples(seconds=0.5, trace=1)
        self.assertEqual(uv.dtype, np.float64)
        np.testing.assert_array_equal(uv, raw[0, -RATE // 2:].astype(np.float64) * 0.25)
        listed = self.scope.samples(seconds=0.5, trace=1, as_list=True)
        self.assertIsInstance(listed, list)
        self.assertEqual(listed, list(uv))
        ranged = self.scope.samples(first=block.first, count=10, raw=True, as_list=True)
        self.assertEqual(ranged, [list(raw[0, -RATE // 2:][:10]), list(raw[1, -RATE // 2:][:10])])

    def test_a_csv_table_loads_in_numpy_as_it_is(self):
        self.playing_with(1.2)
        self.scope.pause()
        path = os.path.join(PROGRAMS["folder"], "history-table.csv")
        exported = self.scope.export("history_csv", path, seconds=1, table=True)
        self.assertEqual(exported["rows"], RATE)
        table = np.genfromtxt(path, delimiter=",", names=True)
        self.assertEqual(table.dtype.names, ("time_s", "raw1_uV", "raw2_uV"))
        self.assertEqual(len(table), RATE)
        # Every sample's time to the microsecond, and the values as the samples give them.
        np.testing.assert_array_equal(np.rint(table["time_s"] * RATE), np.arange(RATE))
        self.assertLess(float(np.max(np.abs(table["time_s"] - np.arange(RATE) / RATE))), 1e-6)
        block = self.scope.fetch(seconds=1)
        np.testing.assert_array_equal(table["raw1_uV"], block.trace(1).values())
        np.testing.assert_array_equal(table["raw2_uV"], block.trace(2).values())
        with open(path) as f:
            notes = [line for line in f if line.startswith("# first sample:")]
        self.assertEqual(len(notes), 1)
        taken = float(notes[0].split("(")[1].split(" ")[0])
        # Both clocks note the arrival of the same packets, to within a screen frame or two.
        self.assertLess(abs(taken - block.time), 0.05)
        try:
            import pandas
        except ImportError:
            pandas = None
        if pandas is not None:
            frame = pandas.read_csv(path, comment="#")
            self.assertEqual(list(frame.columns), ["time_s", "raw1 (uV)", "raw2 (uV)"])
            np.testing.assert_array_equal(frame["raw1 (uV)"].to_numpy(), table["raw1_uV"])
        # Without the parameter (and the setting off) the layout is as it always was.
        classic = os.path.join(PROGRAMS["folder"], "history-notes.csv")
        self.scope.export("history_csv", classic, seconds=1)
        with open(classic) as f:
            self.assertTrue(f.readline().startswith("# program:"))

    def test_errors_carry_code_message_and_data(self):
        E = self.vo.RemoteError
        cases = [
            ("more than 300 s", {"seconds": 301}, E.INVALID_PARAMS),
            ("negative first", {"first": -1, "count": 1}, E.INVALID_PARAMS),
            ("huge count", {"first": 0, "count": 10 ** 12}, E.INVALID_PARAMS),
            ("trace 3", {"trace": 3, "seconds": 1}, E.INVALID_PARAMS),
        ]
        for name, params, code in cases:
            with self.subTest(name):
                with self.assertRaises(E) as caught:
                    self.scope.fetch(**params)
                self.assertEqual(caught.exception.code, code)
                self.assertTrue(caught.exception.message)
        held = self.scope.status()["history_samples"]
        with self.assertRaises(E) as caught:
            self.scope.fetch(first=held + 100000, count=1)
        self.assertGreaterEqual(caught.exception.data["history_samples"], held)
        with self.assertRaises(E) as caught:
            self.scope.call("no_such_method")
        self.assertEqual(caught.exception.code, E.METHOD_NOT_FOUND)
        with self.assertRaises(E) as caught:
            self.scope.set({"trigger.mode": "sideways"})
        self.assertEqual(caught.exception.code, E.INVALID_PARAMS)
        # The connection goes on after every error.
        self.assertIn("mode", self.scope.status())

    def test_wait_and_the_other_methods(self):
        self.playing_with(0.1)
        self.assertEqual(self.scope.wait(until="sweep", timeout_ms=20000)["event"], "sweep")
        self.scope.set(timebase_ms=7158278)  # no sweep ends now
        with self.assertRaises(self.vo.RemoteError) as caught:
            self.scope.wait(until="sweep", timeout_ms=300)
        self.assertEqual(caught.exception.code, self.vo.RemoteError.TIMED_OUT)
        self.scope.set(timebase_ms=201)
        self.assertEqual(self.scope.get("timebase_ms"), {"timebase_ms": 201})
        picture = self.scope.screenshot()
        self.assertTrue(picture["png"].startswith(b"\x89PNG"))
        shown = self.scope.screenshot(overlays=True)
        self.assertEqual((shown["width"], shown["height"]), (picture["width"], picture["height"]))
        self.assertEqual(self.scope.filters(trace1="spike_band")["trace1"], "spike_band")
        self.assertEqual(self.scope.filters(trace1="none")["trace1"], "none")
        self.assertEqual(self.scope.acquisition()["mode"], "normal")
        self.assertEqual(self.scope.spikes(threshold=-5)["threshold"], -5)
        self.assertFalse(self.scope.snapshot()["taken"])
        self.assertEqual(len(self.scope.measure()["traces"]), 2)
        self.assertIn("visible", self.scope.cursors())
        ocf = os.path.join(PROGRAMS["folder"], "settings.ocf")
        self.scope.save(ocf)
        self.assertEqual(os.path.getsize(ocf), 101)
        self.scope.pause()
        try:
            self.assertIn("view_start", self.scope.left())
        except self.vo.RemoteError as e:  # a history of one sweep has none before it
            self.assertEqual(e.code, self.vo.RemoteError.MESSAGE)
        self.assertEqual(self.scope.scroll()["play"], "scroll")

    def test_a_stream_gets_every_sample_in_order(self):
        self.playing_with(0.1)
        got = [[], []]
        blocks = 0
        number = None
        deadline = time.monotonic() + 30
        for block in self.scope.stream(events=True):
            if isinstance(block, self.vo.Event):
                continue
            self.assertEqual(block.sequence, blocks)
            self.assertEqual(block.dropped, 0)
            if number is not None:
                self.assertEqual(block.number, number, "a block was lost or repeated")
            number = block.number + block.count
            for t in block.traces:
                got[t.trace - 1].append(t.raw)
            blocks += 1
            if time.monotonic() > deadline:
                break
        self.assertGreater(blocks, 50)
        one, two = np.concatenate(got[0]), np.concatenate(got[1])
        self.assertGreater(len(one), 29 * RATE)
        self.assertEqual(expect_recording(self, self.rec[:, 0], one),
                         expect_recording(self, self.rec[:, 1], two))
        # The subscription ended with the loop: the connection answers as before.
        self.assertIn("mode", self.scope.status())

    def test_a_stalled_stream_is_dropped_and_recovers(self):
        self.playing_with(0.1)
        with self.vo.Oscilloscope() as other:
            other.call("subscribe", {"queue_ms": 200})
            time.sleep(6)  # not reading: the connection and then the queue fill
            dropped_at = None
            previous = None
            for i in range(400):
                message = json.loads(other._read_line(10))
                if message.get("method") != "samples":
                    continue
                block = self.vo.StreamBlock(message["params"])
                if block.dropped and dropped_at is None:
                    dropped_at = block
                elif dropped_at is not None and previous is not None:
                    self.assertEqual(block.number, previous.number + previous.count)
                previous = block
                if dropped_at is not None and block.sequence > dropped_at.sequence + 20:
                    break
            self.assertIsNotNone(dropped_at, "nothing was dropped")
            self.assertGreater(previous.sequence, dropped_at.sequence + 20)

    def test_the_examples_run(self):
        examples = os.path.join(PROGRAMS["package"], "examples")
        env = dict(os.environ)
        env["PYTHONPATH"] = PROGRAMS["package"]
        out = os.path.join(PROGRAMS["folder"], "shot.npy")
        self.playing_with(0.1)
        run = subprocess.run([sys.executable, os.path.join(examples, "single_shot.py"), "--out",
                              out], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        shot = np.load(out)
        # The sweep on screen, whole.
        span = self.scope.measure()["traces"][0]["span"]
        self.assertEqual(shot.shape, (span["samples"],))
        self.assertGreater(span["samples"], RATE)
        expect_recording(self, self.rec[:, 0], (shot / 0.25).astype(np.int16))

        self.playing_with(2)
        out = os.path.join(PROGRAMS["folder"], "last.npy")
        run = subprocess.run([sys.executable, os.path.join(examples, "save_npy.py"), "--seconds",
                              "2", "--out", out], env=env, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        saved = np.load(out)
        self.assertEqual(saved.shape, (2, 2 * RATE))
        expect_recording(self, self.rec[:, 1], saved[1])

        run = subprocess.run([sys.executable, os.path.join(examples, "live_rms.py"), "--seconds",
                              "1"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("RMS", run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
