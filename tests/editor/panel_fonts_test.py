#!/usr/bin/env python3
"""The two fonts the build makes for the page, read with fontTools and loaded by
headless Chromium (Debian's, or QB_CHROMIUM), whose font sanitiser turns away
malformed files.

    panel_fonts_test.py FONTS_DIR LICENCE_DIR...

FONTS_DIR holds the fonts as they are embedded (the editor tests check that the embedded
bytes are these files); each LICENCE_DIR is a place the deliverables carry the fonts'
licences to."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import unittest
from pathlib import Path

from fontTools.ttLib import TTFont

FONTS_DIR = Path()
LICENCE_DIRS = []

LATIN_1 = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100))
TRUETYPE_OUTLINES = b"\x00\x01\x00\x00"
HEAD_MAGIC = 0x5F0F3CF5
WHOLE_FILE_CHECKSUM = 0xB1B0AFBA
NAME_COPYRIGHT, NAME_LICENCE_URL = 0, 14


def file_checksum(data):
    """The sfnt checksum of a whole file: its big-endian 32-bit words summed, zero-padded."""
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dL" % (len(data) // 4), data)) & 0xFFFFFFFF


def drawn(font, code_point):
    """True when the glyph that code_point maps to has outlines."""
    glyph = font["glyf"][font.getBestCmap()[code_point]]
    return glyph.numberOfContours != 0


class MarkerFace(unittest.TestCase):
    def setUp(self):
        self.path = FONTS_DIR / "PermanentMarker-Regular.ttf"
        self.data = self.path.read_bytes()
        # Raises on any table whose checksum is wrong.
        self.font = TTFont(self.path, checkChecksums=2)

    def test_is_plain_truetype(self):
        self.assertEqual(self.data[:4], TRUETYPE_OUTLINES)
        self.assertIsNone(self.font.flavor)
        for table in ("head", "hhea", "maxp", "cmap", "glyf", "loca", "hmtx", "name", "post"):
            self.assertIn(table, self.font, table)
        for tag in self.font.keys():
            self.font[tag]  # decompiles the table, checking its checksum
        self.assertEqual(self.font["head"].magicNumber, HEAD_MAGIC)
        self.assertEqual(file_checksum(self.data), WHOLE_FILE_CHECKSUM)

    def test_draws_every_capital_and_digit(self):
        for character in "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789":
            with self.subTest(character=character):
                self.assertIn(ord(character), self.font.getBestCmap())
                self.assertTrue(drawn(self.font, ord(character)))

    def test_keeps_its_copyright(self):
        self.assertIsNotNone(self.font["name"].getDebugName(NAME_COPYRIGHT))


class BoardFace(unittest.TestCase):
    def setUp(self):
        self.data = (FONTS_DIR / "silk.woff2").read_bytes()
        self.font = TTFont(FONTS_DIR / "silk.woff2")

    def test_is_woff2_around_truetype(self):
        self.assertEqual(self.data[:4], b"wOF2")
        self.assertEqual(self.font.flavor, "woff2")
        self.assertEqual(self.font.sfntVersion.encode("latin-1"), TRUETYPE_OUTLINES)

    def test_maps_latin_1_and_nothing_else(self):
        mapped = set(self.font.getBestCmap())
        self.assertEqual(sorted(LATIN_1 - mapped), [], "missing")
        self.assertEqual(sorted(mapped - LATIN_1), [], "beyond Latin-1")

    def test_draws_every_visible_character(self):
        for code_point in sorted(LATIN_1):
            if unicodedata.category(chr(code_point)) == "Zs":
                continue
            with self.subTest(code_point="U+%04X" % code_point):
                self.assertTrue(drawn(self.font, code_point))

    def test_is_a_condensed_bold(self):
        os2 = self.font["OS/2"]
        self.assertEqual(os2.usWeightClass, 700)
        self.assertLessEqual(os2.usWidthClass, 4)  # 5 is normal width

    def test_keeps_its_copyright_and_licence(self):
        for name_id in (NAME_COPYRIGHT, NAME_LICENCE_URL):
            with self.subTest(name_id=name_id):
                self.assertIsNotNone(self.font["name"].getDebugName(name_id))


BROWSER_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
@font-face { font-family: 'Marker'; src: url('PermanentMarker-Regular.ttf') format('truetype'); }
@font-face { font-family: 'Silk'; src: url('silk.woff2') format('woff2'); }
</style></head><body><p id="result">pending</p><script>
Promise.allSettled([document.fonts.load("20px Marker", "AZ"), document.fonts.load("20px Silk", "AZ")])
  .then(results => {
    document.getElementById("result").textContent = JSON.stringify(results.map(result =>
      result.status === "fulfilled" ? result.value.map(face => face.status).join() : String(result.reason)));
  });
</script></body></html>
"""


class Browser(unittest.TestCase):
    def test_chromium_loads_both_faces(self):
        chromium = os.environ.get("QB_CHROMIUM", "/usr/bin/chromium")
        with tempfile.TemporaryDirectory() as folder:
            for name in ("PermanentMarker-Regular.ttf", "silk.woff2"):
                shutil.copy(FONTS_DIR / name, folder)
            page = Path(folder) / "fonts.html"
            page.write_text(BROWSER_PAGE, encoding="utf-8")
            # Virtual time: the page settles without a race against a loaded machine.
            dom = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu",
                 "--user-data-dir=" + str(Path(folder) / "profile"),
                 "--allow-file-access-from-files", "--virtual-time-budget=10000",
                 "--dump-dom", page.as_uri()],
                capture_output=True, text=True, timeout=120, check=True).stdout
        found = re.search(r'<p id="result">(.*?)</p>', dom)
        self.assertIsNotNone(found, dom)
        self.assertEqual(json.loads(found.group(1)), ["loaded", "loaded"])


class Licences(unittest.TestCase):
    EXPECTED = {
        "PermanentMarker-LICENSE.txt": "Apache License",
        "BarlowCondensed-OFL.txt": "SIL OPEN FONT LICENSE Version 1.1",
    }

    def test_travel_with_each_deliverable(self):
        self.assertTrue(LICENCE_DIRS)
        for folder in LICENCE_DIRS:
            for name, heading in self.EXPECTED.items():
                with self.subTest(folder=str(folder), name=name):
                    self.assertIn(heading, (folder / name).read_text(encoding="utf-8"))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    FONTS_DIR = Path(sys.argv[1])
    LICENCE_DIRS = [Path(folder) for folder in sys.argv[2:]]
    unittest.main(argv=sys.argv[:1], verbosity=2)
