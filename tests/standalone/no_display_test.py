#!/usr/bin/env python3
"""The standalone program started where it cannot open a display: it says so in one
line on its standard error, exits with code 1 and writes nothing.

    no_display_test.py PROGRAM

Cases: DISPLAY unset (as from a plain terminal), and DISPLAY naming a display that no
X server serves; WAYLAND_DISPLAY is unset in both."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standalone_program import home_environment  # noqa: E402

PREFIX = "Quillarbet needs a display to show its window: "


def free_display():
    """A display number that no X server on this machine holds."""
    for number in range(9000, 9100):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise RuntimeError("no free display number")


def main():
    program = sys.argv[1]
    unused = free_display()
    cases = [
        ("DISPLAY unset", None, PREFIX + "DISPLAY is not set."),
        ("DISPLAY empty", "", PREFIX + "DISPLAY is not set."),
        ("DISPLAY with no server", unused, PREFIX + f'cannot open DISPLAY "{unused}".'),
    ]
    failures = []

    for name, display, expected in cases:
        home = Path(tempfile.mkdtemp(prefix="qb-no-display-"))
        environment = home_environment(home, home / "gui.log", display=False)
        if display is not None:
            environment["DISPLAY"] = display
        try:
            run = subprocess.run([program], env=environment, capture_output=True, timeout=60)
            written = sorted(str(path.relative_to(home)) for path in home.rglob("*"))
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: still running after 60 s")
            continue
        finally:
            shutil.rmtree(home, ignore_errors=True)

        errors = run.stderr.decode(errors="replace")
        shown = repr(errors[-300:])
        failed_before = len(failures)
        if run.returncode != 1:
            failures.append(f"{name}: exit code {run.returncode}, not 1")
        if errors != expected + "\n":
            failures.append(f"{name}: stderr ending {shown}, not the one line {expected!r}")
        if run.stdout:
            failures.append(f"{name}: wrote {run.stdout!r} on its standard output")
        if written:
            failures.append(f"{name}: wrote {written} into its home folder")
        if len(failures) == failed_before:
            print(f"{name}: exit code 1, {errors.strip()!r}")

    if failures:
        print("FAIL:\n  " + "\n  ".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
