#!/usr/bin/env python3
"""The inside view and the diagnostics overlay in the standalone program's web view
(WebKitGTK), driven with xdotool on a with-xvfb display.

    inside_view_test.py PROGRAM SHOTS      (SHOTS: the folder the screenshots go to)

Opens the inside with INSIDE: the welcome shows, "Show me what I can change" turns the
guide on. Flips all eight DIP switches, turns the four trimmers by dragging them, picks
choices on both jumpers' cards and a socket's, holds "Hold to hear stock", zooms in with
the wheel and picks a choice on a socket where it is shown zoomed. Closed and opened
again, the inside shows no welcome. D shows the diagnostics, which log a summary once a
second. The page's own log lines and the state the program keeps when it quits (its
settings file) must hold every change. A second run of the program, with nothing kept
on disk by the web view, shows the welcome again. Screenshots (with the screen's height
in the name): inside_welcome, inside_guide, inside_dip_card, inside_version, inside_card,
inside_hold, inside_zoomed, inside_zoomed_card, inside_board, diag; and failed, of the
screen as it was, when the test fails."""

import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "editor"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_window_test import pixel_column, pixel_row  # noqa: E402
from standalone_program import (PAGE_WIDTH, STAGE_TOP, EditorWindow, StandaloneProgram, click, fail,  # noqa: E402
                                screenshot, wait_for)
from quit_signal_test import plugin_state  # noqa: E402

INSIDE = (1319, 1856)  # the INSIDE button's centre in the frame (the bottom bar)
CARD = "#1B1C1F"     # the card's and the welcome's background (style.css)
CHIP = "#2A2B2F"     # a choice or a card button
CHIP_SELECTED = "#E8EAEE"
AMBER_BUTTON = "#F0C48A"  # the welcome's "Show me" button, a held "Hold to hear stock"

# Board points in the inside view's pixels (gut_geom.js), each with its radius.
POINTS = {
    "bb_clip": (461.25, 472.65, 42.12), "bb_bass": (333.05, 563, 42.12), "bb_early": (536.3, 557.45, 36.62),
    "ts_ver": (1166.2, 772.5, 36.62), "trim1": (697.45, 521.25, 47.61), "trim2": (902.55, 521.25, 47.61),
    "fuzz_sag": (1143.35, 917, 47.61), "bias": (891.55, 932.5, 47.61),
}
ROCKERS = [720.35, 743.25, 766.1, 789.0, 811.9, 834.8, 857.7, 880.55]  # x, all at y 634.25
DIP_MODS = ["ts_drive_pot", "bb_gain_pot", "bd_vcc", "klon_gain_r", "fuzz_vcc", "bd_keeley", "klon_blend", "bb_hard"]


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def near(colour, wanted, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb(colour[:7]), rgb(wanted)))


class Screen(EditorWindow):
    """The editor's window on the screen: clicks, drags, keys and screenshots."""

    def __init__(self, program, scratch, shots):
        super().__init__(program)
        self.scratch, self.shots = scratch, shots

    def move(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.15)

    def click(self, x, y):
        click(x, y, pause=0.15, settle=0.4)

    def drag(self, x, y, dy):
        self.move(x, y)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        for step in range(1, 5):
            subprocess.run(["xdotool", "mousemove", str(x), str(y + round(dy * step / 4))], check=True)
            time.sleep(0.08)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        time.sleep(0.4)

    def key(self, name):
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.4)

    def shot(self, name=None):
        path = screenshot(self.scratch / "screen.png")
        if name:
            shutil.copyfile(path, self.shots / f"{name}_{self.screen}.png")
        return path

    def column(self, x, y0, y1):
        """The colours of the screen pixels (x, y0..y1)."""
        return pixel_column_part(self.shot(), x, y0, y1)


def pixel_column_part(shot, x, y0, y1):
    return pixel_column(shot, x, y1)[y0:y1] if y0 >= 0 else []


def runs(colours, wanted, start):
    """(first, last) screen coordinates of each run of colours near `wanted`."""
    found, first = [], None
    for i, colour in enumerate(colours + ["#000000"]):
        if near(colour, wanted) if i < len(colours) else False:
            first = i if first is None else first
        elif first is not None:
            found.append((start + first, start + i - 1))
            first = None
    return found


def card_box(screen, fx):
    """The card (or welcome) crossing frame column fx: its top and bottom on the screen,
    or None. Its padding is plain background from top to bottom."""
    x, _ = screen.at(fx, 0)
    _, y0 = screen.at(0, STAGE_TOP)
    _, y1 = screen.at(0, STAGE_TOP + 1436)
    tall = [r for r in runs(screen.column(x, y0, y1), CARD, y0) if r[1] - r[0] > 150 * screen.scale]
    return max(tall, key=lambda r: r[1] - r[0]) if tall else None


def chips(screen, card_left):
    """The centres of a card's choices, in reading order. A chip is a stretch of its own
    colour at least 30 frame pixels wide just inside its top edge (a letter of the words
    is never that wide); the choices' rows lie together, the card's buttons far below."""
    box = card_box(screen, card_left + 8)
    if box is None:
        fail("no card")
    shot = screen.shot()
    left, _ = screen.at(card_left + 18, 0)
    right, _ = screen.at(card_left + 382, 0)
    x, _ = screen.at(card_left + 21, 0)
    column = pixel_column_part(shot, x, *box)
    candidates = sorted(r for colour in (CHIP, CHIP_SELECTED) for r in runs(column, colour, box[0])
                        if r[1] - r[0] >= 12 * screen.scale)

    def stretches(y):
        """The chips crossing screen row y: (first, last) x of each."""
        row = pixel_row(shot, y, right + 1)[left:right]
        found, first = [], None
        for i, colour in enumerate(row + ["#000000"]):
            inside = i < len(row) and (near(colour, CHIP) or near(colour, CHIP_SELECTED))
            if inside and first is None:
                first = i
            elif not inside and first is not None:
                if i - first >= 30 * screen.scale:
                    found.append((left + first, left + i - 1))
                first = None
        return found

    centres, last_bottom = [], None
    for top, bottom in candidates:
        if last_bottom is not None and top - last_bottom > 20 * screen.scale:
            break
        found = stretches(top + 1)
        if not found or found[0][0] > x:
            continue  # words, not a row of chips
        centres += [((a + b) // 2, (top + bottom) // 2) for a, b in found]
        last_bottom = bottom
    if not centres:
        fail("no choices on the card")
    return centres


def main():
    program, shots = sys.argv[1], Path(sys.argv[2])
    scratch = Path(tempfile.mkdtemp(prefix="qb-inside-"))
    settings = scratch / ".config" / "Quillarbet.settings"

    def lines():
        return app.lines()

    def logged(text, times=1, seconds=10):
        app.logged(text, seconds, times)

    def last_value(mod):
        values = [float(m.group(1)) for line in lines() if (m := re.search(rf"  mod {mod} (\S+)$", line))]
        return values[-1] if values else None

    def start():
        # Each run adds to the same log: the page's start-up line of this one is the next.
        app = StandaloneProgram(program, scratch)
        runs_started[0] += 1
        app.page_drawn(times=runs_started[0])
        screen = Screen(app, scratch, shots)
        time.sleep(2)  # let the page settle
        return app, screen

    def open_inside(screen, times):
        """INSIDE, then a click on the back plate takes its four screws out."""
        screen.click(*screen.at(*INSIDE))
        logged("inside: screws", times)
        screen.click(*screen.at_view(800, 700))
        logged("inside open", times)

    def welcome_shown(screen):
        return card_box(screen, 540) is not None

    runs_started = [0]
    app = screen = None
    try:
        app, screen = start()

        # The first opening: the welcome, then the guide.
        open_inside(screen, 1)
        time.sleep(0.6)
        screen.shot("inside_welcome")
        box = card_box(screen, 540)
        if box is None:
            fail("no welcome the first time")
        x, _ = screen.at(520 + 26 + 60, 0)
        show = runs(screen.column(x, box[0], box[1]), AMBER_BUTTON, box[0])
        if not show:
            fail("no \"Show me what I can change\" button on the welcome")
        screen.click(x, (show[-1][0] + show[-1][1]) // 2)
        screen.shot("inside_guide")
        if welcome_shown(screen):
            fail("the welcome stayed")
        guide = screen.at_view(1600 - 24 - 30, 20 + 18)
        screen.click(*guide)  # the guide off again

        # Every DIP switch, each with its card (which covers the switches to its right).
        for i, mod in enumerate(DIP_MODS):
            screen.click(*screen.at_view(ROCKERS[i], 634.25))
            logged(f"mod {mod} 1")
            if i == 2:
                screen.shot("inside_dip_card")
            screen.key("Escape")

        # The trimmers, dragged 100 frame pixels: a mod moves by 0.4 of its span.
        for name, dy, mod, wanted in [("trim1", -100, "kat_drain1", 14.6), ("trim2", 100, "kat_drain2", 3.4),
                                      ("fuzz_sag", -100, "fuzz_sag", 0.4), ("bias", 100, None, None)]:
            x, y, _ = POINTS[name]
            screen.drag(*screen.at_view(x, y), round(dy * screen.scale))
            if mod is not None:
                wait_for(f"{mod} near {wanted}", lambda: last_value(mod) is not None and
                         abs(last_value(mod) - wanted) < 0.05 * (16 - 2 if "drain" in mod else 1), 10)
            screen.key("Escape")

        # The jumpers' cards and a socket's: a choice each.
        def pick(point, k, left_of=False, wide=False):
            x, y, r = POINTS[point]
            screen.click(*screen.at_view(x, y))
            card_left = x - r - 30 - 460 if left_of else x + r + 30
            if card_box(screen, card_left + 8) is None:
                fail(f"no card for {point}")
            choices = chips(screen, card_left)
            if len(choices) <= k:
                fail(f"{point}: {len(choices)} choices found on its card")
            screen.click(*choices[k])
            return card_left

        pick("bb_early", 2)
        logged("mod bb_early 2")
        screen.key("Escape")
        pick("ts_ver", 1, left_of=True)
        logged("mod ts_ver 1")
        screen.shot("inside_version")
        screen.key("Escape")

        # Hold to hear stock: stock while held, the choice again on release.
        card_left = pick("bb_clip", 4)
        logged("mod bb_diodes 4")
        screen.shot("inside_card")
        box = card_box(screen, card_left + 8)
        hx, _ = screen.at(card_left + 30, 0)
        buttons = runs(screen.column(hx, box[0], box[1]), CHIP, box[0])
        if not buttons:
            fail("no Hold to hear stock button")
        hy = (buttons[-1][0] + buttons[-1][1]) // 2
        screen.move(hx, hy)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        logged("mod bb_diodes hold stock")
        logged("mod bb_diodes 0")
        screen.shot("inside_hold")
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        logged("mod bb_diodes 4", times=2)
        screen.key("Escape")

        # Zoomed in with the wheel about a socket, which stays under the pointer and
        # answers there.
        x, y, r = POINTS["bb_bass"]
        sx, sy = screen.at_view(x, y)
        screen.move(sx, sy)
        for _ in range(8):
            subprocess.run(["xdotool", "click", "4"], check=True)
            time.sleep(0.05)
        time.sleep(0.5)
        screen.click(sx, sy)
        screen.shot("inside_zoomed")
        box = None
        for fx in range(int(x) + 60, 1500, 20):  # the zoomed socket's card lies somewhere to its right
            box = card_box(screen, fx)
            if box:
                break
        if box is None:
            fail("a click on the zoomed socket opened no card")
        # The card's left edge, then its second choice.
        sx, _ = screen.at(fx, 0)
        row = pixel_row(screen.shot(), box[0] + round(8 * screen.scale), sx + 1)
        edge = sx
        while edge > 0 and near(row[edge - 1], CARD):
            edge -= 1
        choices = chips(screen, (edge - screen.left) / screen.scale)
        if len(choices) < 2:
            fail(f"the zoomed socket's card shows {len(choices)} choices")
        screen.click(*choices[1])
        logged("mod bb_bass 1")
        screen.shot("inside_zoomed_card")
        screen.key("Escape")  # the card
        screen.key("Escape")  # the zoom
        screen.key("Escape")  # the inside
        logged("inside closed")

        # Opened again: no welcome.
        open_inside(screen, 2)
        time.sleep(0.6)
        screen.shot("inside_board")
        if welcome_shown(screen):
            fail("the welcome showed a second time")
        screen.key("Escape")
        logged("inside closed", times=2)

        # The diagnostics: D shows them, a summary line about once a second.
        screen.key("d")
        logged("diagnostics on")
        since = time.monotonic()
        time.sleep(3.5)
        # Counted against the time that really passed: a loaded machine oversleeps.
        summaries = sum(1 for line in lines() if "  diag " in line)
        seconds = time.monotonic() - since
        if not 2 <= summaries <= seconds + 1.5:
            fail(f"{summaries} diag lines in {seconds:.1f} s")
        screen.shot("diag")
        screen.key("d")
        logged("diagnostics off")

        errors = [line for line in lines() if "  error: " in line or "panel error" in line]
        if errors:
            fail("the page logged script errors: " + " | ".join(errors))

        # What the program keeps when it quits holds every change.
        if app.stop() != 0:
            fail("the program did not quit cleanly")
        tree = plugin_state(settings)
        params = {p.get("id"): float(p.get("value")) for p in tree.iter("PARAM")}
        mods = json.loads(tree.get("mods"))["mods"]
        wanted = dict({mod: 1 for mod in DIP_MODS}, bb_early=2, bb_diodes=4, bb_bass=1)
        for mod, value in wanted.items():
            if mods.get(mod) != value:
                fail(f"the kept state has {mod} = {mods.get(mod)}, not {value}")
        for mod, value, tolerance in [("kat_drain1", 14.6, 0.7), ("kat_drain2", 3.4, 0.7), ("fuzz_sag", 0.4, 0.05)]:
            if abs(mods.get(mod, -1) - value) > tolerance:
                fail(f"the kept state has {mod} = {mods.get(mod)}, not about {value}")
        if params.get("ts_ver") != 1 or abs(params.get("logo_bias", 0) - 0.507) > 0.05:
            fail(f"the kept state has ts_ver {params.get('ts_ver')}, logo_bias {params.get('logo_bias')}")

        # A new run: the web view kept nothing, so the welcome shows again.
        app, screen = start()
        open_inside(screen, 3)
        time.sleep(0.6)
        if not welcome_shown(screen):
            fail("no welcome in a new run of the program")
        print(f"at {screen.scale * PAGE_WIDTH:.0f} px wide: every switch, trimmer and choice reached the state, "
              f"hold to hear stock and the zoomed socket worked, the welcome showed once a run; "
              f"screenshots in {shots}")
    except SystemExit:
        if screen is not None and app.app.poll() is None:
            screen.shot("failed")  # what the screen showed when it failed
        raise
    finally:
        if app is not None:
            app.end()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
