#!/usr/bin/env python3
"""The preset box, its menu and the save dialog in the standalone program's web view
(WebKitGTK), driven with xdotool on a with-xvfb display.

    preset_box_test.py PROGRAM SHOTS      (SHOTS: the folder the screenshots go to)

Over a preset root of its own it opens the menu from the name tag, loads a preset with
the arrow keys and Enter, saves it with Ctrl+S, saves as a name in use (the dialog asks,
Enter replaces), starts from scratch and saves with Ctrl+S again, which now opens the
dialog. Every save and load is read back from the log; a preset named with markup shows
as text. Screenshots: preset_menu, preset_dialog, preset_markup (with the screen's
height in the name)."""

import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import EditorWindow, StandaloneProgram, click, fail, screenshot  # noqa: E402

NAME_TAG = (800, 56)  # the name tag's centre in the page's frame (the top bar is 112 high)
MARKUP = '<img src=x onerror="document.title=1">'
PRESETS = ["Factory/Clean.xml", "User/Lead 2.xml", "User/Lead 10.xml", f"User/{MARKUP}.xml"]
PRESET_TEXT = '<?xml version="1.0" encoding="UTF-8"?>\r\n<params>\r\n  <PARAM id="ts_drive" value="0.25"/>\r\n</params>\r\n'


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.25)


def main():
    program, shots = sys.argv[1], Path(sys.argv[2])
    scratch = Path(tempfile.mkdtemp(prefix="qb-preset-box-"))
    root = scratch / "presets"
    for relative in PRESETS:
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        (root / relative).write_text(PRESET_TEXT)

    app = StandaloneProgram(program, scratch, QB_PRESET_DIR=str(root))
    logged = app.logged

    try:
        app.page_drawn()
        editor = EditorWindow(app)
        width, height = editor.width, editor.height
        time.sleep(2)  # let the page settle
        tag = editor.at(*NAME_TAG)

        def shoot(name):
            time.sleep(0.6)
            screenshot(shots / f"preset_{name}_{editor.screen}.png")

        def click_tag():
            click(*tag, settle=0.5)

        # The menu: Factory's Clean, then User's markup name (its "<" sorts first), Lead 2
        # and Lead 10 (natural order); nothing current, so Down selects the first item.
        click_tag()
        shoot("menu")
        key("Down", "Down", "Down", "Return")
        logged(f"preset: loaded {root / 'User/Lead 2.xml'}")

        # Ctrl+S saves the current user preset.
        key("ctrl+s")
        logged(f"preset: saved {root / 'User/Lead 2.xml'}")

        # Save As from the menu (the current preset selected, two down): the dialog
        # starts from the current name; a name in use asks, Enter replaces.
        click_tag()
        key("Down", "Down", "Return")
        subprocess.run(["xdotool", "type", "--delay", "60", "Lead 10"], check=True)
        key("Return")
        shoot("dialog")
        if app.count(f"preset: saved {root / 'User/Lead 10.xml'}"):
            fail("saved over Lead 10 without asking")
        key("Return")
        logged(f"preset: saved {root / 'User/Lead 10.xml'}")

        # The markup name, loaded from the menu, is shown as text.
        click_tag()
        key("Up", "Up", "Return")
        logged(f"preset: loaded {root / 'User' / (MARKUP + '.xml')}")
        shoot("markup")

        # With no preset current, Ctrl+S opens the dialog.
        click_tag()
        key("Up", "Up", "Up", "Return")
        logged("preset: started from scratch")
        key("ctrl+s")
        subprocess.run(["xdotool", "type", "--delay", "60", "Fresh"], check=True)
        key("Return")
        logged(f"preset: saved {root / 'User/Fresh.xml'}")

        app.expect_no_script_errors()
        print(f"at {width} x {height}: the menu loads, Ctrl+S saves, save as asks before replacing, "
              f"the markup name is text; screenshots in {shots}")
    finally:
        app.end()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
