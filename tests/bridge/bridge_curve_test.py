#!/usr/bin/python3
"""CURVE on the stream, with the real programs on loopback: hestral-bridge --keygen writes
private key files; a bridge with --key and --clients serves only the listed subscribers (a
client with another key, or none, gets nothing); hestral-sim --zmq with the keys plays the
stream; the heartbeat socket answers a heartbeat and leaves anything else unanswered.

Usage: bridge_curve_test.py HESTRAL_SIM HESTRAL_BRIDGE
"""
import json
import os
import socket
import stat
import subprocess
import sys
import tempfile
import time

import zmq


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def free_port_pair():
    for _ in range(50):
        with socket.socket() as a:
            a.bind(("127.0.0.1", 0))
            port = a.getsockname()[1]
            with socket.socket() as b:
                try:
                    b.bind(("127.0.0.1", port + 1))
                except OSError:
                    continue
            return port
    raise RuntimeError("no two free ports in a row")


def read_keys(path):
    keys = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                name, value = line.split("=", 1)
                keys[name.strip()] = value.strip().strip('"')
    return keys


def keygen(bridge, path):
    subprocess.run([bridge, "--keygen", path], check=True, stdout=subprocess.DEVNULL)
    for p in (path, path + ".pub"):
        mode = stat.S_IMODE(os.stat(p).st_mode)
        if mode != 0o600:
            fail("%s has mode %o" % (p, mode))
    return read_keys(path)


def blocks_received(context, endpoint, server_public, client=None, seconds=1.5):
    sub = context.socket(zmq.SUB)
    sub.setsockopt(zmq.LINGER, 0)
    if server_public is not None:
        sub.curve_serverkey = server_public.encode()
        public, secret = client if client else zmq.curve_keypair()
        sub.curve_publickey = public if isinstance(public, bytes) else public.encode()
        sub.curve_secretkey = secret if isinstance(secret, bytes) else secret.encode()
    sub.setsockopt(zmq.SUBSCRIBE, b"")
    sub.connect(endpoint)
    n = 0
    end = time.time() + seconds
    while time.time() < end:
        if sub.poll(100):
            frames = sub.recv_multipart()
            if json.loads(frames[1])["type"] == "data":
                n += 1
    sub.close()
    return n


def main():
    sim_path, bridge_path = sys.argv[1], sys.argv[2]
    if not zmq.has("curve"):
        print("SKIP: this libzmq has no CURVE")
        return
    scope = "bridgecurve%d" % os.getpid()
    env = dict(os.environ, VQ_IPC_SCOPE=scope)
    with tempfile.TemporaryDirectory() as folder:
        server = keygen(bridge_path, os.path.join(folder, "bridge.key"))
        viewer = keygen(bridge_path, os.path.join(folder, "viewer.key"))
        other = keygen(bridge_path, os.path.join(folder, "other.key"))
        if subprocess.run([bridge_path, "--keygen", os.path.join(folder, "bridge.key")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            fail("--keygen overwrote a key")
        os.chmod(os.path.join(folder, "viewer.key"), 0o640)
        refused = subprocess.run([bridge_path, "--key", os.path.join(folder, "viewer.key")],
                                 env=env, capture_output=True, text=True, timeout=10)
        if refused.returncode == 0 or "chmod 600" not in refused.stderr:
            fail("a secret key others can read was taken: %r" % refused.stderr)
        os.chmod(os.path.join(folder, "viewer.key"), 0o600)
        # Another interface without a key is refused before anything starts.
        open_bind = subprocess.run([bridge_path, "--bind", "tcp://0.0.0.0:5599"], env=env,
                                   capture_output=True, text=True, timeout=10)
        if open_bind.returncode == 0 or "--key" not in open_bind.stderr:
            fail("publishing on every interface without a key: %r" % open_bind.stderr)

        clients = os.path.join(folder, "clients")
        with open(clients, "w") as f:
            f.write("# the viewers that may subscribe\npublic-key = %s\n" % viewer["public-key"])
        sim = subprocess.Popen([sim_path, "--quiet", "--duration", "30"], env=env)
        # Another program may take the ports between our look and the bridge's bind: then the
        # bridge ends at once and is started on others.
        for _ in range(5):
            port = free_port_pair()
            endpoint = "tcp://127.0.0.1:%d" % port
            bridge = subprocess.Popen([bridge_path, "--quiet", "--bind", endpoint, "--channels",
                                       "1-4", "--key", os.path.join(folder, "bridge.key"),
                                       "--clients", clients], env=env, stdout=subprocess.DEVNULL)
            try:
                bridge.wait(0.5)
            except subprocess.TimeoutExpired:
                break
        context = zmq.Context()
        try:
            listed = (viewer["public-key"], viewer["secret-key"])
            unlisted = (other["public-key"], other["secret-key"])
            if blocks_received(context, endpoint, server["public-key"], listed) == 0:
                fail("a listed viewer got nothing")
            if blocks_received(context, endpoint, server["public-key"], unlisted) != 0:
                fail("a viewer not in the clients file got blocks")
            if blocks_received(context, endpoint, None) != 0:
                fail("a client without CURVE got blocks")

            # The heartbeat socket, encrypted the same way: a heartbeat is answered, anything
            # else is not.
            def request(text):
                req = context.socket(zmq.REQ)
                req.setsockopt(zmq.LINGER, 0)
                req.curve_serverkey = server["public-key"].encode()
                req.curve_publickey = viewer["public-key"].encode()
                req.curve_secretkey = viewer["secret-key"].encode()
                req.connect("tcp://127.0.0.1:%d" % (port + 1))
                req.send_string(text)
                answer = req.recv() if req.poll(1500) else None
                req.close()
                return answer
            if request('{"application": "t", "uuid": "1", "type": "heartbeat"}') != \
                    b"heartbeat received":
                fail("no answer to a heartbeat")
            for bad in ['{"type": "heartbeat"}', "hello", '{"application": "t", "uuid": "1", '
                        '"type": "event"}']:
                if request(bad) is not None:
                    fail("an answer to %r" % bad)

            # The simulator plays the encrypted stream with the viewer's keys.
            sim_env = dict(os.environ, VQ_IPC_SCOPE=scope + "b")
            player = subprocess.run([sim_path, "--quiet", "--duration", "2", "--zmq", endpoint,
                                     "--zmq-uv-per-bit", "0.25",
                                     "--zmq-server-key", os.path.join(folder, "bridge.key.pub"),
                                     "--zmq-key", os.path.join(folder, "viewer.key")],
                                    env=sim_env, capture_output=True, text=True, timeout=20)
            summary = player.stdout.strip().splitlines()[-1] if player.stdout.strip() else ""
            print(summary)
            if player.returncode != 0 or "stream: 0 blocks" in summary or "blocks" not in summary:
                fail("hestral-sim --zmq with keys: %r %r" % (player.stdout, player.stderr))
        finally:
            context.destroy(linger=0)
            bridge.terminate()
            sim.terminate()
            bridge.wait(10)
            sim.wait(10)
    print("PASS")


if __name__ == "__main__":
    main()
