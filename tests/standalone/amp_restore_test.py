#!/usr/bin/env python3
"""The standalone program brings back the amp that its saved state names, and quits with
code 0 after hosting it.

    amp_restore_test.py PROGRAM PROBE AMP      (on a with-xvfb display; AMP: QbTestAmp.vst3)

The probe (ExitProbe.cpp) saves a standalone processor's state with an amp in its slot;
that state goes into a fresh home folder's settings file, as the program leaves it at
its quit. The program is started there, ended by SIGTERM once its page has started, and
must exit with code 0 and save the state again with the amp in the slot: ZamTube from
/usr/lib/vst3, and the tests' own amp (a JUCE plug-in, with threads of its own) copied
into ~/.vst3. A last run whose state names the tests' amp where it was built, outside
the VST3 folders and in no plug-in list, logs that it does not load it and quits the
same way."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from quit_signal_test import plugin_state  # noqa: E402
from standalone_state import to_juce_base64  # noqa: E402
from standalone_program import StandaloneProgram, fail  # noqa: E402


def run_program(program, probe, bundle, scratch, name, install=False):
    """Starts the program with a state that names the bundle's amp (with install, a copy
    of it in the home folder's ~/.vst3); returns its log and the state it saved at its
    quit."""
    home = scratch / name
    home.mkdir()
    if install:
        copy = home / ".vst3" / Path(bundle).name
        shutil.copytree(bundle, copy)
        bundle = str(copy)
    state = home / "state.bin"
    probed = subprocess.run([probe, "0", "plain", str(state), bundle], capture_output=True, text=True,
                            env=dict(os.environ, HOME=str(home)), timeout=120)
    if probed.returncode != 0 or not state.exists():
        fail(f"the probe saved no state for {bundle}: {probed.stdout!r} {probed.stderr!r}")

    settings = home / ".config" / "Quillarbet.settings"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                        f'  <VALUE name="filterState" val="{to_juce_base64(state.read_bytes())}"/>\n</PROPERTIES>\n')
    # The probe's lists are not the program's: it starts knowing no plug-in.
    shutil.rmtree(home / ".config" / "Quillarbet", ignore_errors=True)

    app = StandaloneProgram(program, home, XDG_CONFIG_HOME=str(home / ".config"))
    try:
        app.page_drawn()
        time.sleep(2)  # the posted restore has long run
        code = app.stop()
        if code is None:
            fail(f"{bundle}: the program still runs 30 s after SIGTERM")
        if code != 0:
            output = app.output.read_text(errors="replace")[-2000:]
            fail(f"{bundle}: the program ended with {code}, not 0:\n{output}")
    finally:
        app.kill()
    return app.log.read_text(errors="replace"), plugin_state(settings)


def main():
    program, probe, own_amp = sys.argv[1], sys.argv[2], os.path.normpath(sys.argv[3])
    scratch = Path(tempfile.mkdtemp(prefix="qb-amp-"))
    try:
        for what, bundle, install in [("ZamTube", "/usr/lib/vst3/ZamTube.vst3", False),
                                      ("QbTestAmp", own_amp, True)]:
            log, saved = run_program(program, probe, bundle, scratch, what, install)
            if f'name="{what}"' not in saved.get("slot_desc", ""):
                fail(f"the state saved at the quit holds no {what}: {saved.get('slot_desc')!r}")
            if "slot: not loading" in log:
                fail(f"{what} was refused:\n" + log)
            print(f"{what}{' in ~/.vst3' if install else ''}: restored from the settings, saved again at the "
                  "quit, exit code 0")

        log, saved = run_program(program, probe, own_amp, scratch, "outside")
        expected = f"slot: not loading QbTestAmp from saved settings: {own_amp} is not a plugin this app knows"
        if expected not in log:
            fail(f"no line '{expected}' in the log:\n{log}")
        if "slot_desc" in saved.attrib:
            fail("the state saved at the quit names an amp although none was loaded")
        print("QbTestAmp outside the VST3 folders: refused with its log line, exit code 0")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
