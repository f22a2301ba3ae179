"""The built standalone program as the tests run it: in a home folder of the test's own
(HOME, the XDG folders and the log QB_GUI_LOG all in it), with none of the program's
self-tests asked for unless the test names one, its output in a file, in a session of its
own (a signal to its process group reaches the web view's processes too, as a terminal's
Ctrl+C does); its log read back, its editor's window found on the screen.

    program = StandaloneProgram(path, home, QB_PRESET_DIR=str(root))
    try:
        program.page_drawn()
        window = EditorWindow(program)
        ...
    finally:
        program.end()"""

import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

# The variables that start one of the program's self-tests; a test that wants one names it.
SELF_TESTS = ("QB_GUI_SELFTEST", "QB_PRESET_TEST", "QB_SLOT_TEST", "QB_FIND_TEST", "QB_SLOT_SWAP", "QB_SLOT_SWAP_SEC",
              "QB_SLOT_SWAP_SCAN", "QB_MIDI_TEST", "QB_AUDIO_TEST")
PAGE_WIDTH = 1600  # the page's frame, which the page scales to the window's width
STAGE_TOP = 112    # the stage's (and the plate's) top in the frame: the top bar's height


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def home_environment(home, log, display=True, **variables):
    """The test's environment with the program's home and log in `home` (without display:
    no DISPLAY or WAYLAND_DISPLAY, as from a plain terminal); `variables` are added last,
    so they may ask for a self-test or replace an XDG folder."""
    environment = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                       XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"), QB_GUI_LOG=str(log))
    for name in SELF_TESTS + (() if display else ("DISPLAY", "WAYLAND_DISPLAY")):
        environment.pop(name, None)
    environment.update(variables)
    return environment


class StandaloneProgram:
    """One run of the program; a second run in the same home adds to its log and output."""

    def __init__(self, path, home, **variables):
        self.home = Path(home)
        self.log, self.output = self.home / "gui.log", self.home / "program.out"
        with open(self.output, "ab") as output:
            self.app = subprocess.Popen([path], env=home_environment(self.home, self.log, **variables),
                                        stdout=output, stderr=subprocess.STDOUT, start_new_session=True)

    def lines(self):
        """The log's lines, each with its time stamp."""
        return self.log.read_text(errors="replace").splitlines() if self.log.exists() else []

    def messages(self):
        """The texts of the log's lines, after their time stamps."""
        return [line.split("  ", 1)[-1] for line in self.lines() if line]

    def count(self, text):
        return sum(1 for message in self.messages() if message == text)

    def until(self, what, found, seconds, times=1):
        """Waits until `times` of the log's messages satisfy found(message)."""
        wait_for(what, lambda: sum(1 for message in self.messages() if found(message)) >= times, seconds)

    def logged(self, text, seconds=10, times=1):
        """Waits for the message `text` in the log (`times` of it)."""
        shown = f"{text!r} in the log" + (f" ({times})" if times > 1 else "")
        self.until(shown, lambda message: message == text, seconds, times)

    def page_drawn(self, seconds=60, times=1):
        """Waits for the page's start-up line (the times-th, for a run after others in the
        same home)."""
        self.until("the page's start-up in the log", lambda message: message.startswith("panel drawn: "), seconds,
                   times)

    def editor_size(self, seconds=20):
        """(width, height) of the editor, from its last "editor opened at W x H"."""
        self.until("the editor's log line", lambda message: message.startswith("editor opened at "), seconds)
        opened = re.findall(r"editor opened at (\d+) x (\d+)", "\n".join(self.lines()))[-1]
        return int(opened[0]), int(opened[1])

    def expect_no_script_errors(self):
        """Fails the test when the page logged a script error."""
        errors = [line for line in self.lines() if "  error: " in line]
        if errors:
            fail("the page logged script errors: " + " | ".join(errors))

    def stop(self, signal_number=signal.SIGTERM, seconds=30):
        """Sends the signal to the program's process group; its exit code, or None when it
        still runs `seconds` later."""
        os.killpg(self.app.pid, signal_number)
        try:
            return self.app.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        """SIGKILL to the process group, unless the program has ended."""
        if self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()

    def end(self):
        """Ends the program and everything it started: SIGTERM, and SIGKILL when it has not
        ended 30 s later."""
        if self.app.poll() is None and self.stop() is None:
            self.kill()


def window_named(name, size=None):
    """Geometry (x, y, width, height) of a visible window of that name (and of that size,
    when given), or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                           capture_output=True, text=True).stdout.split()
    for window in found:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in shell.split())
        box = int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        if size is None or box[2:] == tuple(size):
            return box
    return None


def editor_window(width, height):
    """Screen position of the program's window that has the editor's size."""
    found = window_named("Quillarbet", (width, height))
    return found[:2] if found else None


def screen_height():
    """The screen's height, as it goes into the screenshots' names."""
    return subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()[1]


def click(x, y, pause=0.3, settle=0.4):
    """A left click at the screen point: the pointer moved there, `pause` seconds, the
    click, then `settle` seconds for the page to answer."""
    # (--sync would wait for ever when the pointer is there already)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(pause)
    subprocess.run(["xdotool", "click", "1"], check=True)
    time.sleep(settle)


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], check=True)
    return path


class EditorWindow:
    """The editor's window on the screen, found by the size the editor opened at (a window
    of exactly that size has no frame of JUCE's around the editor): points of the page's
    frame as screen points."""

    def __init__(self, program, what="the editor's window"):
        self.width, self.height = program.editor_size()
        self.left, self.top = wait_for(what, lambda: editor_window(self.width, self.height), 20)
        self.scale = self.width / PAGE_WIDTH
        self.screen = screen_height()

    def at(self, fx, fy):
        return self.left + round(fx * self.scale), self.top + round(fy * self.scale)

    def at_view(self, x, y):
        """A point of the stage (below the top bar)."""
        return self.at(x, y + STAGE_TOP)


PAGE_ROOT = re.compile(rb"http://127\.0\.0\.1:([0-9]+)/([0-9a-f]{32})/")


def page_root(pid):
    """(port, token) of the page's root address, read from the program's own memory (the
    token is never logged, and its whole point is that nothing else holds it)."""
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as memory:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("r"):
                continue
            start, end = (int(address, 16) for address in fields[0].split("-"))
            # In pieces that overlap by more than an address, so none is cut in two.
            for piece in range(start, end, 1 << 22):
                try:
                    memory.seek(piece)
                    found = PAGE_ROOT.search(memory.read(min(end - piece, (1 << 22) + 128)))
                except (OSError, OverflowError, ValueError):
                    break
                if found:
                    return int(found.group(1)), found.group(2).decode()
    return None
