#!/usr/bin/env python3
"""How the opening of the inside reaches the screen in the standalone program's web view
(WebKitGTK): the screen itself is read, one strip at a time, as fast as Xlib gives it,
while the pedal is unplugged and turned over, and each change of what it shows is one
frame drawn.

    with-xvfb 1600x1400 python3 bench/turn_over_frames.py PROGRAM [RUNS] [-v]

The opening shows 19 unplug pictures, the first turn picture, 18 more and then the
plate with its screws: 39 frames due, each 1000/30 ms after the one before except the
two pauses of the sequence (60 and 130 ms). Reported per run: the frames drawn of those
due, the intervals between them (median, largest) and the steps that took longer than
two frame periods (with -v every interval). A measurement, not a test: it passes
whatever it finds."""

import ctypes
import ctypes.util
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "standalone"))
import turn_over_test as t  # noqa: E402  (the program's run, its window and log)

DUE = 19 + 1 + 18 + 1
PERIOD = 1000 / 30


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class Reader:
    """Reads thin strips of the X screen through Xlib, without grabbing the server."""

    def __init__(self, strips):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        self.root = self.x.XDefaultRootWindow(self.display)
        self.strips = strips

    def sample(self):
        """What the strips (x, y, width, height) show now, as one value."""
        parts = []
        for x, y, w, h in self.strips:
            image = self.x.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
            parts.append(ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h))
            self.x.XFree(image.contents.data)  # what XDestroyImage does for a plain image
            self.x.XFree(image)
        return hash(tuple(parts))


def measure(program, run_no):
    scratch = Path(tempfile.mkdtemp(prefix="qb-turn-frames-"))
    run = t.Program(program, scratch)
    try:
        screen = t.Screen(run, scratch)
        time.sleep(3)
        # One strip down the middle of the pedal, read in one request so that a frame is
        # never seen half drawn: the power plug leaves its jack there, and every picture
        # of the turn differs from the one before on it.
        left, top = screen.at_view(780, 0)
        right, bottom = screen.at_view(820, 1436)
        strips = [(left, top, right - left, bottom - top)]
        reader = Reader(strips)
        before = reader.sample()
        screen.click(*screen.at(*t.INSIDE))
        changes = []
        last = before
        samples = 0
        begun = time.monotonic()
        while time.monotonic() - begun < 4:
            now = reader.sample()
            samples += 1
            if now != last:
                changes.append(time.monotonic())
                last = now
        run.until("inside: screws", 10)
    finally:
        run.end()
    intervals = [1000 * (b - a) for a, b in zip(changes, changes[1:])]
    long = [round(i) for i in intervals if i > 2 * PERIOD]
    load = Path("/proc/loadavg").read_text().split()[0] if Path("/proc/loadavg").exists() else "?"
    print(f"run {run_no} (screen read every {4000 / max(samples, 1):.1f} ms, load average {load}): "
          f"{len(changes)} frames drawn of {DUE} due in "
          f"{1000 * (changes[-1] - changes[0]) if changes else 0:.0f} ms; intervals median "
          f"{statistics.median(intervals) if intervals else 0:.1f} ms, largest {max(intervals) if intervals else 0:.0f} ms; "
          f"steps over two periods: {long}")
    if "-v" in sys.argv:
        print("  intervals:", [round(i) for i in intervals])
    return len(changes), intervals


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 3
    for run_no in range(1, runs + 1):
        measure(program, run_no)


if __name__ == "__main__":
    main()
