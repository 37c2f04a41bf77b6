#!/usr/bin/env python3
"""A single shot on trace 1 into numpy: arms a NORMAL trigger, waits for the shot, then takes
exactly the samples of the sweep on screen, in the trace's unit."""
import argparse

import numpy as np

from veltrane_oscilloscope import Oscilloscope

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--level", type=int, default=0, help="trigger level in the trace's unit")
parser.add_argument("--out", default="single-shot.npy", help="where the samples go (NPY)")
args = parser.parse_args()

with Oscilloscope() as scope:
    scope.set({
        "mode": "time",
        "trigger.mode": "normal",
        "trigger.source": "ch1",
        "trigger.slope": "rise",
        "trigger.level": args.level,
        "trigger.single_shot": True,
    })
    scope.play()  # arms the shot (also after an earlier one paused the display)
    scope.wait(until="single_shot", timeout_ms=30000)
    # The sweep the display shows now: its first history position and length.
    span = scope.measure()["traces"][0]["span"]
    shot = scope.fetch(first=span["first"], count=span["samples"], trace=1)
    trace = shot.trace(1)
    values = trace.values()
    np.save(args.out, values)
    print("%d samples of %s at %d S/s: min %.2f %s, max %.2f %s; saved %s" % (
        len(values), trace.label, shot.rate, values.min(), trace.unit, values.max(), trace.unit,
        args.out))
