#!/usr/bin/python3
"""A subscriber written from the stream format's description (docs/network.md) reads what
hestral-bridge publishes of a known signal, and must get every sample of it, scaled to
microvolts, with message numbers and sample numbers that never skip.

The signal: hestral-sim replays a raw int16 file whose samples are a formula of frame and
channel, at 0.25 uV per bit, so the subscriber knows every value the bridge has to send.

Usage: bridge_client_test.py HESTRAL_SIM HESTRAL_BRIDGE
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import uuid

import numpy as np
import zmq

CHANNELS = 4
RATE = 30000
FRAMES = 2 * RATE + 777  # not a multiple of the block: the loop's seam lands inside blocks
UV_PER_BIT = 0.25
RECEIVE_SECONDS = 3.0


def pattern():
    t = np.arange(FRAMES, dtype=np.int64)[:, None]
    c = np.arange(CHANNELS, dtype=np.int64)[None, :]
    return (((t * (c + 1) * 37 + c * 5000) % 60001) - 30000).astype(np.int16)


def free_port_pair():
    for _ in range(50):
        with socket.socket() as a:
            a.bind(("127.0.0.1", 0))
            port = a.getsockname()[1]
            if port >= 65534:
                continue
            with socket.socket() as b:
                try:
                    b.bind(("127.0.0.1", port + 1))
                except OSError:
                    continue
            return port
    raise RuntimeError("no two free ports in a row")


def start_bridge(bridge_path, args, env):
    """The bridge on two free ports; another program may take them between our look and the
    bridge's bind, and then the bridge ends at once and is started on others."""
    for _ in range(5):
        port = free_port_pair()
        bridge = subprocess.Popen([bridge_path, "--bind", "tcp://127.0.0.1:%d" % port] + args,
                                  env=env, stdout=subprocess.PIPE, text=True)
        try:
            bridge.wait(0.5)
        except subprocess.TimeoutExpired:
            return bridge, port
    fail("the bridge could not bind")


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def main():
    sim_path, bridge_path = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env["VQ_IPC_SCOPE"] = "bridgepy%d" % os.getpid()
    signal = pattern()
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "signal.raw")
        signal.tofile(raw)
        sim = subprocess.Popen([sim_path, "--quiet", "--replay", raw, "--raw-rate", str(RATE),
                                "--raw-channels", str(CHANNELS), "--raw-uv-per-bit",
                                str(UV_PER_BIT), "--duration", "20"], env=env)
        bridge, port = start_bridge(bridge_path, ["--channels", "1-4", "--quiet"], env)
        endpoint = "tcp://127.0.0.1:%d" % port
        try:
            check(endpoint, port, signal)
        finally:
            sim.terminate()
            sim.wait(10)
            out, _ = bridge.communicate(timeout=10)
        print(out.strip())
        if bridge.returncode != 0:
            fail("the bridge ended with %d" % bridge.returncode)
        if "the acquisition application went away" not in out:
            fail("the bridge did not notice the simulator's end")
    print("PASS")


def check(endpoint, port, signal):
    context = zmq.Context()
    data = context.socket(zmq.SUB)
    data.setsockopt(zmq.SUBSCRIBE, b"")
    data.connect(endpoint)
    heartbeat = context.socket(zmq.REQ)
    heartbeat.setsockopt(zmq.LINGER, 0)
    heartbeat.connect("tcp://127.0.0.1:%d" % (port + 1))
    heartbeat.send_string(json.dumps({"application": "format test", "uuid": str(uuid.uuid4()),
                                      "type": "heartbeat"}))
    answered = False
    last_message = None
    next_sample = {}
    received = {c: 0 for c in range(CHANNELS)}
    start = None
    deadline = time.time() + 15
    while time.time() < deadline:
        if heartbeat.poll(0):
            heartbeat.recv()
            answered = True
        if not data.poll(200):
            continue
        frames = data.recv_multipart()
        if len(frames) != 3:
            fail("a message of %d frames" % len(frames))
        if frames[0] != b"DATA\x00":
            fail("envelope %r" % frames[0])
        header = json.loads(frames[1].decode("utf-8"))
        if header["type"] != "data":
            continue
        if last_message is not None and header["message_num"] != last_message + 1:
            fail("message %d after %d" % (header["message_num"], last_message))
        last_message = header["message_num"]
        content = header["content"]
        channel = content["channel_num"]
        n = content["num_samples"]
        first = content["sample_num"]
        if not 0 <= channel < CHANNELS:
            fail("channel_num %d was not asked for" % channel)
        if content["sample_rate"] != RATE or header["data_size"] != 4 * n:
            fail("header %r" % header)
        samples = np.frombuffer(frames[2], dtype="<f4")
        if samples.size != n:
            fail("%d samples for num_samples %d" % (samples.size, n))
        if channel in next_sample and first != next_sample[channel]:
            fail("channel %d: sample_num %d after %d" % (channel, first, next_sample[channel]))
        next_sample[channel] = first + n
        # The simulator's tick t plays frame t of the looped file; sample_num counts ticks.
        frames_played = (first + np.arange(n)) % FRAMES
        expected = signal[frames_played, channel].astype(np.float32) * np.float32(UV_PER_BIT)
        if not np.array_equal(samples, expected):
            bad = int(np.argmax(samples != expected))
            fail("channel %d sample %d: %r, expected %r" % (channel, first + bad, samples[bad],
                                                            expected[bad]))
        received[channel] += n
        if start is None:
            start = time.time()
        if time.time() - start >= RECEIVE_SECONDS and answered:
            break
    if not answered:
        fail("no answer to the heartbeat")
    for c in range(CHANNELS):
        if received[c] < RATE * (RECEIVE_SECONDS - 0.5):
            fail("channel %d: only %d samples" % (c, received[c]))
    print("received %s samples, every one as expected" % received)


if __name__ == "__main__":
    main()
