#!/usr/bin/env python3
"""The standalone program's MIDI self-test (QB_MIDI_TEST) on a with-xvfb display.

    midi_self_test.py PROGRAM

Starts the program with a fresh home folder whose settings file holds a state of its own
(switches, a circuit, knobs and a MIDI binding that differ from a new program's), with
its audio running on a JACK dummy server of the test's own, since the test's messages
reach MIDI learn through the audio callback. The log must show the twelve checks in
their order, each passed, then "midi test: all passed"; after that the program is ended
by SIGTERM (its normal quit, which saves its state) and the saved state must be the one
it started with."""

import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import StandaloneProgram, fail, wait_for  # noqa: E402
from standalone_state import state_tree, values, write_settings  # noqa: E402
from jack_dummy import JackDummy  # noqa: E402

CHECKS = [
    "learned CC 80 for the left footswitch",
    "a press toggles it",
    "the release leaves it (toggle on press)",
    "follow: CC 0 switches it off",
    "follow: CC 127 switches it on",
    "learned a note for the step one tape",
    "the note steps to the next circuit",
    "learned a program change for the drawer",
    "the program change asks for the drawer",
    "forget removes it",
    "a forgotten control ignores its CC",
    "the bindings come back with the saved state",
]

# The state the program starts from: parameter id -> value in real units (a choice by
# its index), and a binding the test neither learns nor forgets.
START_PARAMS = {"ts_on": "1", "kat_on": "0", "s1_model": "1", "ts_ver": "2", "s1_gain": "0.3", "kb_pre": "0"}
START_MIDI = "kat_on:1:2:7:1"


def start_state():
    tree = ElementTree.Element("params", midi=START_MIDI)
    for name, value in START_PARAMS.items():
        ElementTree.SubElement(tree, "PARAM", id=name, value=value)
    return tree


def main():
    program = sys.argv[1]
    scratch = Path(tempfile.mkdtemp(prefix="qb-midi-test-"))
    settings = scratch / ".config" / "Quillarbet.settings"  # JUCE's standalone settings on Linux
    try:
        write_settings(settings, start_state())
        run_test(program, scratch)
        check_state_after(settings)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_test(program, scratch):
    with JackDummy() as jack:
        app = StandaloneProgram(program, scratch, QB_MIDI_TEST="1", **jack.environment)
        try:
            def summary():
                text = app.log.read_bytes().decode(errors="replace") if app.log.exists() else ""
                return re.search(r"  midi test: (all passed|\d+ failed)\r\n", text) and text

            text = wait_for("the MIDI test's summary in the log", summary, 90)
            lines = re.findall(r"  midi test: (.*)\r\n", text)
            expected = ["PASS " + check for check in CHECKS] + ["all passed"]
            if lines != expected:
                fail("the MIDI test logged\n  " + "\n  ".join(lines) + "\ninstead of\n  " + "\n  ".join(expected))
            print("\n".join("midi test: " + line for line in lines))

            code = app.stop()
            if code is None:
                fail("the program still runs 30 s after SIGTERM")
            if code != 0:
                fail(f"the program ended with {code} after SIGTERM")
        finally:
            app.kill()



def check_state_after(settings):
    saved = values(settings).get("filterState")
    tree = state_tree(saved.get("val")) if saved is not None else None
    if tree is None:
        fail("no plug-in state in the settings file after the quit")
    params = {param.get("id"): param.get("value") for param in tree.iter("PARAM")}
    for name, value in START_PARAMS.items():
        if float(params.get(name, "nan")) != float(value):
            fail(f"after the test {name} is {params.get(name)}, not the {value} it started with")
    if tree.get("midi") != START_MIDI:
        fail(f"after the test the bindings are {tree.get('midi')!r}, not {START_MIDI!r}")
    memories = sorted(name for name in tree.keys() if name.startswith("mem_"))
    if memories:
        fail(f"the test's circuit steps left knob memory behind: {memories}")
    print("the state after the test is the one it started with")


if __name__ == "__main__":
    main()
