#!/usr/bin/env python3
"""The standalone program ended by a signal keeps what its normal quit keeps.

    quit_signal_test.py PROGRAM SIGNAL      (SIGTERM or SIGINT, on a with-xvfb display)

Starts the program with a fresh home folder, waits for the page, presses the Screamer's
footswitch on the screen (ts_on, off in a fresh program), sends the signal to the
program's whole process group (as a terminal's Ctrl+C and the end of a session reach the
web view's processes too), and checks that the program ends by itself with exit code 0
and that its settings file then holds the plug-in's state with ts_on on, and the audio
setup."""

import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import EditorWindow, StandaloneProgram, fail  # noqa: E402
from standalone_state import state_tree, values  # noqa: E402

# The face's geometry (hit boxes in plate pixels); the plate sits at the stage's top.
GEOMETRY = Path(__file__).resolve().parents[2] / "panel" / "geometry3d.js"


def plugin_state(settings):
    """The processor's state tree from the settings file's "filterState"."""
    found = values(settings)
    if "filterState" not in found:
        fail(f"the settings file holds no plug-in state: {sorted(found)}")
    if "audioSetup" not in found:
        fail(f"the settings file holds no audio setup: {sorted(found)}")
    tree = state_tree(found["filterState"].get("val"))
    if tree is None:
        fail("the plug-in state is not JUCE's binary XML")
    return tree


def footswitch_box():
    """The Screamer's footswitch hit box: left, top, right, bottom."""
    found = re.search(r"\bs_ts: \[(\d+), (\d+), (\d+), (\d+)\]", GEOMETRY.read_text())
    if not found:
        fail(f"no s_ts hit box in {GEOMETRY}")
    return [int(number) for number in found.groups()]


def main():
    program, signal_name = sys.argv[1], sys.argv[2]
    quit_signal = getattr(signal, signal_name)
    scratch = Path(tempfile.mkdtemp(prefix="qb-quit-"))
    settings = scratch / ".config" / "Quillarbet.settings"  # JUCE's standalone settings on Linux
    run = StandaloneProgram(program, scratch)

    try:
        run.page_drawn()
        window = EditorWindow(run)
        time.sleep(2)  # let the page settle

        box = footswitch_box()
        x, y = window.at_view((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        time.sleep(2)  # the page's call reaches the parameter

        code = run.stop(quit_signal)
        if code is None:
            fail(f"the program still runs 30 s after {signal_name}")
        if code != 0:
            fail(f"the program ended with {code} after {signal_name}, not through its quit")

        if not settings.exists():
            fail("no settings file after the quit")
        params = {param.get("id"): param.get("value") for param in plugin_state(settings).iter("PARAM")}
        if float(params.get("ts_on", "0")) != 1.0:
            fail(f"the saved state has ts_on = {params.get('ts_on')}, not the footswitch's 1")
        print(f"{signal_name}: quit with code 0; the settings hold ts_on = 1 and the audio setup")

    finally:
        run.kill()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
