#!/usr/bin/env python3
"""The amp button and the "Your Amp" sheet in the standalone program's web view
(WebKitGTK), driven with xdotool on a with-xvfb display, with the real slot behind it.

    amp_sheet_test.py PROGRAM MONO_BUNDLE AMP_BUNDLE SHOTS

In a private home whose ~/.vst3 holds a copy of the tests' mono effect described as an
amp of another maker: the amp button opens the sheet on its intro, Find My Plugins lists
the effects, the amp row loads it and its window opens beside the panel, Add a Plugin
File opens the program's file dialog, in which the built amp bundle (outside every
plug-in folder) is typed and opened: it is examined in a child process and loaded, and
the page shows it. Every step is read back from the log. Screenshots amp_intro, amp_list,
amp_loaded, amp_dialog, amp_added (with the screen's height in the name) go to SHOTS."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "editor"))
from standalone_window_test import fail, wait_for  # noqa: E402  (the window tests' helpers)
from quit_signal_test import editor_window  # noqa: E402
from preset_self_test import end_program  # noqa: E402

PAGE_WIDTH = 1600
# Centres in the page's 1600-wide frame (measured on the page in Chromium; the page
# scales the frame to the window).
AMP_BUTTON = (189, 1857)
FIND_FIRST = (477, 366)
FIRST_ROW = (800, 437)
ADD_FILE = (677, 606)  # with the recently used section that the load adds


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True, check=True).stdout


def window_named(name):
    """Geometry (x, y, width, height) of the visible window of that name, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                           capture_output=True, text=True).stdout.split()
    for window in found:
        shell = run("xdotool", "getwindowgeometry", "--shell", window)
        g = dict(line.split("=", 1) for line in shell.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
    return None


def click(x, y):
    # (--sync would wait for ever when the pointer is there already)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", "1"], check=True)
    time.sleep(0.4)


def main():
    program, mono, amp, shots = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve(), Path(sys.argv[4])
    scratch = Path(tempfile.mkdtemp(prefix="qb-amp-sheet-"))
    log = scratch / "gui.log"
    vst3 = scratch / ".vst3"
    vst3.mkdir()
    shutil.copytree(mono, vst3 / mono.name, symlinks=True)
    (vst3 / mono.name / "Contents" / "Resources" / "moduleinfo.json").write_text(json.dumps({
        "Name": "Mono Amp Sim", "Factory Info": {"Vendor": "Fixture Audio"},
        "Classes": [{"Category": "Audio Module Class", "Name": "Mono Amp Sim", "Vendor": "Fixture Audio",
                     "Sub Categories": ["Fx"]}]}))

    environment = dict(os.environ, HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"),
                       XDG_DATA_HOME=str(scratch / "data"), XDG_CACHE_HOME=str(scratch / "cache"),
                       QB_GUI_LOG=str(log))
    for name in ("QB_SLOT_TEST", "QB_FIND_TEST", "QB_SLOT_SWAP", "QB_GUI_SELFTEST"):
        environment.pop(name, None)
    with open(scratch / "program.out", "wb") as output:
        app = subprocess.Popen([program], env=environment, stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)

    def lines():
        return log.read_text(errors="replace").splitlines() if log.exists() else []

    def logged(text, seconds=15):
        wait_for(repr(text) + " in the log", lambda: any(line.endswith(text) for line in lines()), seconds)

    try:
        wait_for("the page's start-up in the log", lambda: any("panel drawn: " in l for l in lines()), 60)
        if not any(l.endswith(", standalone") for l in lines() if "panel drawn: " in l):
            fail("the page does not know it runs in the standalone program")
        opened = re.search(r"editor opened at (\d+) x (\d+)", "\n".join(lines()))
        width, height = int(opened.group(1)), int(opened.group(2))
        left, top = wait_for("the editor's window", lambda: editor_window(width, height), 20)
        scale = width / PAGE_WIDTH
        time.sleep(2)  # let the page settle
        screen = run("xdotool", "getdisplaygeometry").split()[1]

        def at(point):
            return left + round(point[0] * scale), top + round(point[1] * scale)

        def shoot(name):
            time.sleep(0.8)
            subprocess.run(["import", "-window", "root", str(shots / f"amp_{name}_{screen}.png")], check=True)

        click(*at(AMP_BUTTON))
        logged("amp sheet opened")
        shoot("intro")

        click(*at(FIND_FIRST))
        logged("find plugins: listed")
        shoot("list")

        click(*at(FIRST_ROW))
        logged("slot: loaded QbTestMono")
        window = wait_for("the plug-in's window", lambda: window_named("QbTestMono"), 10)
        if window[0] < left + width:
            fail(f"the plug-in's window at {window} is not beside the panel at {left}, {top}")
        shoot("loaded")

        click(*at(ADD_FILE))
        dialog = wait_for("the file dialog", lambda: window_named("Choose a plugin"), 10)
        shoot("dialog")
        x, y, w, h = dialog
        click(x + w // 2, y + h - 65)  # the file name box
        subprocess.run(["xdotool", "type", "--delay", "20", str(amp)], check=True)
        time.sleep(0.3)
        click(x + w - 57, y + h - 25)  # Open
        logged(f"plugin file: {amp} loaded", 90)
        logged("slot: loaded QbTestAmp")
        wait_for("the amp's window", lambda: window_named("QbTestAmp"), 10)
        shoot("added")

        errors = [line for line in lines() if "  error: " in line]
        if errors:
            fail("the page logged script errors: " + " | ".join(errors))
        print(f"at {width} x {height}: the sheet opens, finds, loads a row with its window beside the panel, and "
              f"adds a plugin file through the dialog; screenshots in {shots}")
    finally:
        end_program(app)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
