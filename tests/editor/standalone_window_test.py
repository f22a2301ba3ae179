#!/usr/bin/env python3
"""The standalone program with its editor open, on the X display that with-xvfb gives.

    standalone_window_test.py PROGRAM CHECK

CHECK is one of:
  idle-cpu  with the page shown, the program and every process it started use well
            under a tenth of a core over ten seconds (CPU time from /proc);
  kill      after SIGKILL of the program, none of the processes it started (the web
            view's child and WebKit's own) is left running;
  page      a screenshot of the screen shows the page's plate, not a blank view;
  face      the page started (its own log lines) with no script error logged, and a
            screenshot, kept as QB_TEST_SCREENSHOT, shows the rendered face;
  disk      with the page loaded and left for a while, then the program ended, no file
            written under the program's home (caches and data folders there too)
            holds the page's token;
  start     screenshots from the program's start on: until the whole face shows, the
            editor's part of the screen shows only the page's background (or nothing
            yet), never white, a bare plate or a half-drawn face;
  menu      a right click on the face changes nothing on the screen (no web view menu).

Every run also checks the size the editor opened at (the log's first line)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import StandaloneProgram, fail, page_root, screenshot, wait_for  # noqa: E402

EXPECTED_SIZE = os.environ.get("QB_TEST_EXPECT_SIZE", "960x1140")
PLATE_PICTURE = Path(__file__).resolve().parents[2] / "panel" / "plate.jpg"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def process_table():
    """pid -> (parent pid, state, CPU ticks, command line) of every process."""
    table = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry.name)] = (int(fields[1]), fields[0], int(fields[11]) + int(fields[12]), command)
    return table


def descendants(root, table):
    found, frontier = [], [root]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, row in table.items() if row[0] == parent]
        found += children
        frontier += children
    return found


def alive(pid, table):
    return pid in table and table[pid][1] != "Z"


def thread_ticks(pid):
    """thread id -> (name, CPU ticks) of every thread of the process."""
    threads = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            stat = (task / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        threads[int(task.name)] = (stat[stat.index("(") + 1:stat.rindex(")")], int(fields[11]) + int(fields[12]))
    return threads


def tree_ticks(pids, table):
    return sum(table[pid][2] for pid in pids if pid in table)


def plate_colour():
    """The plate picture's mean colour: most of a rendered face lies near it."""
    result = subprocess.run(
        ["convert", str(PLATE_PICTURE), "-resize", "1x1!", "-format", "#%[hex:u.p{0,0}]", "info:"],
        check=True, capture_output=True, text=True)
    return result.stdout.strip()


def plate_fraction(screenshot, colour):
    """The share of the screen's pixels near the plate's colour."""
    result = subprocess.run(
        ["convert", str(screenshot), "-fuzz", "15%", "-fill", "black", "+opaque", colour,
         "-fill", "white", "-opaque", colour, "-colorspace", "gray", "-format", "%[fx:mean]", "info:"],
        check=True, capture_output=True, text=True)
    return float(result.stdout.strip())


def face_share(shot, colour):
    """The plate colour's share of a new screenshot once the face is drawn (over a quarter
    of the screen), else None."""
    share = plate_fraction(screenshot(shot), colour)
    return share if share > 0.25 else None


def convert_value(*arguments):
    return subprocess.run(["convert", *arguments], check=True, capture_output=True, text=True).stdout.strip()


def page_started(program):
    program.until("the page's start-up in the log", lambda message: message.startswith("panel drawn: 24 controls"), 60)


def check_face(scratch, program):
    """The page as the standalone's web view runs it: started, its geometry loaded, no
    script error, and the rendered face on the screen. (Where each picture sits on the
    face is checked against the geometry by the pictures' own test.)"""
    page_started(program)
    shot = scratch / "face.png"
    colour = plate_colour()
    share = wait_for("the face on the screen", lambda: face_share(shot, colour), 60)
    keep = os.environ.get("QB_TEST_SCREENSHOT")
    if keep:
        shutil.copyfile(shot, keep)
    print(f"plate colour on {share:.0%} of the screen")

    if not any("  geometry loaded: 7 pictures, 30 drawer frames" in line for line in program.lines()):
        fail("the page's geometry line is missing")
    program.expect_no_script_errors()


def page_token(pid):
    """The token of the page's root address (page_root), as bytes; None when not found."""
    root = page_root(pid)
    return root[1].encode() if root else None


def check_disk(scratch, program):
    """WebKit's network cache writes what a page loaded (the address, so the token
    in it) some seconds after the load; its site data would follow the same way."""
    page_started(program)
    app = program.app
    token = page_token(app.pid)
    if token is None:
        fail("the page's address is not in the program's memory")

    time.sleep(15)
    started = descendants(app.pid, process_table())
    app.terminate()
    app.wait(timeout=20)
    wait_for("the web view's processes to end", lambda: not any(alive(pid, process_table()) for pid in started), 20)

    written = [path for path in scratch.rglob("*") if path.is_file()]
    if program.log not in written:
        fail("the program's own log is not among the files found")
    holding = [str(path.relative_to(scratch)) for path in written if token in path.read_bytes()]
    if holding:
        fail("files holding the page's token: " + ", ".join(holding))
    print(f"none of the {len(written)} files written holds the token")


PAGE_BACKGROUND = "#2A1D14"  # the page's own (style.css), shown before its face
BAR_COLOUR = "#15110E"        # the page's top and bottom bars


def pixel_column(shot, x, height):
    lines = convert_value(str(shot), "-crop", f"1x{height}+{x}+0", "txt:-").splitlines()[1:]
    return [line.split()[2].upper() for line in lines]


def pixel_row(shot, y, width):
    lines = convert_value(str(shot), "-crop", f"{width}x1+0+{y}", "txt:-").splitlines()[1:]
    return [line.split()[2].upper() for line in lines]


def frame_box(shot):
    """Where the page's frame lies on the screen, from its top bar: (x, y, w, h)."""
    width, height = map(int, convert_value(str(shot), "-format", "%w %h", "info:").split())
    column = pixel_column(shot, width // 2, height)
    top = next(y for y, colour in enumerate(column) if colour == BAR_COLOUR)
    row = pixel_row(shot, top + 3, width)
    left = row.index(BAR_COLOUR)
    right = width - 1 - row[::-1].index(BAR_COLOUR)
    frame_width = right - left + 1
    return left, top, frame_width, frame_width * 1900 // 1600


def share_of_colours(shot, box, colours):
    """The share of the box's pixels near any of the colours."""
    x, y, w, h = box
    near = ["-fill", "white"]
    for colour in colours:
        near += ["-opaque", colour]
    value = convert_value(str(shot), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "3%", *near,
                          "-fill", "black", "+opaque", "white", "-colorspace", "gray", "-format", "%[fx:mean]", "info:")
    return float(value)


def differing_share(shot, reference, box):
    """The share of the box's pixels that differ between two screenshots."""
    x, y, w, h = box
    crops = []
    for source in (shot, reference):
        crop = source.with_name(source.stem + "_box.png")
        subprocess.run(["convert", str(source), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(crop)], check=True)
        crops.append(str(crop))
    # compare writes its measure to the error stream, and exits 1 when the pictures differ.
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "4%", *crops, "null:"], capture_output=True, text=True)
    return float(result.stderr.split()[0]) / (w * h)


def check_start(scratch, program, shots):
    """Every screenshot taken from the start shows, in the frame's place, either only the
    page's background (or the bare screen: the window not shown yet) or the whole face."""
    page_started(program)
    colour = plate_colour()
    face = screenshot(scratch / "face.png")
    wait_for("the face on the screen", lambda: face_share(face, colour), 60)
    time.sleep(1)
    screenshot(face)
    box = frame_box(face)
    blank = 0
    for shot in shots:
        if share_of_colours(shot, box, [PAGE_BACKGROUND, "#000000"]) > 0.99:
            blank += 1
            continue
        differing = differing_share(shot, face, box)
        if differing > 0.01:
            keep = os.environ.get("QB_TEST_SCREENSHOT")
            if keep:
                shutil.copyfile(shot, keep)
            fail(f"{shot.name}: neither the page's background nor the whole face ({differing:.1%} differs)")
    print(f"{len(shots)} screenshots from the start: {blank} of the background alone, the rest the whole face")
    if blank == len(shots):
        fail("no screenshot showed the face")


def check_menu(scratch, program):
    """A right click on the plate, on a knob and on the logo opens no menu of the web view."""
    check_face(scratch, program)
    before = screenshot(scratch / "before.png")
    x, y, w, _ = frame_box(before)
    scale = w / 1600
    for fx, fy in [(100, 500), (800, 735), (1000, 250)]:  # plate, logo, a knob (frame pixels)
        px, py = str(round(x + fx * scale)), str(round(y + fy * scale))
        subprocess.run(["xdotool", "mousemove", px, py], check=True)
        time.sleep(0.3)
        screenshot(before)
        subprocess.run(["xdotool", "click", "3"], check=True)
        time.sleep(0.8)
        after = screenshot(scratch / "after.png")
        screen = tuple(map(int, convert_value(str(before), "-format", "%w %h", "info:").split()))
        differing = differing_share(after, before, (0, 0, *screen))
        if differing > 0.0005:
            keep = os.environ.get("QB_TEST_SCREENSHOT")
            if keep:
                shutil.copyfile(after, keep)
            fail(f"a right click at frame pixel {fx}, {fy} changed {differing:.2%} of the screen")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    print("three right clicks, no menu")


def main():
    program, check = sys.argv[1], sys.argv[2]
    scratch = Path(tempfile.mkdtemp(prefix="qb-standalone-"))
    run = StandaloneProgram(program, scratch)
    app = run.app

    try:
        shots = []
        if check == "start":
            # From the start until the page has drawn itself, as fast as import goes.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not any("panel drawn" in line for line in run.lines()):
                shots.append(screenshot(scratch / f"start_{len(shots):03d}.png"))
            for _ in range(8):
                shots.append(screenshot(scratch / f"start_{len(shots):03d}.png"))

        if "x".join(map(str, run.editor_size(60))) != EXPECTED_SIZE:
            fail(f"the editor did not open at {EXPECTED_SIZE}: {run.lines()!r}")

        def web_processes():
            table = process_table()
            pids = descendants(app.pid, table)
            return pids if any("WebKitWebProcess" in table[pid][3] for pid in pids) else None

        wait_for("WebKit's web process", web_processes, 60)
        time.sleep(3)  # let the page settle

        if check == "idle-cpu":
            table = process_table()
            pids = [app.pid] + descendants(app.pid, table)
            before = tree_ticks(pids, table)
            threads_before = thread_ticks(app.pid)
            time.sleep(10)
            used = (tree_ticks(pids, process_table()) - before) / TICKS_PER_SECOND
            print(f"CPU time over 10 s: {used:.2f} s ({len(pids)} processes)")
            # Where the program's own share goes, for the reader of the log (not a bound).
            shares = {}
            for tid, (name, ticks) in thread_ticks(app.pid).items():
                name = "message thread" if tid == app.pid else name
                shares[name] = shares.get(name, 0) + ticks - threads_before.get(tid, (name, 0))[1]
            total = sum(shares.values())
            busiest = ", ".join(f"{name} {10 * ticks / TICKS_PER_SECOND:.2f} %"
                                for name, ticks in sorted(shares.items(), key=lambda item: -item[1])[:3])
            print(f"the program itself: {10 * total / TICKS_PER_SECOND:.2f} % of a core ({busiest})")
            if used >= 1.0:
                fail(f"{used:.2f} s of CPU in 10 s while idle")

        elif check == "kill":
            started = descendants(app.pid, process_table())
            app.send_signal(signal.SIGKILL)
            app.wait()

            def all_gone():
                table = process_table()
                return not any(alive(pid, table) for pid in started)

            wait_for("the web view's processes to end after the program was killed", all_gone, 20)
            print(f"{len(started)} child processes ended with the program")

        elif check == "page":
            colour = plate_colour()
            share = wait_for("the page to be drawn", lambda: face_share(scratch / "screen.png", colour), 60)
            print(f"plate colour on {share:.0%} of the screen")

        elif check == "face":
            check_face(scratch, run)

        elif check == "disk":
            check_disk(scratch, run)

        elif check == "start":
            check_start(scratch, run, shots)

        elif check == "menu":
            check_menu(scratch, run)

        else:
            fail("unknown check " + check)

    finally:
        run.end()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
