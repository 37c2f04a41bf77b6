#!/usr/bin/env python3
"""Saves the newest seconds of every trace switched on as NPY: the raw int16 A/D values (one
row per trace) and, beside them, what they mean."""
import argparse
import json
import time

import numpy as np

from veltrane_oscilloscope import Oscilloscope

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--seconds", type=float, default=10.0)
parser.add_argument("--out", default="last.npy")
args = parser.parse_args()

with Oscilloscope() as scope:
    # A history that has just started (after Play) may hold less: wait for enough of it.
    deadline = time.monotonic() + args.seconds + 30
    while scope.status()["history_seconds"] < args.seconds and time.monotonic() < deadline:
        time.sleep(0.2)
    block = scope.fetch(seconds=args.seconds)
    raw = np.vstack([t.raw for t in block.traces])
    np.save(args.out, raw)
    meta = {"rate": block.rate, "first": block.first, "time": block.time,
            "traces": [{"trace": t.trace, "label": t.label, "unit": t.unit, "scale": t.scale}
                       for t in block.traces]}
    with open(args.out + ".json", "w") as f:
        json.dump(meta, f, indent=1)
    print("saved %s: %d traces x %d samples (values = raw x scale)" % (
        args.out, raw.shape[0], raw.shape[1]))
