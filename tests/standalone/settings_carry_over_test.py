#!/usr/bin/env python3
"""The standalone settings file left under the former name, as the program finds it at
start, on a with-xvfb display.

    settings_carry_over_test.py PROGRAM

Each case starts the program in a home of its own, waits for its editor, checks the
files and ends it. The files carry a value of the test's own (JUCE keeps values it does
not know when it saves the file), so a copy shows whatever JUCE writes later:
  only the former file: the current one becomes a copy of it, the former stays as it
      was; the former application-data folder is carried over too (before the copy's
      folder is made);
  both files: the current one is kept, whatever the former holds;
  the former path a folder: nothing is copied."""

import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import StandaloneProgram, fail  # noqa: E402

MARKER = "qb_test_carried"


def settings_text(marker):
    root = ElementTree.Element("PROPERTIES")
    ElementTree.SubElement(root, "VALUE", name=MARKER, val=marker)
    return ElementTree.tostring(root, encoding="unicode")


def marker_of(path):
    if not path.is_file():
        return None
    for value in ElementTree.parse(path).getroot().iter("VALUE"):
        if value.get("name") == MARKER:
            return value.get("val")
    return None


def start_and_end(program, home):
    """Runs the program until its editor has opened, then ends it by SIGTERM (its quit,
    which saves the settings file)."""
    app = StandaloneProgram(program, home, JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=f"qb-none-{os.getpid()}")
    try:
        app.editor_size(60)
    finally:
        app.end()


def main():
    program = sys.argv[1]
    failures = []

    def case(name, prepare, check):
        home = Path(tempfile.mkdtemp(prefix="qb-carry-over-"))
        config = home / ".config"
        former, current = config / "Brimstave.settings", config / "Quillarbet.settings"
        try:
            config.mkdir()
            prepare(config, former, current)
            start_and_end(program, home)
            problem = check(config, former, current)
            print(f"{name}: {problem or 'as it should be'}")
            if problem:
                failures.append(f"{name}: {problem}")
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def only_former(config, former, current):
        former.write_text(settings_text("former"))
        (config / "Brimstave").mkdir()
        (config / "Brimstave" / "recent.txt").write_text("vst3|/nowhere/Amp.vst3\n")

    def check_only_former(config, former, current):
        if marker_of(current) != "former":
            return f"the current file holds {marker_of(current)!r}, not the former's value"
        if former.read_text() != settings_text("former"):
            return "the former file changed"
        if not (config / "Quillarbet" / "recent.txt").is_file():
            return "the former application-data folder was not carried over"
        return None

    def both(config, former, current):
        former.write_text(settings_text("former"))
        current.write_text(settings_text("current"))

    def check_both(config, former, current):
        if marker_of(current) != "current":
            return f"the current file holds {marker_of(current)!r}, not its own value"
        if former.read_text() != settings_text("former"):
            return "the former file changed"
        return None

    def former_folder(config, former, current):
        former.mkdir()
        (former / "inside.settings").write_text(settings_text("former"))

    def check_former_folder(config, former, current):
        if current.is_dir() or marker_of(current) is not None:
            return "something of the former folder was carried over"
        if marker_of(former / "inside.settings") != "former":
            return "the former folder changed"
        return None

    case("only the former file", only_former, check_only_former)
    case("both files", both, check_both)
    case("the former path a folder", former_folder, check_former_folder)
    if failures:
        fail("; ".join(failures))


if __name__ == "__main__":
    main()
