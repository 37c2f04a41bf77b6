#!/usr/bin/env python3
"""A live RMS monitor: follows trace 1 through a subscription and prints the RMS (of the signal
minus its mean) of every window, with a warning when blocks were dropped."""
import argparse
import time

import numpy as np

from veltrane_oscilloscope import Oscilloscope

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--window", type=float, default=0.1, help="seconds per RMS value")
parser.add_argument("--seconds", type=float, default=0, help="stop after this long (0: never)")
args = parser.parse_args()

with Oscilloscope() as scope:
    pending = []
    held = 0
    end = time.monotonic() + args.seconds if args.seconds > 0 else None
    for block in scope.stream(trace=1):
        if block.dropped:
            print("(%d blocks dropped: this script did not keep up)" % block.dropped)
            pending, held = [], 0
        trace = block.trace(1)
        pending.append(trace.values())
        held += block.count
        if held >= args.window * block.rate:
            values = np.concatenate(pending)
            print("%s RMS %.2f %s over %d samples" % (
                time.strftime("%H:%M:%S", time.localtime(block.time or time.time())),
                float(np.std(values)), trace.unit, len(values)), flush=True)
            pending, held = [], 0
        if end is not None and time.monotonic() > end:
            break
