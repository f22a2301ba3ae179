#!/usr/bin/env python3
"""The two fonts the build makes for the page, read with fontTools.

    panel_fonts_test.py FONTS_DIR LICENCE_DIR...

FONTS_DIR holds the fonts as they are embedded (the editor tests check that the embedded
bytes are these files); each LICENCE_DIR is a place the deliverables carry the fonts'
licences to."""

import struct
import sys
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
