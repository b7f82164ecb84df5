#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus (the layout is Decode() in plugin_fuzz.cpp)."""
import os, re, struct, sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)
DEPTH = {8: 0, 16: 1, 32: 2}
# The scripting keys in the order of the plug-in's parameter table: the harness picks a
# key by its index there.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "plugin",
                       "FilterParamTable.h")) as table:
    KEYS = re.findall(r'PIFourCC\("(\w{4})"\)', table.read())
assert len(KEYS) == 14, KEYS

def seed(name, w, h, planes=3, depth=8, op=1, bw=1, gc=1, steps=(2,), big=False,
         pixel=0, rect=None, extra=b"", flags=0, descriptor=None, faults=b"\0\0\0\0",
         block=None, bufpad=8):
    b = bytes([flags, 255 if big else 0]) + struct.pack("<HH", w, h)
    b += bytes([planes, DEPTH.get(depth, depth), 3, bufpad, pixel]) + struct.pack("<I", 12345)
    if rect is None:
        b += bytes([0])
    else:
        b += bytes([1]) + struct.pack("<HHHH", *rect)
    b += faults + bytes([0])             # handle, advanceState, close, rows; play info
    if block is None:
        b += bytes([1, op - 1, bw - 1, gc]) + extra   # structured block
    else:
        b += block
    if descriptor is None:
        b += bytes([0])
    else:
        b += bytes([0x80 | len(descriptor)])
        for key, kind, value in descriptor:
            b += bytes([KEYS.index(key)])
            if kind == "f":
                b += bytes([4 | 1]) + struct.pack("<d", value)
            elif kind == "i":
                b += bytes([0, value])
            else:
                b += bytes([2 | (8 if value else 0)])
    b += bytes([len(steps) - 1]) + bytes(steps)
    with open(os.path.join(out, name), "wb") as f:
        f.write(b)

no_edits = b"\x00"
for depth in (8, 16, 32):
    for op in (1, 2, 3, 4):
        for bw in (1, 4, 7):
            seed(f"seed-d{depth}-op{op}-bw{bw}", 19, 13, depth=depth, op=op, bw=bw, extra=no_edits)
seed("seed-bands-32", 37, 230, depth=32, op=1, bw=7, big=True, extra=no_edits, steps=(42,))
seed("seed-bands-16", 81, 201, depth=16, op=3, bw=2, big=True, extra=no_edits, steps=(42,))
seed("seed-selection", 30, 20, depth=8, op=4, bw=3, rect=(4, 3, 25, 17), extra=no_edits)
seed("seed-four-planes", 9, 7, planes=4, depth=16, op=2, bw=5, extra=no_edits)
seed("seed-one-plane", 9, 7, planes=1, depth=8, extra=no_edits)
seed("seed-every-selector", 8, 8, depth=8, extra=no_edits, steps=(52, 44, 42, 46, 54))
seed("seed-about-then-start", 8, 8, depth=8, extra=no_edits, steps=(48, 42))
seed("seed-descriptor", 12, 10, depth=32, op=1, bw=1, extra=no_edits,
     descriptor=[("OPER", "i", 3), ("BWFI", "i", 7), ("GAMC", "b", True), ("GAMF", "f", 2.2),
                 ("ALRA", "f", 3.0), ("ALIN", "f", 50.0), ("BORA", "f", 20.0),
                 ("BOIN", "f", 30.0), ("T01R", "f", 1.0), ("T02B", "f", 0.3)],
     steps=(42, 47))
# A radius of 100000 (kept small by the harness's cost bound) and a negative gamma.
seed("seed-huge-radius", 19, 13, depth=16, op=3, bw=1, gc=0, extra=bytes([1, 4, 1, 19]))
seed("seed-negative-gamma", 9, 9, depth=32, op=2, bw=1, gc=1, extra=bytes([1, 3, 1, 9]))
# Regressions of findings.
FINISH = 54   # a finish call
START = 42
seed("regress-finish-without-block", 6, 5, faults=bytes([5, 0, 0, 0]), block=bytes([0]),
     steps=(FINISH,))
seed("regress-short-parameter-block", 6, 5, block=bytes([4, 10]) + bytes(range(10)),
     steps=(START, FINISH))
seed("regress-nonfinite-tint", 19, 13, depth=32, op=1, bw=2, gc=0, extra=bytes([1, 10, 1, 19]))
seed("regress-nonfinite-gamma", 2, 13, depth=32, op=2, bw=1, gc=1, extra=bytes([1, 3, 1, 27]))
seed("regress-odd-row-bytes", 9, 7, depth=16, op=2, bw=4, extra=no_edits, bufpad=5)
seed("seed-wide-rows", 300, 41, depth=8, op=1, bw=2, big=True, extra=no_edits, steps=(42,))
seed("seed-zero-planes", 19, 13, planes=0, extra=no_edits)
