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
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import (EditorWindow, StandaloneProgram, click, fail, screenshot, wait_for,  # noqa: E402
                                window_named)

# Centres in the page's 1600-wide frame (measured on the page in Chromium; the page
# scales the frame to the window).
AMP_BUTTON = (189, 1857)
FIND_FIRST = (477, 366)
FIRST_ROW = (800, 437)
ADD_FILE = (677, 606)  # with the recently used section that the load adds


def main():
    program, mono, amp, shots = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve(), Path(sys.argv[4])
    scratch = Path(tempfile.mkdtemp(prefix="qb-amp-sheet-"))
    vst3 = scratch / ".vst3"
    vst3.mkdir()
    shutil.copytree(mono, vst3 / mono.name, symlinks=True)
    (vst3 / mono.name / "Contents" / "Resources" / "moduleinfo.json").write_text(json.dumps({
        "Name": "Mono Amp Sim", "Factory Info": {"Vendor": "Fixture Audio"},
        "Classes": [{"Category": "Audio Module Class", "Name": "Mono Amp Sim", "Vendor": "Fixture Audio",
                     "Sub Categories": ["Fx"]}]}))

    app = StandaloneProgram(program, scratch)

    def logged(text, seconds=15):
        app.logged(text, seconds)

    try:
        app.page_drawn()
        if not any(m.endswith(", standalone") for m in app.messages() if m.startswith("panel drawn: ")):
            fail("the page does not know it runs in the standalone program")
        editor = EditorWindow(app)
        width, height, left, top = editor.width, editor.height, editor.left, editor.top
        time.sleep(2)  # let the page settle

        def at(point):
            return editor.at(*point)

        def shoot(name):
            time.sleep(0.8)
            screenshot(shots / f"amp_{name}_{editor.screen}.png")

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

        app.expect_no_script_errors()
        print(f"at {width} x {height}: the sheet opens, finds, loads a row with its window beside the panel, and "
              f"adds a plugin file through the dialog; screenshots in {shots}")
    finally:
        app.end()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
