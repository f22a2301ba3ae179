#!/usr/bin/python3
"""The page's pictures: names, sizes and formats, and that they line up with the page's
geometry scripts (the same numbers the page lays its hit areas out with)."""
import json
import math
import os
import struct
import subprocess
import sys
import unittest

from PIL import Image, ImageChops, ImageStat

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
PANEL = os.path.join(ROOT, 'panel')


def geometry():
    out = subprocess.run(['node', os.path.join(ROOT, 'tools', 'render', 'geom.js')],
                         check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


G = geometry()
GEO, FLIP, UNPLUG = G['GEO'], G['FLIP'], G['UNPLUG']

# name, width, height, kind
JPEG, PNG, WEBP_ALPHA, WEBP, WEBP_ICC = 'jpeg', 'png', 'webp+alpha', 'webp', 'webp+icc'


def table():
    """Every picture of the page by set: name, width, height, form."""
    face = [('plate.jpg', 1600, 1720, JPEG), ('knobs.webp', 3024, 1688, WEBP_ALPHA),
            ('glow.png', 1294, 229, PNG), ('c_k4_LEVEL.png', 192, 51, PNG), ('c_k4_OUTPUT.png', 192, 51, PNG),
            ('c_k7_TREBLE.png', 184, 53, PNG), ('c_phat.png', 149, 235, PNG), ('tape_mask.png', 1600, 1720, PNG)]
    face += [('c_led_l_%s.png' % k, 150, 150, PNG) for k in ('ts', 'kk', 'bb')]
    face += [('c_lever_%s_%s.png' % (k, w), 180, 310, PNG)
             for k in ('t_boost', 't_ts', 't_kb', 't_phat') for w in ('up', 'down')]
    drawer = [('d_%02d.webp' % i, 1200, 550, WEBP_ALPHA) for i in range(30)]
    drawer += [('d_lit.png', 120, 120, PNG), ('d_tape_mask.png', 1200, 550, PNG)]
    sizes = {'battery': (808, 473), 'battery_pick': (1030, 482), 'lead': (1283, 517), 'note': (929, 470),
             'picks': (580, 491), 'slide': (861, 496), 'tape': (767, 381), 'tape_pick': (957, 484)}
    desk = [('desk_%s.webp' % k, w, h, WEBP_ALPHA) for k, (w, h) in sizes.items()]
    inside = [('gut.webp', 3200, 2871, WEBP), ('gut_dip_on.png', 377, 56, PNG), ('gut_dip_off.png', 377, 56, PNG)]
    inside += [('gut_jumper_bb_early_%d.png' % i, 52, 127, PNG) for i in range(3)]
    inside += [('gut_jumper_ts_ver_%d.png' % i, 52, 128, PNG) for i in range(3)]
    inside += [('gut_rotor_%s.png' % k, 126, 126, PNG) for k in ('trim1', 'trim2', 'bias')]
    inside += [('gut_rotor_fuzz_sag.png', 92, 92, PNG)]
    flip = [('f_%02d.webp' % i, 1200, 1077, WEBP_ICC) for i in range(34)] + [('f_base.webp', 1200, 1077, WEBP_ICC)]
    flip += [('s%d_%02d.webp' % (s, i), 150, 195, WEBP_ICC) for s in range(4) for i in range(14)]
    unplug = [('u_%02d.webp' % i, 1600, 269, WEBP_ALPHA) for i in range(1, 20)]
    return {'face': face, 'drawer': drawer, 'desk': desk, 'inside': inside, 'flip': flip, 'unplug': unplug}


def webp_chunks(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WEBP':
        return None
    chunks, pos = {}, 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        chunks[tag] = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return chunks


def rgba(name):
    return Image.open(os.path.join(PANEL, name)).convert('RGBA')


def mean_diff(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a.convert('RGB'), b.convert('RGB'))).mean) / 3


class Table(unittest.TestCase):
    def test_every_picture_has_its_name_size_and_form(self):
        rows = [row for rows in table().values() for row in rows]
        self.assertEqual(len(rows), 182)
        for name, w, h, kind in rows:
            with self.subTest(name):
                path = os.path.join(PANEL, name)
                self.assertTrue(os.path.exists(path), 'missing')
                img = Image.open(path)
                self.assertEqual(img.size, (w, h))
                if kind == JPEG:
                    self.assertEqual((img.format, img.mode), ('JPEG', 'RGB'))
                elif kind == PNG:
                    self.assertEqual((img.format, img.mode), ('PNG', 'RGBA'))
                else:
                    chunks = webp_chunks(path)
                    self.assertIsNotNone(chunks, 'not WebP')
                    self.assertIn(b'VP8 ', chunks, 'not lossy')
                    if kind == WEBP_ALPHA:
                        self.assertIn(b'ALPH', chunks, 'no alpha channel')
                    if kind == WEBP_ICC:
                        self.assertIn(b'ICCP', chunks, 'no colour profile')
                        self.assertNotIn(b'ALPH', chunks, 'has alpha')


def pointer_angle(tile, top):
    """Angle (degrees, clockwise from twelve, in the face's plane) of the light pointer
    line on a dark knob top centred at `top`."""
    px = tile.load()
    sx = sy = n = 0
    for y in range(tile.height):
        for x in range(tile.width):
            r, g, b, a = px[x, y]
            dx, dy = x - top[0], y - top[1]
            if a > 200 and min(r, g, b) > 150 and 12 < math.hypot(dx, dy) < 55:
                sx, sy, n = sx + dx, sy + dy, n + 1
    if n < 10:
        return None
    return math.degrees(math.atan2(sx / n, -(sy / n) / 0.9397))


class Face(unittest.TestCase):
    def test_knob_frames_turn_the_pointer_through_the_range(self):
        sheet = GEO['knob_sheet']
        tw, th = sheet['tile']
        kx, ky = GEO['knobs']['k3']
        top = (GEO['knob_top']['k3'][0] - kx, GEO['knob_top']['k3'][1] - ky)
        img = rgba('knobs.webp')
        for i in (0, 1, 20, 42, 63, 64, 85, 106, 126, 127):
            with self.subTest(frame=i):
                tile = img.crop(((i % sheet['cols']) * tw, (i // sheet['cols']) * th,
                                 (i % sheet['cols'] + 1) * tw, (i // sheet['cols'] + 1) * th))
                want = -150 + 300 * i / (sheet['frames'] - 1)
                got = pointer_angle(tile, top)
                self.assertIsNotNone(got, 'no pointer found')
                self.assertLess(abs(got - want), 4.0)

    def test_knob_tiles_hide_the_knob_entirely(self):
        # the knob's body is opaque in every frame, so no knob of the plate can show
        img = rgba('knobs.webp')
        tw, th = GEO['knob_sheet']['tile']
        kx, ky = GEO['knobs']['k3']
        cx, cy = GEO['knob_top']['k3'][0] - kx, GEO['knob_top']['k3'][1] - ky
        for i in range(0, 128, 9):
            ox, oy = (i % 16) * tw, (i // 16) * th
            self.assertEqual(img.getpixel((ox + int(cx), oy + int(cy) + 30))[3], 255)

    def test_lit_lights_sit_inside_their_boxes(self):
        plate = Image.open(os.path.join(PANEL, 'plate.jpg')).convert('L')
        for light in ('ts', 'kk', 'bb'):
            with self.subTest(light):
                box = GEO['crops']['led_l_' + light]
                img = rgba('c_led_l_%s.png' % light)
                w, h = img.size
                a = img.getchannel('A')
                self.assertLess(max(a.crop((0, 0, w, 2)).getextrema()[1], a.crop((0, h - 2, w, h)).getextrema()[1],
                                    a.crop((0, 0, 2, h)).getextrema()[1], a.crop((w - 2, 0, w, h)).getextrema()[1]), 8,
                                'the glow is cut by the box')
                # the lit lens: the brightest, most opaque spot, over the plate's own lens
                lum = Image.composite(img.convert('L'), Image.new('L', img.size), a)
                spots = [(x, y) for y in range(h) for x in range(w) if lum.getpixel((x, y)) > 0.9 * lum.getextrema()[1]]
                cx = sum(p[0] for p in spots) / len(spots)
                cy = sum(p[1] for p in spots) / len(spots)
                self.assertLess(math.hypot(cx - w / 2, cy - h / 2), 14)
                lens = plate.crop((box[0] + int(cx) - 4, box[1] + int(cy) - 4, box[0] + int(cx) + 4, box[1] + int(cy) + 4))
                self.assertLess(ImageStat.Stat(lens).mean[0], 140, 'no unlit lens under the lit one')

    def test_tape_mask_covers_the_tapes_and_not_the_curl(self):
        mask = rgba('tape_mask.png').getchannel('A')
        for name in ('left', 'mid', 'right'):
            c = GEO['tapes'][name]['c']
            self.assertEqual(mask.getpixel((int(c[0] + 20), int(c[1]))), 255)
        y, x = GEO['tapes']['mid']['crease'][10]
        self.assertEqual(mask.getpixel((x - 15, y)), 0)
        self.assertEqual(mask.getpixel((800, 1150)), 0)

    def test_levers_show_their_bat_at_their_hit(self):
        for lever in ('t_boost', 't_ts', 't_kb', 't_phat'):
            box, hit = GEO['levers'][lever], GEO['hits'][lever]
            for way in ('up', 'down'):
                with self.subTest(lever=lever, way=way):
                    a = rgba('c_lever_%s_%s.png' % (lever, way)).getchannel('A')
                    inner = a.crop((hit[0] - box[0], hit[1] - box[1], hit[2] - box[0], hit[3] - box[1]))
                    self.assertGreater(inner.getextrema()[1], 150, 'no bat where it is clicked')
            up = rgba('c_lever_%s_up.png' % lever).getchannel('A').point(lambda v: 255 if v > 128 else 0).getbbox()
            down = rgba('c_lever_%s_down.png' % lever).getchannel('A').point(lambda v: 255 if v > 128 else 0).getbbox()
            self.assertLess(up[1], down[1], 'the up bat does not lean away')


def is_tape(p):
    r, g, b, a = p
    return a > 200 and r > 140 and g > 120 and r - b > 35 and r - g < 45


class Drawer(unittest.TestCase):
    D = GEO['drawer']

    def test_nothing_shows_above_the_front_edge(self):
        rows = math.floor(self.D['clip'] - self.D['region'][1])
        for i in range(self.D['frames']):
            with self.subTest(frame=i):
                a = rgba('d_%02d.webp' % i).getchannel('A')
                self.assertLessEqual(a.crop((0, 0, a.width, rows)).getextrema()[1], 3)
        self.assertLessEqual(rgba('d_00.webp').getchannel('A').getextrema()[1], 3, 'frame 0 is the plate itself')

    def test_contents_ride_by_the_shift(self):
        region, shift = self.D['region'], self.D['shift']
        x = int(self.D['tape']['c'][0] - region[0])

        plate = Image.open(os.path.join(PANEL, 'plate.jpg')).convert('RGBA').crop(tuple(region))

        def bottom(i):
            img = plate.copy()
            img.alpha_composite(rgba('d_%02d.webp' % i))
            rows = [y for y in range(img.height) if is_tape(img.getpixel((x, y)))]
            return rows[-1] if rows else None
        out = bottom(self.D['frames'] - 1)
        self.assertIsNotNone(out, 'no tape on the drawer')
        # the frames where the tape has left the slot's shade
        for i in [i for i in range(self.D['frames']) if shift[i] > -125]:
            with self.subTest(frame=i):
                want = out + shift[i] - shift[-1]
                got = bottom(i)
                self.assertIsNotNone(got)
                self.assertLess(abs(got - want), 3.5)

    def test_drawer_light_sits_in_its_box(self):
        img = rgba('d_lit.png')
        a = img.getchannel('A')
        w, h = img.size
        self.assertLess(max(a.crop((0, 0, w, 2)).getextrema()[1], a.crop((0, h - 2, w, h)).getextrema()[1]), 8)
        bbox = a.point(lambda v: 255 if v > 200 else 0).getbbox()
        self.assertIsNotNone(bbox)
        self.assertLess(abs((bbox[0] + bbox[2]) / 2 - w / 2), 10)
        self.assertLess(abs((bbox[1] + bbox[3]) / 2 - h / 2), 10)


def front_at_rest():
    """The face as the page shows it at noon settings, levers off, leads out."""
    face = Image.open(os.path.join(PANEL, 'plate.jpg')).convert('RGBA')
    sheet = rgba('knobs.webp')
    tw, th = GEO['knob_sheet']['tile']
    frame = 64
    tile = sheet.crop(((frame % 16) * tw, (frame // 16) * th, (frame % 16 + 1) * tw, (frame // 16 + 1) * th))
    last = UNPLUG['frames'] - 1
    face.alpha_composite(rgba('u_%02d.webp' % last), tuple(UNPLUG['box'][:2]))
    for x, y in GEO['knobs'].values():
        face.alpha_composite(tile, (x, y))
    for lever in ('t_boost', 't_ts', 't_kb'):
        face.alpha_composite(rgba('c_lever_%s_down.png' % lever), tuple(GEO['levers'][lever][:2]))
    return face.crop((0, 0, 1600, 1436))


class TurnOver(unittest.TestCase):
    def test_first_frame_is_the_front_and_last_the_inside(self):
        first = rgba('f_00.webp').resize((1600, 1436), Image.BILINEAR)
        self.assertLess(mean_diff(first, front_at_rest()), 7)
        last = rgba('f_%02d.webp' % (FLIP['frames'] - 1)).resize((1600, 1436), Image.BILINEAR)
        inside = rgba('gut.webp').resize((1600, 1436), Image.BILINEAR)
        self.assertLess(mean_diff(last, inside), 7)
        # and the frames in between really move
        mid = rgba('f_%02d.webp' % (FLIP['turn'] // 2)).resize((1600, 1436), Image.BILINEAR)
        self.assertGreater(mean_diff(mid, first), 10)

    def test_screw_frames_sit_seamlessly_on_the_base(self):
        base = rgba('f_base.webp')
        k = base.width / 1600
        box = FLIP['screw_box']
        for s, (cx, cy) in enumerate(FLIP['screws']):
            l, t = (cx + box[0]) * k, (cy + box[1]) * k
            w, h = (box[2] - box[0]) * k, (box[3] - box[1]) * k
            under = base.transform((round(w), round(h)), Image.EXTENT, (l, t, l + w, t + h), Image.BILINEAR)
            for i in range(FLIP['screw_frames']):
                with self.subTest(screw=s, frame=i):
                    pic = rgba('s%d_%02d.webp' % (s, i))
                    self.assertEqual(pic.size, under.size)
                    for edge in ((0, 0, pic.width, 3), (0, pic.height - 3, pic.width, pic.height),
                                 (0, 0, 3, pic.height), (pic.width - 3, 0, pic.width, pic.height)):
                        self.assertLess(mean_diff(pic.crop(edge), under.crop(edge)), 6)
            # the screw itself is in the first frame, over its hole
            sx, sy = int(-box[0] * k), int(-box[1] * k)
            centre = (sx - 8, sy - 8, sx + 8, sy + 8)
            self.assertGreater(mean_diff(rgba('s%d_00.webp' % s).crop(centre), under.crop(centre)), 12)


if __name__ == '__main__':
    unittest.main(verbosity=1)
