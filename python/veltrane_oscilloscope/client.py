"""The client: finds the oscilloscope's socket, sends one request at a time and turns the
answers into Python values (numpy arrays for samples when numpy is there)."""
import array
import base64
import collections
import json
import os
import re
import socket
import sys

try:
    import numpy
except ImportError:  # numpy is optional: samples come as lists then
    numpy = None

_SOCKET_NAME = re.compile(r"^([1-9][0-9]*)\.sock$")
# What a socket address holds; a longer path is reached through the folder's descriptor.
_MAX_ADDRESS = 107
_DEFAULT_WAIT_MS = 10000
_WAIT_MARGIN_S = 10.0


class RemoteError(Exception):
    """An error answer of the oscilloscope: `code` (JSON-RPC), `message` and `data` (or None)."""

    PARSE_ERROR = -32700
    INVALID_REQUEST = -32600
    METHOD_NOT_FOUND = -32601
    INVALID_PARAMS = -32602
    INTERNAL_ERROR = -32603
    MESSAGE = -32000  # what the oscilloscope would have said in a message box
    TIMED_OUT = -32001  # a wait ran out of time
    NOT_POSSIBLE_NOW = -32002  # the control is not offered in the current state

    def __init__(self, code, message, data=None):
        super().__init__("%s (%d)" % (message, code))
        self.code = code
        self.message = message
        self.data = data


def socket_folder():
    """The folder the oscilloscopes' sockets are in, as the program chooses it."""
    scope = os.environ.get("VQ_IPC_SCOPE", "")
    suffix = "." + scope if scope else ""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        return os.path.join(runtime, "veltrane-oscilloscope" + suffix)
    return "/tmp/veltrane-oscilloscope-%d%s" % (os.geteuid(), suffix)


def find_sockets(folder=None):
    """{pid: path} of the sockets in the folder (some may be left by programs that ended)."""
    folder = folder or socket_folder()
    try:
        names = os.listdir(folder)
    except OSError:
        return {}
    found = {}
    for name in names:
        match = _SOCKET_NAME.match(name)
        if match:
            found[int(match.group(1))] = os.path.join(folder, name)
    return found


def _connect(path, timeout):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.settimeout(timeout)
        if len(os.fsencode(path)) <= _MAX_ADDRESS:
            sock.connect(path)
        else:
            folder, name = os.path.split(path)
            fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                sock.connect("/proc/self/fd/%d/%s" % (fd, name))
            finally:
                os.close(fd)
    except BaseException:
        sock.close()
        raise
    return sock


def _decode_int16(data):
    """Little-endian int16 from base64: a numpy array, or an array.array without numpy."""
    raw = base64.b64decode(data)
    if numpy is not None:
        return numpy.frombuffer(raw, dtype="<i2").astype(numpy.int16)
    values = array.array("h")
    values.frombytes(raw)
    if sys.byteorder != "little":
        values.byteswap()
    return values


class TraceSamples:
    """One trace's samples of a `samples` answer: `raw` A/D values and what they mean."""

    def __init__(self, answer):
        self.trace = answer["trace"]
        self.channel = answer["channel"]
        self.label = answer.get("label")  # not in a subscription's blocks
        self.unit = answer["unit"]
        self.scale = answer["scale"]  # one A/D step in `unit`
        self.filtered = answer.get("filtered")  # a display filter is on (the samples are raw)
        self.raw = _decode_int16(answer["data"])

    def values(self, as_list=False):
        """The samples in the trace's unit: float64 numpy array, or a list of floats."""
        if numpy is not None and not as_list:
            return self.raw.astype(numpy.float64) * self.scale
        return [s * self.scale for s in self.raw]

    def __len__(self):
        return len(self.raw)

    def __repr__(self):
        return "TraceSamples(trace=%d, channel=%s, %d samples, %s per step %s)" % (
            self.trace, self.channel, len(self.raw), self.scale, self.unit)


class SampleBlock:
    """A `samples` answer: `rate`, the history position `first` and `count` of its samples, the
    wall-clock `time` of the first (seconds since 1970, or None), `history_samples`, and the
    `traces` (TraceSamples)."""

    def __init__(self, answer):
        self.rate = answer["rate"]
        self.first = answer["first"]
        self.count = answer["count"]
        self.time = answer["time"]
        self.history_samples = answer["history_samples"]
        self.traces = [TraceSamples(t) for t in answer["traces"]]

    def trace(self, number):
        for t in self.traces:
            if t.trace == number:
                return t
        raise KeyError("trace %d is not in the answer" % number)

    def __repr__(self):
        return "SampleBlock(first=%d, count=%d, rate=%s, traces=%s)" % (
            self.first, self.count, self.rate, [t.trace for t in self.traces])


class StreamBlock:
    """One block of a subscription: `sequence` (0, 1, 2 ...), the sample `number` of its first
    sample (the next block's is number + count while none was dropped), its history position
    `first`, `count`, `rate`, `time` of the first sample, the blocks `dropped` before it, and
    the `traces` (TraceSamples)."""

    def __init__(self, params):
        self.sequence = params["sequence"]
        self.number = params["number"]
        self.first = params["first"]
        self.count = params["count"]
        self.rate = params["rate"]
        self.time = params["time"]
        self.dropped = params["dropped"]
        self.traces = [TraceSamples(t) for t in params["traces"]]

    def trace(self, number):
        for t in self.traces:
            if t.trace == number:
                return t
        raise KeyError("trace %d is not in the block" % number)

    def __repr__(self):
        return "StreamBlock(sequence=%d, number=%d, count=%d, dropped=%d)" % (
            self.sequence, self.number, self.count, self.dropped)


class Event(dict):
    """A capture event of a subscription with events=True: {"event": "trigger", "trace": 1,
    "position": P}, {"event": "sweep_end", "position": P, "samples": N} or
    {"event": "single_shot"}."""


class Oscilloscope:
    """A connection to one running oscilloscope.

    Without `path` it finds the socket as the program makes it: the one with `pid`, or the only
    one running. `timeout` (seconds) bounds each call's answer; `wait` gets its own time-out
    plus a margin. Every method returns the call's result (a dict) or raises RemoteError.
    """

    def __init__(self, path=None, pid=None, timeout=30.0):
        self.timeout = timeout
        self._sock = None
        self._next_id = 1
        self._pending = bytearray()
        self.notifications = collections.deque()  # those read while waiting for an answer
        if path is None:
            path = self._find(pid)
        self.path = path
        self._sock = _connect(path, timeout)

    @staticmethod
    def _find(pid):
        sockets = find_sockets()
        if pid is not None:
            candidates = {pid: sockets[pid]} if pid in sockets else {}
        else:
            candidates = sockets
        live = []
        for found_pid, path in sorted(candidates.items()):
            try:
                _connect(path, 2.0).close()
                live.append(path)
            except OSError:
                pass  # left behind by a program that has ended
        if len(live) == 1:
            return live[0]
        if not live:
            raise ConnectionError("no oscilloscope%s is running with the remote interface on (%s)"
                                  % (" %d" % pid if pid is not None else "", socket_folder()))
        raise ConnectionError("%d oscilloscopes are running: choose one with pid= or path="
                              % len(live))

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    # ---- the protocol

    def _send(self, request):
        if self._sock is None:
            raise ConnectionError("the connection is closed")
        self._sock.sendall(json.dumps(request, separators=(",", ":")).encode("utf-8") + b"\n")

    def _read_line(self, timeout):
        self._sock.settimeout(timeout)
        searched = 0  # a long answer is searched once, not again per piece
        while True:
            newline = self._pending.find(b"\n", searched)
            if newline >= 0:
                line = bytes(self._pending[:newline])
                del self._pending[:newline + 1]
                return line
            searched = len(self._pending)
            data = self._sock.recv(1 << 20)
            if not data:
                self.close()
                raise ConnectionError("the oscilloscope closed the connection")
            self._pending += data

    def _answer(self, request_id, timeout):
        while True:
            try:
                line = self._read_line(timeout)
            except socket.timeout:
                # The answer may still come: this connection can no longer tell it apart.
                self.close()
                raise TimeoutError("no answer within %s s" % timeout) from None
            message = json.loads(line)
            if "id" not in message and "method" in message:
                self.notifications.append(message)
                continue
            if message.get("id") != request_id:
                continue
            if "error" in message:
                e = message["error"]
                raise RemoteError(e.get("code", 0), e.get("message", ""), e.get("data"))
            return message["result"]

    def call(self, method, params=None, timeout=None):
        """One request; its result, or RemoteError."""
        request_id = self._next_id
        self._next_id += 1
        request = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params:
            request["params"] = params
        self._send(request)
        return self._answer(request_id, self.timeout if timeout is None else timeout)

    # ---- the methods

    def status(self):
        return self.call("status")

    def get(self, *names):
        """Some settings by name, or all of them."""
        return self.call("get", {"names": list(names)} if names else None)

    def set(self, settings=None, **more):
        """Settings by name: set({"trace1.enabled": True}, timebase_ms=20)."""
        params = dict(settings or {})
        params.update(more)
        return self.call("set", params)

    def play(self):
        return self.call("play")

    def pause(self):
        return self.call("pause")

    def scroll(self):
        return self.call("scroll")

    def left(self):
        return self.call("left")

    def right(self):
        return self.call("right")

    def open(self, path):
        return self.call("open", {"path": os.path.abspath(path)})

    def save(self, path):
        return self.call("save", {"path": os.path.abspath(path)})

    def screenshot(self, path=None, overlays=False):
        """The display as PNG: written to `path`, or returned as bytes under "png"; with
        `overlays` the labels, cursors and reference traces as the screen shows them."""
        params = {"overlays": True} if overlays else {}
        if path is not None:
            params["path"] = os.path.abspath(path)
            return self.call("screenshot", params)
        result = self.call("screenshot", params)
        result["png"] = base64.b64decode(result.pop("png_base64"))
        return result

    def wait(self, until=None, timeout_ms=None):
        """Until the next sweep ends ("sweep") or a single shot completes ("single_shot")."""
        params = {}
        if until is not None:
            params["until"] = until
        if timeout_ms is not None:
            params["timeout_ms"] = timeout_ms
        waited = (_DEFAULT_WAIT_MS if timeout_ms is None else timeout_ms) / 1000.0
        return self.call("wait", params, timeout=waited + _WAIT_MARGIN_S)

    def export(self, kind, path, seconds=None, table=None):
        """File > Export to `path`: "sweep_csv", "history_csv", "history_wav", "spectrum_csv"
        or "display_png"; `seconds` of history for the history kinds; `table` True for a CSV
        with its header row first (numpy.genfromtxt(path, delimiter=",", names=True))."""
        params = {"kind": kind, "path": os.path.abspath(path)}
        if seconds is not None:
            params["seconds"] = seconds
        if table is not None:
            params["table"] = table
        return self.call("export", params)

    def measure(self, levels=None, **more):
        """The measurements; levels as {"trace1.level": -40, "trace1.slope": "falling"}."""
        params = dict(levels or {})
        params.update(more)
        return self.call("measure", params)

    def cursors(self, settings=None, **more):
        params = dict(settings or {})
        params.update(more)
        return self.call("cursors", params)

    def filters(self, **settings):
        """Display filters: trace1=, trace2= ("none", "spike_band", "field_potential",
        "mains_notch"), mains_hz= (50 or 60)."""
        return self.call("filters", settings)

    def acquisition(self, **settings):
        """mode= ("normal", "average", "persistence"), sweeps=, exponential=,
        persistence_depth=."""
        return self.call("acquisition", settings)

    def spikes(self, **settings):
        """trigger=, threshold= (sigma, -8 ... -3), overlay=."""
        return self.call("spikes", settings)

    def audio(self, **settings):
        """The audio monitor: enabled=, trace= (1 or 2), volume_db=, muted=."""
        return self.call("audio", settings)

    def snapshot(self, action=None, path=None):
        """The reference traces: action "take", "clear", "save" or "load" (with `path`)."""
        params = {}
        if action is not None:
            params["action"] = action
        if path is not None:
            params["path"] = os.path.abspath(path)
        return self.call("snapshot", params)

    def fetch(self, seconds=None, first=None, count=None, trace=None):
        """The `samples` answer as a SampleBlock: the newest `seconds`, or `count` samples from
        history position `first` (to the newest without `count`); `trace` 1 or 2, or every
        trace switched on."""
        params = {}
        for name, value in (("seconds", seconds), ("first", first), ("count", count),
                            ("trace", trace)):
            if value is not None:
                params[name] = value
        return SampleBlock(self.call("samples", params))

    def stream(self, trace=None, interval_ms=None, events=False, queue_ms=None, timeout=None):
        """Subscribes and yields the live blocks (StreamBlock) as they come, and with
        events=True the capture events (Event) among them; ends the subscription when the
        iteration ends. `timeout` (seconds, default the connection's) bounds the wait for each.
        Other calls on this connection meanwhile keep the blocks that arrive for later."""
        params = {"events": bool(events)}
        for name, value in (("trace", trace), ("interval_ms", interval_ms),
                            ("queue_ms", queue_ms)):
            if value is not None:
                params[name] = value
        self.call("subscribe", params)
        wait = self.timeout if timeout is None else timeout
        try:
            while True:
                while self.notifications:
                    item = self._stream_item(self.notifications.popleft())
                    if item is not None:
                        yield item
                try:
                    message = json.loads(self._read_line(wait))
                except socket.timeout:
                    raise TimeoutError("no block within %s s" % wait) from None
                if "id" not in message:
                    self.notifications.append(message)
        finally:
            if self._sock is not None:
                try:
                    self.call("unsubscribe")
                except (RemoteError, OSError):
                    pass
                self.notifications.clear()

    @staticmethod
    def _stream_item(message):
        method = message.get("method")
        if method == "samples":
            return StreamBlock(message["params"])
        if method == "event":
            return Event(message["params"])
        return None

    def samples(self, seconds=None, first=None, count=None, trace=None, raw=False,
                as_list=False):
        """Samples of the history, as fetch() asks for them: in the trace's unit (float64), or
        the raw int16 A/D values with raw=True. One trace: a 1-D array; several: one row per
        trace. Without numpy (or with as_list=True) lists instead."""
        block = self.fetch(seconds=seconds, first=first, count=count, trace=trace)
        use_numpy = numpy is not None and not as_list
        rows = []
        for t in block.traces:
            if raw:
                rows.append(t.raw if use_numpy else list(t.raw))
            else:
                rows.append(t.values(as_list=not use_numpy))
        if len(rows) == 1:
            return rows[0]
        return numpy.vstack(rows) if use_numpy else rows
