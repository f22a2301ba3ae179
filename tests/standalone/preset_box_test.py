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

PLATE_TOP = 112
PAGE_WIDTH = 1600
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
    log = scratch / "gui.log"
    for relative in PRESETS:
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        (root / relative).write_text(PRESET_TEXT)

    environment = dict(os.environ, HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"),
                       XDG_DATA_HOME=str(scratch / "data"), XDG_CACHE_HOME=str(scratch / "cache"),
                       QB_GUI_LOG=str(log), QB_PRESET_DIR=str(root))
    environment.pop("QB_PRESET_TEST", None)
    with open(scratch / "program.out", "wb") as output:
        app = subprocess.Popen([program], env=environment, stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)

    def lines():
        return log.read_text(errors="replace").splitlines() if log.exists() else []

    def logged(text, seconds=10):
        wait_for(repr(text) + " in the log", lambda: any(line.endswith(text) for line in lines()), seconds)

    try:
        wait_for("the page's start-up in the log", lambda: any("panel drawn: " in l for l in lines()), 60)
        opened = re.search(r"editor opened at (\d+) x (\d+)", "\n".join(lines()))
        width, height = int(opened.group(1)), int(opened.group(2))
        left, top = wait_for("the editor's window", lambda: editor_window(width, height), 20)
        scale = width / PAGE_WIDTH
        time.sleep(2)  # let the page settle
        tag = (left + round(NAME_TAG[0] * scale), top + round(NAME_TAG[1] * scale))
        screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()[1]

        def shoot(name):
            time.sleep(0.6)
            subprocess.run(["import", "-window", "root", str(shots / f"preset_{name}_{screen}.png")], check=True)

        def click_tag():
            # (--sync would wait for ever when the pointer is there already)
            subprocess.run(["xdotool", "mousemove", str(tag[0]), str(tag[1])], check=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True)
            time.sleep(0.5)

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
        if any(line.endswith(f"preset: saved {root / 'User/Lead 10.xml'}") for line in lines()):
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

        errors = [line for line in lines() if "  error: " in line]
        if errors:
            fail("the page logged script errors: " + " | ".join(errors))
        print(f"at {width} x {height}: the menu loads, Ctrl+S saves, save as asks before replacing, "
              f"the markup name is text; screenshots in {shots}")
    finally:
        end_program(app)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
