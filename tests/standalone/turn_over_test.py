#!/usr/bin/env python3
"""The unplugging and the turn-over, and the page's self-tests, in the standalone
program's web view (WebKitGTK), on a with-xvfb display.

    turn_over_test.py PROGRAM SHOTS screens    (SHOTS: the folder the screenshots go to)
    turn_over_test.py PROGRAM SHOTS selftests

screens: INSIDE (xdotool) unplugs and turns the pedal over: the screws and the hint show
(turnover_screws); a click on the plate takes the four screws out and the plate off
(turnover_open, with the welcome); FRONT runs it all back; opened again, the board
shows without the welcome (turnover_board). The screenshots carry the screen's height in
their names. Every step is checked in the log, and on the screen: the plate is where
the face was, the board where the plate was, the face again after closing.

selftests: QB_GUI_SELFTEST "full", "gut" and "1", each in a run of its own: the lines of
each program in their order, and no script error."""

import hashlib
import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import PAGE_WIDTH, EditorWindow, StandaloneProgram, click, fail, screenshot  # noqa: E402

INSIDE = (1319, 1856)      # the INSIDE button's centre in the frame
PLATE_SPOT = (800, 700)    # on the back plate, away from its screws (view pixels)
# Colours in view pixels, sampled from the pictures: the brushed plate, the board.
PLATE_AT = (800, 400)
BOARD_AT = (560, 1000)


class Program(StandaloneProgram):
    """One run of the program in a home folder of its own, its page started."""

    def __init__(self, program, scratch, selftest=""):
        super().__init__(program, scratch, QB_GUI_SELFTEST=selftest)
        self.page_drawn()

    def errors(self):
        return [line for line in self.messages() if line.startswith("error: ") or line.startswith("panel error: ")]


class Screen(EditorWindow):
    def __init__(self, program, shots):
        super().__init__(program)
        self.shots = shots

    def click(self, x, y):
        click(x, y, pause=0.15, settle=0)

    def shot(self, name):
        """A screenshot once the screen has settled: the web view's frames can reach the
        screen well after the page drew them, most of all on a busy machine."""
        path = self.shots / f"{name}_{self.screen}.png"
        before = None
        for _ in range(20):
            screenshot(path)
            pixels = hashlib.sha1(subprocess.run(["convert", str(path), "rgb:-"], capture_output=True,
                                                 check=True).stdout).hexdigest()
            if pixels == before:
                return path
            before = pixels
            time.sleep(0.5)
        fail(f"the screen never settled for {name}")

    def colour(self, shot, x, y):
        """The mean colour of a small square about the view point (x, y), as (r, g, b)."""
        sx, sy = self.at_view(x, y)
        text = subprocess.run(["convert", str(shot), "-crop", f"9x9+{sx - 4}+{sy - 4}", "-resize", "1x1!",
                               "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
        return tuple(int(v) for v in text.splitlines()[1].split("(")[1].split(")")[0].split(",")[:3])


def grey(colour):
    """Light and nearly colourless, as the brushed back plate is."""
    r, g, b = colour
    return min(r, g, b) > 140 and max(r, g, b) - min(r, g, b) < 25


def green(colour):
    r, g, b = colour
    return g > r + 10 and g > b


def screens(program, shots):
    scratch = Path(tempfile.mkdtemp(prefix="qb-turn-over-"))
    run = None
    try:
        run = Program(program, scratch)
        screen = Screen(run, shots)
        time.sleep(2)
        front = screen.shot("turnover_front")
        if grey(screen.colour(front, *PLATE_AT)) or green(screen.colour(front, *BOARD_AT)):
            fail("the face does not show before INSIDE")
        face = ("the face", lambda shot: not grey(screen.colour(shot, *PLATE_AT)) and
                not green(screen.colour(shot, *BOARD_AT)))
        plate = ("the back plate", lambda shot: grey(screen.colour(shot, *PLATE_AT)))
        board = ("the board", lambda shot: green(screen.colour(shot, *BOARD_AT)))
        inside, on_plate = screen.at(*INSIDE), screen.at_view(*PLATE_SPOT)
        steps = [(inside, "inside: screws", "turnover_screws", plate), (on_plate, "inside open", "turnover_open", board),
                 (inside, "inside closed", "turnover_closed", face), (inside, "inside: screws", None, plate),
                 (on_plate, "inside open", "turnover_board", board)]
        for where, line, name, (what, shows) in steps:
            times = run.count(line) + 1
            screen.click(*where)
            run.logged(line, 20, times)
            shot = screen.shot(name or "turnover_again")
            if not shows(shot):
                fail(f"{what} does not show after {line!r}")

        sequence = [l for l in run.messages() if l.startswith("inside") or l.startswith("screw")]
        once = ["inside opening", "inside: screws"] + [f"screw {i} out" for i in (1, 2, 3, 4)] + \
            ["screws all out", "inside: plate, stage screws", "inside: plate off", "inside open"]
        if sequence != once + ["inside closing", "inside closed"] + once:
            fail("the log's sequence: " + " | ".join(sequence))
        if run.errors():
            fail("script errors: " + " | ".join(run.errors()))
        print(f"at {screen.scale * PAGE_WIDTH:.0f} px wide: the screws, the open board and the face again; "
              f"screenshots turnover_*_{screen.screen}.png in {shots}")
    finally:
        if run is not None:
            run.end()
        shutil.rmtree(scratch, ignore_errors=True)


def selftest(program, value, last, seconds):
    scratch = Path(tempfile.mkdtemp(prefix="qb-page-self-test-"))
    run = None
    try:
        run = Program(program, scratch, value)
        run.until(repr(last) + " in the log", lambda message: message.startswith(last), seconds)
        time.sleep(0.5)
        lines = run.messages()
        if run.errors():
            fail(f"{value}: script errors: " + " | ".join(run.errors()))
        return lines
    finally:
        if run is not None:
            run.end()
        shutil.rmtree(scratch, ignore_errors=True)


def selftests(program):
    lines = selftest(program, "full", "FT A done ", 40)
    ft = [l for l in lines if l.startswith("FT ") and not l.startswith("FT STATE ")]
    ids = [l.split(" ")[2] for l in ft if l.startswith("FT SENT ")]
    wanted = ["ts_ver", "s1_model", "ts_vol", "ts_drive", "ts_tone", "kat_level", "s1_a", "s1_gain", "s1_tone",
              "kat_boost", "ts_pre", "kb_pre", "ts_on", "kat_on", "s1_on", "s1_phat",
              "logo_vol", "logo_tone", "logo_bias", "logo_sustain", "logo_drive", "logo_on"]
    if ft[0] != "FT start" or ids != wanted or ft[17] != "FT drawer frame 29" or not ft[24].startswith("FT A done {"):
        fail("full: " + " | ".join(ft))
    face = json.loads(ft[24][len("FT A done "):])
    if [face["left"], face["right"], face["drawer"], face["t_phat"], face["labels"]] != [1, 1, 29, "up", "k4_LEVEL"]:
        fail("full: the face shows " + ft[24])
    print("full: FT start, 16 controls, the drawer at frame 29, 6 more, FT A done: " + json.dumps(face)[:160] + "...")

    lines = selftest(program, "gut", "GT done", 90)
    gt = [l for l in lines if l.startswith("GT ") and not l.startswith("GT MODS ")]
    if gt != ["GT shot screws", "GT shot open", "GT TSVER 1", gt[3], "GT HOLD 0 4", "GT zoom 2.50 hit ok",
              "GT shot card", "GT done"] or not gt[3].startswith("GT CARD ") or gt[3] == "GT CARD hidden":
        fail("gut: " + " | ".join(gt))
    mods = json.loads(next(l for l in lines if l.startswith("GT MODS "))[len("GT MODS "):])
    for mod, value in {"bb_diodes": 4, "bb_early": 2, "ts_bass": 2, "klon_diodes": 3, "bd_fat_r": 1, "bd_vcc": 1,
                       "klon_blend": 1, "bb_bass": 2}.items():
        if mods.get(mod) != value:
            fail(f"gut: {mod} is {mods.get(mod)}, not {value}")
    print("gut: " + " | ".join(gt))

    lines = selftest(program, "1", "drawer out", 20)
    short = [l for l in lines if l.startswith("selftest: ")]
    if short != ["selftest: step 1 now 1, on true", "selftest: logo true, drawer sliding out"]:
        fail("1: " + " | ".join(short))
    if any(l.startswith("FT ") or l.startswith("GT ") for l in lines):
        fail("1: the full or inside test ran")
    print("1: " + " | ".join(short))


def main():
    program, shots, what = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    if what == "screens":
        screens(program, shots)
    else:
        selftests(program)


if __name__ == "__main__":
    main()
