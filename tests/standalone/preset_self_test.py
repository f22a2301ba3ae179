#!/usr/bin/env python3
"""The standalone program's preset self-test (QB_PRESET_TEST), run for real.

    preset_self_test.py PROGRAM      (on a with-xvfb display)

Three runs, each with a fresh home folder and preset root (QB_PRESET_DIR):
  empty     no root folder yet: the log ends the test with "preset test: all passed", no
            FAIL line, the root is not there afterwards, and the deleted preset is in the
            home's freedesktop trash with its record;
  presets   a root that holds a preset: the test does not run (it says so), and the
            preset is as it was;
  unset     QB_PRESET_TEST empty: nothing of the test in the log after 6 s."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import StandaloneProgram, fail, wait_for  # noqa: E402


def run(program, scratch, preset_test, until):
    """Starts the program, waits until `until(messages)` holds (or gives up), ends it and
    returns the log's messages."""
    # The XDG folders left to their defaults in the home: the trash is the home's own.
    app = StandaloneProgram(program, scratch, XDG_CONFIG_HOME="", XDG_DATA_HOME="",
                            QB_PRESET_DIR=str(scratch / "presets"), QB_PRESET_TEST=preset_test)
    try:
        app.until("the program's start in the log", lambda message: "editor opened" in message, 60)
        until(app.messages)
        return app.messages()
    finally:
        app.end()


def test_lines(lines):
    return [line for line in lines if line.startswith("preset test")]


def main():
    program = sys.argv[1]
    scratch = Path(tempfile.mkdtemp(prefix="qb-preset-test-"))
    try:
        # An empty root: every check passes and the root is left as it was found.
        empty = scratch / "empty"
        empty.mkdir()
        lines = run(program, empty, "1",
                    lambda read: wait_for("the preset test's summary",
                                          lambda: any(l.startswith("preset test: ") for l in read()), 60))
        if test_lines(lines) != ["preset test: all passed"]:
            fail("the test reported " + repr(test_lines(lines)))
        if (empty / "presets").exists():
            fail("the preset root is left behind: " + repr(sorted(os.listdir(empty / "presets"))))
        if (empty / "qb_outside_test.xml").exists():
            fail("the file beside the root is left behind")
        trash = empty / ".local" / "share" / "Trash"
        info = (trash / "info" / "Test C.xml.trashinfo")
        if not (trash / "files" / "Test C.xml").is_file() or not info.is_file():
            fail("the deleted preset is not in the trash: " + repr(list(trash.rglob("*"))))
        if not info.read_text().startswith("[Trash Info]\nPath=" + str(empty / "presets" / "User" / "Test%20C.xml")):
            fail("the trash record reads " + repr(info.read_text()))
        print("empty root: all passed; the root is gone again; Test C.xml is in the trash with its record")

        # A root with presets in it: not run, and nothing touched.
        held = scratch / "presets"
        mine = held / "presets" / "User" / "Test A.xml"
        mine.parent.mkdir(parents=True)
        mine.write_text("my own sound")
        lines = run(program, held, "1",
                    lambda read: wait_for("the preset test's refusal",
                                          lambda: any(l.startswith("preset test: ") for l in read()), 60))
        expected = f"preset test: not run, because {held / 'presets'} already holds presets"
        if test_lines(lines) != [expected]:
            fail("the test reported " + repr(test_lines(lines)))
        if mine.read_text() != "my own sound" or sorted(p.name for p in (held / "presets").rglob("*")) != ["Test A.xml", "User"]:
            fail("the root was changed")
        print("a root with presets: " + expected)

        # Not asked for: never run.
        unset = scratch / "unset"
        unset.mkdir()
        lines = run(program, unset, "", lambda read: time.sleep(6))
        if test_lines(lines) or any(l.startswith("preset:") for l in lines):
            fail("the test ran without QB_PRESET_TEST: " + repr(lines))
        print("QB_PRESET_TEST empty: the test never ran")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
