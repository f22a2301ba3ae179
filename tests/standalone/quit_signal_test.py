#!/usr/bin/env python3
"""The standalone program ended by a signal keeps what its normal quit keeps.

    quit_signal_test.py PROGRAM SIGNAL      (SIGTERM or SIGINT, on a with-xvfb display)

Starts the program with a fresh home folder, waits for the page, presses the Screamer's
footswitch on the screen (ts_on, off in a fresh program), sends the signal to the
program's whole process group (as a terminal's Ctrl+C and the end of a session reach the
web view's processes too), and checks that the program ends by itself with exit code 0
and that its settings file then holds the plug-in's state with ts_on on, and the audio
setup."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "editor"))
from standalone_window_test import fail, wait_for  # noqa: E402  (the window tests' helpers)
from standalone_state import state_tree, values  # noqa: E402

# The face's geometry (hit boxes in plate pixels), and where the plate sits on the page
# (panel/style.css); the page is scaled to the editor's width.
GEOMETRY = Path(__file__).resolve().parents[2] / "panel" / "geometry3d.js"
PLATE_TOP = 112
PAGE_WIDTH = 1600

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


def editor_window(width, height):
    """Screen position of the program's window that has the editor's size."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillarbet$"],
                           capture_output=True, text=True).stdout.split()
    for window in found:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in shell.split())
        if (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == (width, height):
            return int(geometry["X"]), int(geometry["Y"])
    return None


def main():
    program, signal_name = sys.argv[1], sys.argv[2]
    quit_signal = getattr(signal, signal_name)
    scratch = Path(tempfile.mkdtemp(prefix="qb-quit-"))
    log = scratch / "gui.log"
    environment = dict(os.environ, HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"),
                       XDG_DATA_HOME=str(scratch / "data"), XDG_CACHE_HOME=str(scratch / "cache"),
                       QB_GUI_LOG=str(log))
    settings = scratch / ".config" / "Quillarbet.settings"  # JUCE's standalone settings on Linux

    with open(scratch / "program.out", "wb") as output:
        app = subprocess.Popen([program], env=environment, stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)

    try:
        wait_for("the page's start-up in the log", lambda: log.exists() and b"panel drawn: " in log.read_bytes(), 60)
        opened = re.search(r"editor opened at (\d+) x (\d+)", log.read_text(errors="replace"))
        width, height = int(opened.group(1)), int(opened.group(2))
        left, top = wait_for("the editor's window", lambda: editor_window(width, height), 20)
        time.sleep(2)  # let the page settle

        box = footswitch_box()
        scale = width / PAGE_WIDTH
        x = left + round((box[0] + box[2]) / 2 * scale)
        y = top + round(((box[1] + box[3]) / 2 + PLATE_TOP) * scale)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        time.sleep(2)  # the page's call reaches the parameter

        os.killpg(app.pid, quit_signal)
        try:
            code = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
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
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
