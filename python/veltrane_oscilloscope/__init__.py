"""Scripting a running oscilloscope through its remote interface (JSON-RPC 2.0 lines over a
Unix-domain socket): settings, single shots, waits, pictures, exports, measurements and the
samples themselves.

    from veltrane_oscilloscope import Oscilloscope
    scope = Oscilloscope()
    uv = scope.samples(seconds=1, trace=1)   # numpy array in the trace's unit
"""
from .client import (
    Event,
    Oscilloscope,
    RemoteError,
    SampleBlock,
    StreamBlock,
    TraceSamples,
    find_sockets,
    socket_folder,
)

__all__ = [
    "Event",
    "Oscilloscope",
    "RemoteError",
    "SampleBlock",
    "StreamBlock",
    "TraceSamples",
    "find_sockets",
    "socket_folder",
]
__version__ = "1.0.0"
