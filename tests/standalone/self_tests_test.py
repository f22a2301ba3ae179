#!/usr/bin/env python3
"""The standalone program's own self-tests, run for real on a with-xvfb display.

    self_tests_test.py PROGRAM CHECK [AMP_BUNDLE MONO_BUNDLE]

CHECK is one of:
  audio-none  QB_AUDIO_TEST with no JACK server and no ALSA device: exactly the checks that
              can pass without a device pass, and the verdict is "audio test: 3 failed";
  audio-jack  QB_AUDIO_TEST on a JACK dummy server of the test's own: every check passes,
              "audio test: all passed", the program then quits with code 0, and with no
              MIDI input the watch has written no seen list into its settings file;
  slot-find   QB_SLOT_TEST (ZamTube) and QB_FIND_TEST (ZamCompX2) on a JACK dummy server:
              each loads its plug-in, and the live report then comes about once a second
              with the level after the plug-in now in the slot;
  swap        QB_SLOT_SWAP "AMP|-" with the default period: the amp is in after 3 s
              (scanned), the slot is empty 3 s later, then "done";
  swap-list   QB_SLOT_SWAP "MONO|-" with QB_SLOT_SWAP_SEC 1 and QB_SLOT_SWAP_SCAN 0: the
              file was never scanned, so "nothing in" it "(from the list)" after a second,
              then the slot emptied a second later."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import fail, home_environment, wait_for  # noqa: E402
from standalone_state import values  # noqa: E402
from jack_dummy import JackDummy  # noqa: E402

ZAM_TUBE, ZAM_COMP = "/usr/lib/vst3/ZamTube.vst3", "/usr/lib/vst3/ZamCompX2.vst3"

# Without a device: the checks that need none pass, three fail.
AUDIO_NONE = [
    "FAIL the device is open and the delay is worked out",
    "PASS guitar on Input 1 alone: the pedal gets one input, at full level",
    "PASS Inputs 1 and 2 mixed: the pedal gets two",
    "PASS guitar on Input 2 alone",
    "FAIL buffer set to 256",
    "PASS sample rate changed to 0",
    "FAIL outputs 1 and 2",
    "PASS the test beep played through",
    "PASS the user's settings are back as they were",
    "3 failed",
]

# JACK offers only the server's rate: no rate to change to. Its period is 256 already.
AUDIO_JACK = ["PASS " + line.split(" ", 1)[1] for line in AUDIO_NONE[:-1]] + ["all passed"]


class Program:
    """The program in a home of its own, with its log; `started` is when it was started."""

    def __init__(self, program, scratch, extra):
        self.scratch, self.log = scratch, scratch / "gui.log"
        environment = home_environment(scratch, self.log, **extra)
        self.started = time.monotonic()
        with open(scratch / "program.out", "wb") as output:
            self.app = subprocess.Popen([program], env=environment, stdout=output, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def lines(self, area=""):
        text = self.log.read_bytes().decode(errors="replace") if self.log.exists() else ""
        return [line.split("  ", 1)[1] for line in text.split("\r\n") if "  " in line and
                line.split("  ", 1)[1].startswith(area)]

    def wait_line(self, pattern, seconds):
        """The first line matching the pattern, and the seconds since the start when it was seen."""
        def seen():
            return next((line for line in self.lines() if re.fullmatch(pattern, line)), None)
        line = wait_for(repr(pattern) + " in the log", seen, seconds)
        return line, time.monotonic() - self.started

    def quit(self):
        """Ends it as a window's close does (SIGTERM); it must end with code 0."""
        os.killpg(self.app.pid, signal.SIGTERM)
        try:
            code = self.app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the program still runs 30 s after SIGTERM")
        if code != 0:
            fail(f"the program ended with {code}")

    def end(self, failed):
        if failed:
            print("the program's log:\n  " + "\n  ".join(self.lines()), file=sys.stderr)
        if self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()


def check_audio(program, expected):
    verdict = program.wait_line(r"audio test: (all passed|\d+ failed)", 90)[0]
    lines = [line[len("audio test: "):] for line in program.lines("audio test: ")]
    if not lines or not lines[0].startswith("devices in '"):
        fail(f"the audio test began with {lines[:1]}, not its devices")
    if lines[1:] != expected:
        fail("the audio test logged\n  " + "\n  ".join(lines[1:]) + "\ninstead of\n  " + "\n  ".join(expected))
    print(lines[0])
    print(verdict)


def audio_none(path, scratch):
    program = Program(path, scratch, {"QB_AUDIO_TEST": "1", "JACK_NO_START_SERVER": "1",
                                      "JACK_DEFAULT_SERVER": f"qb-none-{os.getpid()}"})
    return program, lambda: check_audio(program, AUDIO_NONE)


def audio_jack(path, scratch, jack):
    program = Program(path, scratch, {"QB_AUDIO_TEST": "1", **jack.environment})

    def check():
        check_audio(program, AUDIO_JACK)
        first = program.lines("audio test: devices")[0]
        if ", 2 inputs, 48000 Hz, buffer 256, delay " not in first or "guitar s:0" not in first:
            fail(f"the devices line does not show the JACK server's setup: {first}")
        program.quit()
        settings = values(scratch / ".config" / "Quillarbet.settings")
        if "qb_midi_seen" in settings:
            fail("with no MIDI input the watch wrote a seen list")
        print("the program quit with code 0; no MIDI input, so no seen list in its settings")
    return program, check


def slot_find(path, scratch, jack):
    program = Program(path, scratch, {"QB_SLOT_TEST": ZAM_TUBE, "QB_FIND_TEST": "ZamCompX2", **jack.environment})

    def check():
        slot = program.wait_line(r"slot test: loaded ZamTube \(VST3, [^)]*\), \d+ in, \d+ out, latency \d+ samples",
                                 60)[0]
        found = program.wait_line(r"find test: loaded ZamCompX2 \(VST3, \), \d+ in, \d+ out", 60)[0]
        listed = program.wait_line(r"find test: listed in [0-9.]+ ms", 5)[0]
        print("\n".join((slot, listed, found)))
        # Two reports after the find test, about a second of audio apart.
        program.wait_line(r"slot test live: .*after ZamCompX2 .*", 30)
        reports = []

        def two_more():
            reports[:] = [line for line in program.lines("slot test live: ") if "after ZamCompX2 " in line]
            return len(reports) >= 3
        wait_for("two more live reports", two_more, 10)
        pattern = (r"slot test live: (\d+) blocks, the pedal's output (-?[0-9.]+) dB, after ZamCompX2 (-?[0-9.]+) dB, "
                   r"blocks without the amp \d+")
        counts = []
        for line in reports:
            match = re.fullmatch(pattern, line)
            if match is None:
                fail(f"a live report reads {line!r}")
            counts.append(int(match.group(1)))
            if not -30 < float(match.group(2)) < -15:
                fail(f"the pedal's output is not the test tone's level: {line}")
        steps = [b - a for a, b in zip(counts, counts[1:])]
        if any(not 48000 // 256 < step <= 2 * 48000 // 256 for step in steps):
            fail(f"the reports are not about a second of blocks apart: {counts}")
        print(reports[-1])
    return program, check


def swap(path, scratch, amp):
    program = Program(path, scratch, {"QB_SLOT_SWAP": f"{amp}| |-", "JACK_NO_START_SERVER": "1"})

    def check():
        _, loaded = program.wait_line(r"swap test: now QbTestAmp \(scanned\)", 60)
        _, removed = program.wait_line(r"swap test: removed", 30)
        program.wait_line(r"swap test: done", 5)
        if program.lines("swap test: ") != ["swap test: now QbTestAmp (scanned)", "swap test: removed",
                                            "swap test: done"]:
            fail(f"the swap test logged {program.lines('swap test: ')}")
        if loaded < 3 or removed - loaded < 2.8:
            fail(f"the amp came in {loaded:.1f} s after the start and left {removed - loaded:.1f} s later")
        print(f"the amp came in {loaded:.1f} s after the start, the slot was empty {removed - loaded:.1f} s later")
    return program, check


def swap_list(path, scratch, mono):
    program = Program(path, scratch, {"QB_SLOT_SWAP": f"{mono}|-", "QB_SLOT_SWAP_SEC": "1",
                                      "QB_SLOT_SWAP_SCAN": "0", "JACK_NO_START_SERVER": "1"})

    def check():
        _, nothing = program.wait_line(re.escape(f"swap test: nothing in {mono} (from the list)"), 60)
        _, removed = program.wait_line(r"swap test: removed", 30)
        program.wait_line(r"swap test: done", 5)
        if nothing < 1 or removed - nothing < 0.8 or removed - nothing > 2.5:
            fail(f"the steps came {nothing:.1f} s after the start and {removed - nothing:.1f} s after that")
        print(f"nothing in the list for the file, {nothing:.1f} s after the start; empty {removed - nothing:.1f} s later")
    return program, check


def main():
    path, check = sys.argv[1], sys.argv[2]
    bundles = [str(Path(bundle).resolve()) for bundle in sys.argv[3:5]]
    scratch = Path(tempfile.mkdtemp(prefix="qb-self-tests-"))
    program = None
    failed = True
    try:
        if check in ("audio-jack", "slot-find"):
            # Synchronous: on a busy machine the server waits for a late client rather than dropping it.
            with JackDummy(rate=48000, period=256, synchronous=True) as jack:
                program, run = (audio_jack if check == "audio-jack" else slot_find)(path, scratch, jack)
                run()
        else:
            program, run = {"audio-none": lambda: audio_none(path, scratch),
                            "swap": lambda: swap(path, scratch, bundles[0]),
                            "swap-list": lambda: swap_list(path, scratch, bundles[1])}[check]()
            run()
        failed = False
    finally:
        if program is not None:
            program.end(failed)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
