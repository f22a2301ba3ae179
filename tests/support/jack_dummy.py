"""A JACK server of its own for a test: the dummy driver (no sound card), under a name
no other run uses, started and stopped by its process id.

    with JackDummy() as jack:
        subprocess.run([...], env=dict(os.environ, **jack.environment))

A JACK client started with jack.environment finds this server and never starts one."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class JackDummy:
    def __init__(self, rate=48000, period=256, synchronous=False):
        """synchronous: the server waits for late clients (jackd -S)."""
        self.rate, self.period = rate, period
        self.mode = ["-S"] if synchronous else []
        self.name = f"qb-test-{os.getpid()}-{time.monotonic_ns()}"
        self.environment = {"JACK_DEFAULT_SERVER": self.name, "JACK_NO_START_SERVER": "1"}
        self.process = None
        self.folder = None

    def __enter__(self):
        if shutil.which("jackd") is None:
            raise RuntimeError("no jackd (Debian's jackd2, scripts/install-deps)")
        self.folder = Path(tempfile.mkdtemp(prefix="qb-jack-"))
        with open(self.folder / "jackd.log", "wb") as log:
            self.process = subprocess.Popen(
                ["jackd", "--no-realtime", *self.mode, "-n", self.name, "-d", "dummy", "-r", str(self.rate),
                 "-p", str(self.period)], stdout=log, stderr=subprocess.STDOUT)
        environment = dict(os.environ, **self.environment)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("jackd ended: " + (self.folder / "jackd.log").read_text(errors="replace"))
            ports = subprocess.run(["jack_lsp"], env=environment, capture_output=True, text=True).stdout
            if "system:playback_1" in ports:
                return self
            time.sleep(0.2)
        self.__exit__(None, None, None)
        raise RuntimeError("jackd gave no ports within 20 s")

    def __exit__(self, *exception):
        ended = self.process is not None and self.process.poll() is not None
        if (ended or exception[0] is not None) and self.folder is not None:
            # The test failed or the server ended before the test let it go: the server's
            # own words may say why.
            print(("jackd ended by itself:\n" if ended else "jackd's log:\n") +
                  (self.folder / "jackd.log").read_text(errors="replace"), file=sys.stderr)
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False
