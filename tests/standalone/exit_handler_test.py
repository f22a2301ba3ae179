#!/usr/bin/env python3
"""The exit handler for hosted plug-ins keeps the exit status, runs only once a plug-in
has been hosted, and only where the standalone program's start-up set the slot's hook.

    exit_handler_test.py PROBE AMP MONO

Runs qb_exit_probe (ExitProbe.cpp) in a private home folder: without the hook a process
that hosted a plug-in exits with its own status and its exit-time clean-up; with it, as
in the standalone program, the clean-up is skipped, the status is still its own, and a
process that hosted two of the tests' plug-ins (each a module with JUCE inside) ends
without JUCE's shutdown, which unloads their modules under threads of theirs; a hooked
process that never hosted one cleans up as usual."""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    probe = sys.argv[1]
    amp, mono = (os.path.normpath(path) for path in sys.argv[2:4])
    cases = [
        # bundles, status, mode, clean-up expected
        ([amp], 3, "plain", True),
        ([amp], 0, "plain", True),
        ([amp, mono], 3, "hooked", False),
        ([amp, mono, "/usr/lib/vst3/ZamTube.vst3"], 0, "hooked", False),
        (["/nonexistent/None.vst3"], 5, "hooked", True),
    ]
    failures = []
    scratch = tempfile.mkdtemp(prefix="qb-exit-")
    try:
        environment = dict(os.environ, HOME=scratch, DISPLAY=os.environ.get("DISPLAY") or ":65000")
        environment.pop("XDG_CONFIG_HOME", None)
        for paths, status, mode, clean_up in cases:
            name = f"{mode}, status {status}, {' and '.join(os.path.basename(path) for path in paths)}"
            for attempt in range(3):  # a crash at the end need not come every time
                run = subprocess.run([probe, str(status), mode, "-"] + paths, env=environment,
                                     capture_output=True, text=True, timeout=120)
                hosted = os.path.exists(paths[0])
                if hosted and run.stdout.count("load: ok") != len(paths):
                    failures.append(f"{name}: the plug-ins did not load: {run.stdout!r} {run.stderr!r}")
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
