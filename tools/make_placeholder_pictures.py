#!/usr/bin/env python3
"""Writes stand-in pictures for the front panel into panel/: every picture the page
loads, with its exact name, pixel size and format, so that the page can load all of
them before the rendered pictures exist. Pictures with an alpha channel are clear
with a thin frame (so their place shows over the plate); the others are plain fills.

Needs ImageMagick's convert (Debian: imagemagick) with WebP support.
Run: tools/make_placeholder_pictures.py [panel folder]"""

import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

# (names, width, height, kind); kind: "jpg", "png" (with alpha), "webp-alpha"
# (lossy with alpha), "webp" (lossy, opaque), "webp-icc" (lossy, opaque, with an
# embedded colour profile).
def frames(prefix, first, last, digits=2):
    return [f"{prefix}{i:0{digits}d}.webp" for i in range(first, last + 1)]

PICTURES = [
    # front face
    (["plate.jpg"], 1600, 1720, "jpg"),
    (["knobs.webp"], 3024, 1688, "webp-alpha"),
    (["glow.png"], 1294, 229, "png"),
    (["c_k4_LEVEL.png", "c_k4_OUTPUT.png"], 192, 51, "png"),
    (["c_k7_TREBLE.png"], 184, 53, "png"),
    (["c_phat.png"], 149, 235, "png"),
    (["c_led_l_ts.png", "c_led_l_kk.png", "c_led_l_bb.png"], 150, 150, "png"),
    ([f"c_lever_t_{lever}_{side}.png" for lever in ("boost", "ts", "kb", "phat") for side in ("up", "down")],
     180, 310, "png"),
    (["tape_mask.png"], 1600, 1720, "png"),
    # drawer
    (frames("d_", 0, 29), 1200, 550, "webp-alpha"),
    (["d_lit.png"], 120, 120, "png"),
    (["d_tape_mask.png"], 1200, 550, "png"),
    # desk
    (["desk_battery.webp"], 808, 473, "webp-alpha"),
    (["desk_battery_pick.webp"], 1030, 482, "webp-alpha"),
    (["desk_lead.webp"], 1283, 517, "webp-alpha"),
    (["desk_note.webp"], 929, 470, "webp-alpha"),
    (["desk_picks.webp"], 580, 491, "webp-alpha"),
    (["desk_slide.webp"], 861, 496, "webp-alpha"),
    (["desk_tape.webp"], 767, 381, "webp-alpha"),
    (["desk_tape_pick.webp"], 957, 484, "webp-alpha"),
    # inside
    (["gut.webp"], 3200, 2871, "webp"),
    (["gut_dip_on.png", "gut_dip_off.png"], 377, 56, "png"),
    ([f"gut_jumper_bb_early_{i}.png" for i in range(3)], 52, 127, "png"),
    ([f"gut_jumper_ts_ver_{i}.png" for i in range(3)], 52, 128, "png"),
    (["gut_rotor_trim1.png", "gut_rotor_trim2.png", "gut_rotor_bias.png"], 126, 126, "png"),
    (["gut_rotor_fuzz_sag.png"], 92, 92, "png"),
    # turn-over
    (frames("f_", 0, 33) + ["f_base.webp"], 1200, 1077, "webp-icc"),
    ([name for screw in range(4) for name in frames(f"s{screw}_", 0, 13)], 150, 195, "webp-icc"),
    # unplug
    (frames("u_", 1, 19), 1600, 269, "webp-alpha"),
]

PICTURE_COUNT = 182

# One colour per kind, so that a stand-in is easy to tell apart on screen.
PLATE_COLOUR = "#3b4a5c"
FILL_COLOUR = "#5c6b3b"
FRAME_COLOUR = "#d8a03a"


def s15fixed16(value):
    return struct.pack(">i", round(value * 65536))


def srgb_like_profile():
    """A small ICC v2 display profile: sRGB primaries (D50-adapted), D50 white,
    a plain 2.2 tone curve."""
    def tag_xyz(x, y, z):
        return b"XYZ " + b"\0" * 4 + s15fixed16(x) + s15fixed16(y) + s15fixed16(z)

    def tag_text(text):
        return b"text" + b"\0" * 4 + text.encode("ascii") + b"\0"

    def tag_desc(text):
        ascii_text = text.encode("ascii") + b"\0"
        return (b"desc" + b"\0" * 4 + struct.pack(">I", len(ascii_text)) + ascii_text
                + b"\0" * 8 + b"\0" * 3 + b"\0" * 67)

    curve = b"curv" + b"\0" * 4 + struct.pack(">I", 1) + struct.pack(">H", round(2.2 * 256))
    tags = [
        (b"desc", tag_desc("Quillarbet placeholder RGB")),
        (b"cprt", tag_text("No copyright, use freely")),
        (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)),
        (b"rXYZ", tag_xyz(0.4361, 0.2225, 0.0139)),
        (b"gXYZ", tag_xyz(0.3851, 0.7169, 0.0971)),
        (b"bXYZ", tag_xyz(0.1431, 0.0606, 0.7141)),
        (b"rTRC", curve),
        (b"gTRC", curve),
        (b"bTRC", curve),
    ]

    table_size = 4 + 12 * len(tags)
    offset = 128 + table_size
    table = struct.pack(">I", len(tags))
    data = b""

    for signature, body in tags:
        while (offset + len(data)) % 4:
            data += b"\0"
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body

    size = 128 + table_size + len(data)
    header = (struct.pack(">I", size) + b"none" + bytes([2, 0x10, 0, 0]) + b"mntr" + b"RGB " + b"XYZ "
              + b"\0" * 12 + b"acsp" + b"\0" * 4 + b"\0" * 4 + b"\0" * 4 + b"\0" * 4 + b"\0" * 8
              + struct.pack(">I", 0) + s15fixed16(0.9642) + s15fixed16(1.0) + s15fixed16(0.8249)
              + b"\0" * 4 + b"\0" * 16 + b"\0" * 28)
    assert len(header) == 128
    return header + table + data


def convert_arguments(kind, width, height, profile):
    size = f"{width}x{height}"

    if kind == "jpg":
        return ["-size", size, f"xc:{PLATE_COLOUR}", "-strip", "-quality", "90"]

    if kind in ("png", "webp-alpha"):
        frame = ["-size", size, "xc:none", "-fill", "none", "-stroke", FRAME_COLOUR, "-strokewidth", "2",
                 "-draw", f"rectangle 1,1 {width - 2},{height - 2}"]
        if kind == "png":
            return frame + ["-strip", "-define", "png:color-type=6"]
        return frame + ["-strip", "-quality", "80", "-define", "webp:alpha-quality=100"]

    fill = ["-size", size, f"xc:{FILL_COLOUR}", "-strip", "-quality", "80", "-define", "webp:lossless=false"]

    if kind == "webp-icc":
        return fill + ["-profile", str(profile)]

    return fill


def main():
    panel = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "panel"
    panel.mkdir(parents=True, exist_ok=True)

    names = [name for group in PICTURES for name in group[0]]
    assert len(names) == PICTURE_COUNT and len(set(names)) == PICTURE_COUNT, len(names)

    with tempfile.TemporaryDirectory() as scratch:
        profile = Path(scratch) / "placeholder.icc"
        profile.write_bytes(srgb_like_profile())

        for group, width, height, kind in PICTURES:
            for name in group:
                target = panel / name
                subprocess.run(["convert"] + convert_arguments(kind, width, height, profile) + [str(target)],
                               check=True)

    print(f"{PICTURE_COUNT} pictures written to {panel}")


if __name__ == "__main__":
    main()
