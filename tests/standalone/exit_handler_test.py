#!/usr/bin/env python3
"""The exit handler for hosted plug-ins keeps the exit status, runs only once a plug-in
has been hosted, and only where the standalone program's start-up set the slot's hook.

    exit_handler_test.py PROBE BUNDLE

Runs qb_exit_probe (ExitProbe.cpp) in a private home folder: without the hook a process
that hosted a plug-in exits with its own status and its exit-time clean-up; with it, the
clean-up is skipped and the status is still its own; a hooked process that never hosted
one cleans up as usual."""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    probe, bundle = sys.argv[1], os.path.normpath(sys.argv[2])
    cases = [
        # bundle, status, mode, clean-up expected
        (bundle, 3, "plain", True),
        (bundle, 0, "plain", True),
        (bundle, 3, "hooked", False),
        (bundle, 0, "hooked", False),
        ("/nonexistent/None.vst3", 5, "hooked", True),
    ]
    failures = []
    scratch = tempfile.mkdtemp(prefix="qb-exit-")
    try:
        environment = dict(os.environ, HOME=scratch, DISPLAY=os.environ.get("DISPLAY") or ":65000")
        environment.pop("XDG_CONFIG_HOME", None)
        for path, status, mode, clean_up in cases:
            run = subprocess.run([probe, path, str(status), mode], env=environment, capture_output=True,
                                 text=True, timeout=120)
            name = f"{mode}, status {status}, {os.path.basename(path)}"
            hosted = path == bundle
            if hosted and run.stdout.count("load: ok") != 2:
                failures.append(f"{name}: the plug-in did not load: {run.stdout!r} {run.stderr!r}")
            if run.returncode != status:
                failures.append(f"{name}: exit code {run.returncode}, not {status}")
            if ("static clean-up ran" in run.stdout) != clean_up:
                failures.append(f"{name}: clean-up {'missing' if clean_up else 'ran'}: {run.stdout!r}")
            print(f"{name}: exit code {run.returncode}; clean-up {'ran' if clean_up else 'skipped'}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for failure in failures:
        print("FAIL " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
