#!/usr/bin/env python3
"""The standalone program's audio as a player meets it, on a with-xvfb display.

    audio_jack_test.py PROGRAM TAP SHOTS CHECK     (TAP: qb_jack_tap; SHOTS: a folder)

CHECK is one of:
  jack  on a JACK dummy server of the test's own, with the tap (a JACK client standing
        in for an audio interface) as a second device: the window is the editor's size
        with the page up to its top-left corner (no title bar or Options button of
        JUCE's), the guitar goes on input 1 alone with its log line, the state has the
        page's keys in order, every action the page sends changes what JACK shows (the
        ports' connections) and the state, the sheet opened from the Settings box shows
        the tap's input on its meter, the beep that its Test button asks for plays
        (recorded from JACK: 660 Hz for 0.6 s on both outputs), a click looped through
        the program comes back after the delay the sheet shows (within a block), and
        "More audio options" opens JUCE's dialog;
  none  with no JACK server and no ALSA device: the program starts, draws its page and
        its sheet says that the device could not be opened.

Screenshots of the sheet go to SHOTS, with the screen's height in their names."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "editor"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_window_test import BAR_COLOUR, convert_value  # noqa: E402
from standalone_program import EditorWindow, StandaloneProgram, click, fail, screenshot, wait_for  # noqa: E402
from jack_dummy import JackDummy  # noqa: E402
from page_bridge import PageBridge  # noqa: E402

GEAR = (1481, 1857)          # the Settings button, in the page's frame
AUDIO_BUTTON = (1158, 1653)  # the Settings box's "Audio and MIDI..." button
TAP = "qb-tap"
# A small block: the delay shown must agree with the measured one within a block, and the
# program's own latency (the pedals' part of the delay) is larger than this one.
RATE, PERIOD = 48000, 64

# The audio state's keys in the page's order; the device's own ones are left out while
# no device is open.
KEYS = ["types", "type", "inputs", "outputs", "input", "output", "inChannels", "outChannels", "guitar", "outPair",
        "rates", "rate", "buffers", "buffer", "delayMs", "open", "panel", "bluetooth", "feedback", "midi", "error",
        "inputsBlocked"]
DEVICE_KEYS = {"inChannels", "outChannels", "guitar", "outPair", "rates", "rate", "buffers", "buffer", "delayMs",
               "panel"}


class Program(StandaloneProgram):
    """The program under test in a home of its own, with its log."""

    def report(self):
        """The program's log and output, for the reader of a failed run."""
        print("the program's log:\n  " + "\n  ".join(self.lines()), file=sys.stderr)
        output = self.output.read_bytes().decode(errors="replace").splitlines()
        print("its output (the end):\n  " + "\n  ".join(output[-30:]), file=sys.stderr)


class Window(EditorWindow):
    """The editor's window, once the page has started: a window of exactly the editor's
    size has no frame of JUCE's own around the editor."""

    def __init__(self, program):
        program.page_drawn()
        super().__init__(program, "a window of the editor's size")

    def click(self, frame_point):
        click(*self.at(*frame_point), settle=0.5)

    def shoot(self, path):
        return screenshot(path)

    def open_sheet(self, program):
        """Opens the sheet as a player does: the Settings button, then the box's button."""
        self.click(GEAR)
        program.logged("settings opened")
        time.sleep(0.5)
        self.click(AUDIO_BUTTON)
        program.logged("audio sheet opened")
        time.sleep(1)


def check_keys(state, device_open):
    expected = [key for key in KEYS if device_open or key not in DEVICE_KEYS]
    if list(state.keys()) != expected:
        fail(f"the state's keys are {list(state.keys())}, not {expected}")


def connections():
    """JACK's port connections: port -> set of the ports it is connected to."""
    text = subprocess.run(["jack_lsp", "-c"], capture_output=True, text=True, check=True).stdout
    table, port = {}, None
    for line in text.splitlines():
        if line.startswith((" ", "\t")):
            table[port].add(line.strip())
        elif line.strip():
            port = line.strip()
            table[port] = set()
    return table


def program_ports():
    """The program's own ports and what each is connected to (ports of other clients)."""
    return {port: sorted(peers) for port, peers in connections().items() if port.startswith("Quillarbet:")}


def wait_ports(what, expected):
    def matching():
        ports = program_ports()
        return {port: peers for port, peers in ports.items() if peers} == expected

    try:
        wait_for(what, matching, 10)
    except SystemExit:
        print(f"the program's connections: {program_ports()}", file=sys.stderr)
        raise


class Tap:
    """qb_jack_tap as the audio interface: what it plays goes into the program, what the
    program plays is recorded."""

    def __init__(self, tap, scratch, environment, seconds):
        self.recording = scratch / "tap.raw"
        self.process = subprocess.Popen([tap, TAP, str(self.recording), str(seconds)], env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            fail("the tap did not start")

    def send(self, command):
        """The frame count the tap has recorded when the command took effect."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if len(answer) != 2 or answer[0] != "ok":
            fail(f"the tap answered {answer} to {command}")
        return int(answer[1])

    def take(self, play, seconds):
        """The recording's frames (start, end) around play() and the seconds after it."""
        start = self.send("mark")
        play()
        time.sleep(seconds)
        return start, self.send("mark")

    def finish(self):
        """Ends the tap; returns the two recorded channels and the frames of the clicks."""
        self.process.stdin.close()
        if self.process.wait(timeout=30) != 0:
            fail("the tap failed")
        data = self.recording.read_bytes()
        samples = struct.unpack(f"<{len(data) // 4}f", data)
        clicks = [int(line) for line in Path(str(self.recording) + ".clicks").read_text().split()]
        return samples[0::2], samples[1::2], clicks


def measure_tone(channel, start, end):
    """(frequency, seconds) of the one tone between the frames: its length from its first
    to its last sample above 1 % of its peak, its frequency from the upward zero crossings
    over its middle (interpolated between samples)."""
    part = channel[start:end]
    peak = max((abs(value) for value in part), default=0)
    if peak < 0.01:
        return None, 0, peak
    loud = [i for i, value in enumerate(part) if abs(value) > 0.01 * peak]
    first, last = loud[0], loud[-1]
    crossings = []
    for i in range(first + RATE // 20, last - RATE // 20):
        if part[i - 1] < 0 <= part[i]:
            crossings.append(i - 1 + part[i - 1] / (part[i - 1] - part[i]))
    frequency = (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])
    return frequency, (last - first + 1) / RATE, peak


def check_window(window):
    """The page reaches the window's top-left corner once it has drawn itself: no title
    bar or Options button of JUCE's over it."""
    shot = Path(tempfile.gettempdir()) / f"qb-window-{os.getpid()}.png"
    # The top bar's corner left of its first text (it starts 44 px in, in the frame).
    corner = f"{round(40 * window.scale)}x{round(16 * window.scale)}+{window.left}+{window.top}"

    def corner_is_bar():
        window.shoot(shot)
        share = convert_value(str(shot), "-crop", corner, "+repage", "-fuzz", "3%",
                              "-fill", "white", "-opaque", BAR_COLOUR, "-fill", "black", "+opaque", "white",
                              "-colorspace", "gray", "-format", "%[fx:mean]", "info:")
        return float(share) > 0.99

    try:
        wait_for("the page's top bar in the window's top-left corner", corner_is_bar, 30)
    finally:
        shot.unlink(missing_ok=True)
    print(f"the window is the editor's {window.width} x {window.height}, the page up to its corner")


def run_jack(program_path, tap_path, shots, scratch):
    # In synchronous mode: without real-time scheduling a busy machine makes clients
    # late, and the server then waits for them instead of going on without their blocks
    # (which would cut the recording of what the program played).
    with JackDummy(rate=RATE, period=PERIOD, synchronous=True) as jack:
        os.environ.update(jack.environment)  # for jack_lsp
        tap = Tap(tap_path, scratch, dict(os.environ), 150)
        program = Program(program_path, scratch, **jack.environment)
        try:
            window = Window(program)
            check_window(window)
            bridge = PageBridge(program.app.pid)

            # The first start: the guitar on input 1 alone of the default device.
            program.logged("audio: guitar on Input 1 alone (first choice)")
            state = bridge.call("audio", "state")
            check_keys(state, True)
            expected = {"type": "JACK", "open": True, "input": "system", "output": "system", "guitar": "s:0",
                        "rate": RATE, "buffer": PERIOD, "error": "", "inputsBlocked": False, "panel": False}
            wrong = {key: state[key] for key, value in expected.items() if state[key] != value}
            if wrong or TAP not in state["inputs"] or TAP not in state["outputs"] or "JACK" not in state["types"]:
                fail(f"the first state is {json.dumps(state)}")
            wait_ports("the guitar on system's input 1 alone",
                       {"Quillarbet:in_1": ["system:capture_1"], "Quillarbet:out_1": ["system:playback_1"],
                        "Quillarbet:out_2": ["system:playback_2"]})

            run_actions(program, bridge)
            run_sheet(program, bridge, window, tap, shots)
            beep = run_beep(bridge, tap)
            loop = run_loop(bridge, tap)
            run_more(program, bridge)
        except SystemExit:
            program.report()
            raise
        finally:
            program.end()
        left, right, clicks = tap.finish()

    check_beep(left, right, *beep)
    check_loop(left, clicks, *loop)
    first = sum(1 for line in program.lines() if line.endswith("  audio: guitar on Input 1 alone (first choice)"))
    if first != 1:
        fail(f"the first-choice line was logged {first} times")
    program.expect_no_script_errors()


def run_actions(program, bridge):
    """Each action the page sends, as the sheet sends it: what JACK shows afterwards, the
    state's answer and the log line."""
    tap_in = {"Quillarbet:out_1": ["system:playback_1"], "Quillarbet:out_2": ["system:playback_2"]}
    both = {"Quillarbet:out_1": [f"{TAP}:playback_1"], "Quillarbet:out_2": [f"{TAP}:playback_2"]}
    steps = [
        # (arguments, what the state then says, the program's connections, the log line)
        (("input", TAP), {"input": TAP, "inChannels": ["capture_1", "capture_2"], "guitar": "s:0"},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], **tap_in}, f"audio: input {TAP}"),
        (("output", TAP), {"output": TAP, "outChannels": ["playback_1", "playback_2"], "outPair": 0, "guitar": "s:0"},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both}, f"audio: output {TAP}"),
        (("guitar", "s:1"), {"guitar": "s:1"}, {"Quillarbet:in_2": [f"{TAP}:capture_2"], **both}, "audio: guitar s:1"),
        (("guitar", "p:0"), {"guitar": "p:0"},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], "Quillarbet:in_2": [f"{TAP}:capture_2"], **both},
         "audio: guitar p:0"),
        (("guitar", "s:0"), {"guitar": "s:0"}, {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both}, "audio: guitar s:0"),
        (("outputs", 1), {"outPair": 1},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], "Quillarbet:out_2": [f"{TAP}:playback_2"]}, "audio: outputs 1"),
        (("outputs", 0), {"outPair": 0}, {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both}, "audio: outputs 0"),
        # The JACK server sets rate and buffer for all its clients: the device manager is
        # handed the setup and reports what the server runs.
        (("rate", 44100), {"rate": RATE, "open": True, "error": ""},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both}, "audio: rate 44100"),
        (("buffer", 128), {"buffer": PERIOD, "open": True, "error": ""},
         {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both}, "audio: buffer 128"),
        # No ALSA device here: the program lets go of JACK and says the device is not open.
        (("type", "ALSA"), {"type": "ALSA", "open": False}, {}, "audio: type ALSA"),
        (("type", "JACK"), {"type": "JACK", "open": True, "guitar": "s:0"}, None, "audio: type JACK"),
        (("input", TAP), {"input": TAP, "guitar": "s:0"}, None, f"audio: input {TAP}"),
        (("output", TAP), {"output": TAP, "guitar": "s:0"}, {"Quillarbet:in_1": [f"{TAP}:capture_1"], **both},
         f"audio: output {TAP}"),
        # No MIDI input and no driver panel here: both change nothing.
        (("midi", "no-such-input", True), {"open": True}, None, "audio: midi no-such-input 1"),
        (("panel",), {"panel": False, "open": True}, None, "audio: panel "),
        (("mic", "ask"), {"open": True}, None, "audio: mic ask"),
    ]
    midi = bridge.call("audio", "state")["midi"]
    for arguments, said, ports, line in steps:
        state = bridge.call("audio", *arguments)
        said = dict(said, midi=midi)
        check_keys(state, said.get("open", True))
        wrong = {key: state.get(key) for key, value in said.items() if state.get(key) != value}
        # JUCE's JACK device counts an output as active once JACK reports its connection,
        # which comes a moment later on JACK's own thread: the state is asked again.
        deadline = time.monotonic() + 5
        while wrong and time.monotonic() < deadline:
            time.sleep(0.1)
            state = bridge.call("audio", "state")
            wrong = {key: state.get(key) for key, value in said.items() if state.get(key) != value}
        if wrong:
            fail(f"after {arguments} the state says {wrong}, not {said}: {json.dumps(state)}")
        if ports is not None:
            wait_ports(f"the connections after {arguments}", ports)
        program.logged(line)
    print(f"{len(steps)} actions: each changed what JACK shows and the state as the page asked")


def run_sheet(program, bridge, window, tap, shots):
    """The sheet over the tap, with a sine on the guitar input: its meter shows it."""
    tap.send("sine 0.5")
    window.open_sheet(program)
    time.sleep(1)
    window.shoot(shots / f"audio_sheet_jack_{window.screen}.png")
    peak = max(bridge.call("audio", "meter") for _ in range(3) if time.sleep(0.1) is None)
    tap.send("sine 0")
    if not 0.4 < peak < 0.6:
        fail(f"the guitar input's peak is {peak} with a sine of 0.5 played into it")
    print(f"the sheet is up; the meter reads {peak:.3f} for a sine of 0.5")


def run_beep(bridge, tap):
    """The beep, as the sheet's Test button asks for it: the recording's frames around it."""
    time.sleep(0.5)
    return tap.take(lambda: bridge.call("audio", "beep"), 1.5)


def check_beep(left, right, start, end):
    for name, channel in (("left", left), ("right", right)):
        frequency, seconds, peak = measure_tone(channel, start, end)
        if frequency is None:
            fail(f"no beep on the {name} output (peak {peak})")
        print(f"beep on the {name} output: {frequency:.2f} Hz for {seconds:.4f} s, peak {peak:.3f}")
        if abs(frequency - 660) > 0.5 or abs(seconds - 0.6) > 0.002:
            fail(f"the beep on the {name} output is {frequency:.2f} Hz for {seconds:.4f} s, not 660 Hz for 0.6 s")


def run_loop(bridge, tap):
    """Clicks into the guitar input with the pedals off; returns the delay the sheet
    shows (in samples) and the recording's frames of the clicks' part."""
    for switch in ("logo_on", "s1_on", "kat_on", "ts_on"):
        bridge.call("setParam", switch, 0)
    time.sleep(1)
    state = bridge.call("audio", "state")
    shown = state["delayMs"] * RATE / 1000

    def play():
        tap.send("clicks 9600")
        time.sleep(2.5)
        tap.send("clicks 0")

    return (shown, *tap.take(play, 0.5))


def check_loop(channel, clicks, shown, start, end):
    delays = []
    for click in (click for click in clicks if start <= click < end):
        found = next((i for i in range(click, min(click + RATE // 10, end)) if abs(channel[i]) > 0.05), None)
        if found is None:
            fail(f"the click sent at frame {click} did not come back within 0.1 s")
        delays.append(found - click)
    if len(delays) < 5:
        fail(f"only {len(delays)} clicks were sent")
    print(f"{len(delays)} clicks came back after {sorted(set(delays))} samples; "
          f"the sheet shows {shown:.1f} samples ({shown * 1000 / RATE:.2f} ms, the sentence says about "
          f"{round(max(1, shown * 1000 / RATE))} ms)")
    if max(delays) - min(delays) > 0:
        fail(f"the clicks came back after different delays: {delays}")
    if abs(delays[0] - shown) > PERIOD:
        fail(f"the clicks came back after {delays[0]} samples; the sheet shows {shown:.1f}")


def run_more(program, bridge):
    """"More audio options" opens JUCE's own dialog (and lets the input through)."""
    bridge.call("audio", "more")
    program.logged("audio: more ")

    def dialog():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Audio/MIDI Settings$"],
                              capture_output=True, text=True).stdout.split()

    wait_for("JUCE's audio settings dialog", dialog, 10)
    print("More audio options opened JUCE's dialog")


def run_none(program_path, shots, scratch):
    # No JACK server under that name, and an ALSA configuration that defines no device.
    empty = scratch / "alsa.conf"
    empty.write_text("")
    extra = {"JACK_DEFAULT_SERVER": f"qb-none-{os.getpid()}", "JACK_NO_START_SERVER": "1",
             "ALSA_CONFIG_PATH": str(empty)}
    program = Program(program_path, scratch, **extra)
    try:
        window = Window(program)
        check_window(window)
        state = PageBridge(program.app.pid).call("audio", "state")
        check_keys(state, False)
        if state["open"] or state["types"] != ["ALSA", "JACK"]:
            fail(f"with no device the state is {json.dumps(state)}")
        window.open_sheet(program)
        window.shoot(shots / f"audio_sheet_none_{window.screen}.png")
        if program.app.poll() is not None:
            fail("the program ended")
        program.expect_no_script_errors()
        print(f"with no device the page is up and the sheet opens: {json.dumps(state)}")
    finally:
        program.end()


def main():
    program, tap, shots, check = sys.argv[1], sys.argv[2], Path(sys.argv[3]), sys.argv[4]
    scratch = Path(tempfile.mkdtemp(prefix="qb-audio-"))
    try:
        if check == "jack":
            run_jack(program, tap, shots, scratch)
        elif check == "none":
            run_none(program, shots, scratch)
        else:
            fail("unknown check " + check)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
