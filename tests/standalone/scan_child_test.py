#!/usr/bin/env python3
"""The standalone program as a plug-in scan child, with no display: started as
`PROGRAM --qb-scan FORMAT FILE OUT.xml` it writes what it found in FILE to OUT.xml (root
"PLUGINS") and exits 0 before any window; any other use of the switch starts the program
as usual, which without a display says so and exits 1.

    scan_child_test.py PROGRAM TEST_AMP_BUNDLE

The plug-ins examined are Debian's ZamTube and the tests' own amp (a JUCE plug-in)."""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import home_environment  # noqa: E402

ZAM_TUBE = "/usr/lib/vst3/ZamTube.vst3"
NO_DISPLAY = "Quillarbet needs a display to show its window: DISPLAY is not set."


def run(program, arguments, home):
    environment = home_environment(home, home / "gui.log", display=False)
    return subprocess.run([program] + arguments, env=environment, capture_output=True, timeout=60)


def main():
    # The bundle as a real path: the build names it with "..", which JUCE's VST3 format
    # does not resolve.
    program, test_amp = sys.argv[1], os.path.realpath(sys.argv[2])
    failures = []

    def check(name, condition, detail=""):
        if not condition:
            failures.append(f"{name}: {detail}")

    home = Path(tempfile.mkdtemp(prefix="qb-scan-child-"))
    out = home / "answers"
    out.mkdir()
    try:
        # Scans: the types found, or none for a format that is not hosted.
        for name, arguments, expected in [
            ("ZamTube", ["VST3", ZAM_TUBE], ["ZamTube"]),
            ("the tests' amp", ["VST3", test_amp], ["QbTestAmp"]),
            ("another format", ["AudioUnit", ZAM_TUBE], []),
            ("no plug-in there", ["VST3", str(home / "Missing.vst3")], []),
        ]:
            answer = out / "types.xml"
            answer.unlink(missing_ok=True)
            result = run(program, ["--qb-scan"] + arguments + [str(answer)], home)
            check(name, result.returncode == 0, f"exit code {result.returncode}: {result.stderr[-300:]!r}")
            if not answer.exists():
                check(name, False, "no answer written")
                continue
            root = ElementTree.parse(answer).getroot()
            found = [plugin.get("name") for plugin in root]
            check(name, root.tag == "PLUGINS", f"root {root.tag}")
            check(name, found == expected, f"found {found}, not {expected}")
            check(name, all(plugin.get("format") == "VST3" for plugin in root), "a type of another format")
            check(name, answer.read_bytes().count(b"\r\n") == answer.read_bytes().count(b"\n"), "line ends not CR LF")
            print(f"{name}: exit code 0, {found}")

        # An output that cannot be written (its folder is a file): still exit code 0.
        (out / "a-file").write_text("not a folder")
        unwritable = out / "a-file" / "types.xml"
        result = run(program, ["--qb-scan", "VST3", ZAM_TUBE, str(unwritable)], home)
        check("unwritable output", result.returncode == 0, f"exit code {result.returncode}")
        check("unwritable output", not unwritable.exists(), "written")

        # Not a scan: the program starts as usual, and with no display it stops there.
        for name, arguments in [
            ("two items after the switch", ["--qb-scan", "VST3", ZAM_TUBE]),
            ("four items after the switch", ["--qb-scan", "VST3", ZAM_TUBE, str(out / "a.xml"), "more"]),
            ("the switch not first", ["--verbose", "--qb-scan", "VST3", ZAM_TUBE, str(out / "a.xml")]),
            ("an output that is no XML file", ["--qb-scan", "VST3", ZAM_TUBE, str(out / "a.txt")]),
        ]:
            result = run(program, arguments, home)
            check(name, result.returncode == 1, f"exit code {result.returncode}")
            check(name, result.stderr.decode(errors="replace") == NO_DISPLAY + "\n", f"stderr {result.stderr[-300:]!r}")
            if result.returncode == 1:
                print(f"{name}: a normal start")

        written = sorted(str(path.relative_to(out)) for path in out.rglob("*"))
        check("answers folder", written == ["a-file", "types.xml"], f"holds {written}")
    finally:
        shutil.rmtree(home, ignore_errors=True)

    if failures:
        print("FAIL:\n  " + "\n  ".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
