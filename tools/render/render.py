#!/usr/bin/python3
"""Renders every picture of the page's pedal into panel/.

The geometry comes from the page's own geometry scripts (read through geom.js), so the
pictures and the page's hit areas agree. POV-Ray renders the scene; Pillow and numpy
cut, matte and encode the pictures.

    tools/render/render.py [--only SET ...] [--quick]

Sets: face, drawer, desk, inside, flip, unplug (default: all).
"""
import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PANEL = os.path.join(ROOT, 'panel')
WORK = os.path.join(ROOT, 'build', 'render')
FONTS = '/usr/share/fonts/truetype/dejavu/'

C20 = math.cos(math.radians(20))
S20 = math.sin(math.radians(20))
THREADS = 6


def load_geometry():
    out = subprocess.run(['node', os.path.join(HERE, 'geom.js')], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


G = load_geometry()
GEO = G['GEO']
SCALE = GEO['knob_sheet']['tile'][0] and 1600 / 181  # px per mm across the face
Y0 = GEO['drawer']['clip']  # image row of the face's front edge
KNOB_TOP_Y = 9.0


def world(px, py, height):
    """Point at the given height (mm) that the camera shows at plate pixel (px, py)."""
    x = (px - 800) / SCALE
    z = ((Y0 - py) / SCALE - height * S20) / C20
    return x, height, z


def image_of(p):
    x, y, z = p
    return 800 + x * SCALE, Y0 - (z * C20 + y * S20) * SCALE


def vec(p):
    return '<%.4f, %.4f, %.4f>' % tuple(p)


def arr(name, items):
    return '#declare %s = array[%d] { %s };\n' % (name, len(items), ', '.join(items))


# ---------------------------------------------------------------- scene state

def face_state(**kw):
    s = {
        'knob_show': [0] * 7, 'knob_angle': 0.0, 'levers': [0, 0, 0, 0], 'phat': 0,
        'leds': [0, 0, 0], 'print': 'print_base.png', 'drawer_out': 0.0, 'drawer_lit': 0,
        'plug_lift': [0, 0, 0], 'desk': 1, 'pedal': 1, 'mask': 0, 'mask_knob': 2,
    }
    s.update(kw)
    return s


KNOBS = ['k1', 'k2', 'k3', 'k4', 'k5', 'k6', 'k7']
LEVERS = ['t_boost', 't_ts', 't_kb', 't_phat']
LEDS = ['led_l_ts', 'led_l_kk', 'led_l_bb']
LED_COL = ['<0.125, 0.784, 0.251>', '<1.0, 0.635, 0.102>', '<0.184, 0.42, 1.0>']
SWITCHES = ['s_ts', 's_kk', 's_bb']
TAPES = ['left', 'mid', 'right']
JACKS_X = [-45.0, 0.0, 45.0]
JACK_Z = 141.0


def centre(box):
    return (box[0] + box[2]) / 2, (box[1] + box[3]) / 2


def knob_base(k):
    x, y = GEO['knob_top'][k]
    p = world(x, y, KNOB_TOP_Y)
    return (p[0], 0.0, p[2])


def floor_points(names, boxes, height):
    """Where each named box's centre, seen at `height` above the face, lands on the
    scene's floor plane: the part stands there."""
    points = []
    for name in names:
        cx, cy = centre(boxes[name])
        p = world(cx, cy, height)
        points.append(vec((p[0], 0.0, p[2])))
    return points


def declarations(s):
    d = GEO['drawer']
    out = ['#declare Scale = %.10f;\n#declare Y0 = %.10f;\n' % (SCALE, Y0)]
    out.append('#declare PaintA = <0.085, 0.009, 0.006>;\n#declare PaintB = <0.11, 0.014, 0.009>;\n')
    out.append('#declare KnobSkirtR = 9.3;\n#declare KnobCapR = 6.9;\n#declare KnobTopY = %.3f;\n' % KNOB_TOP_Y)
    out.append('#declare WearMap = "%s";\n#declare PrintMap = "%s";\n' % (os.path.join(WORK, 'wear.png'), os.path.join(WORK, s['print'])))
    out.append(arr('KnobP', [vec(knob_base(k)) for k in KNOBS]))
    out.append(arr('KnobShow', [str(v) for v in s['knob_show']]))
    out.append('#declare KnobAngle = %.5f;\n' % s['knob_angle'])
    out.append(arr('LeverP', floor_points(LEVERS, GEO['hits'], 8.0)))
    out.append(arr('LeverState', [str(v) for v in s['levers']]))
    out.append('#declare ShowPhat = %d;\n' % s['phat'])
    out.append(arr('LedP', floor_points(LEDS, GEO['crops'], 2.0)))
    out.append(arr('LedLit', [str(v) for v in s['leds']]))
    out.append(arr('LedCol', LED_COL))
    out.append(arr('SwitchP', floor_points(SWITCHES, GEO['hits'], 16.0)))
    tp, tw, th, tr = [], [], [], []
    for name in TAPES:
        t = GEO['tapes'][name]
        p = world(t['c'][0], t['c'][1], 0.1)
        tp.append(vec((p[0], 0.0, p[2])))
        tw.append('%.4f' % (t['w'] / SCALE))
        th.append('%.4f' % (t['h'] / SCALE / C20))
        tr.append('%.4f' % t['rot'])
    out += [arr('TapeP', tp), arr('TapeW', tw), arr('TapeH', th), arr('TapeRot', tr)]
    out.append(arr('TapeImg', ['"%s"' % os.path.join(WORK, 'tape_%s' % n) for n in TAPES]))
    out.append('#declare DrawerTapeImg = "%s";\n' % os.path.join(WORK, 'tape_drawer'))
    out.append(arr('JackP', [vec((x, 0.0, JACK_Z)) for x in JACKS_X]))
    out.append(arr('PlugLift', ['%.4f' % v for v in s['plug_lift']]))
    # the drawer, in its own coordinates = where its parts are with the drawer out
    top = -10.0
    kz = world(0, d['knobs']['d1'][1], top + 7.0)[2]
    out.append(arr('DrawerKnobX', ['%.5f' % ((d['knobs'][k][0] - 800) / SCALE) for k in ['d1', 'd2', 'd3', 'd4', 'd5']]))
    out.append('#declare DrawerKnobZ = %.5f;\n' % kz)
    sx, _, sz = world(d['switch'][0], d['switch'][1], top + 4.4)
    out.append('#declare DrawerSwitchX = %.5f;\n#declare DrawerSwitchZ = %.5f;\n' % (sx, sz))
    lx, _, lz = world(*centre(d['lit']), top + 1.8)
    out.append('#declare DrawerLedX = %.5f;\n#declare DrawerLedZ = %.5f;\n' % (lx, lz))
    t = d['tape']
    p = world(t['c'][0], t['c'][1], top + 0.1)
    out.append('#declare DrawerTapeP = %s;\n' % vec((p[0], top, p[2])))
    out.append('#declare DrawerTapeW = %.4f;\n#declare DrawerTapeH = %.4f;\n#declare DrawerTapeRot = %.4f;\n'
               % (t['w'] / SCALE, t['h'] / SCALE / C20, t['rot']))
    out.append('#declare DrawerOut = %.5f;\n#declare DrawerLit = %d;\n' % (s['drawer_out'], s['drawer_lit']))
    out.append('#declare ShowDesk = %d;\n#declare ShowPedal = %d;\n#declare MaskOnly = %d;\n#declare MaskKnob = %d;\n'
               % (s['desk'], s['pedal'], s['mask'], s['mask_knob']))
    return ''.join(out)


# ---------------------------------------------------------------- POV-Ray

QUICK = False
FAST_SET = False  # frames and scenes: a coarser anti-aliasing is enough


def povray(name, box, state, frames=None, extra='', size=None):
    """Renders the pixel box [l, t, r, b] of the scene; returns the PNG path(s)."""
    l, t, r, b = box
    w, h = size or (int(round(r - l)), int(round(b - t)))
    pov = os.path.join(WORK, name + '.pov')
    text = ('#declare CamL = %.4f;\n#declare CamT = %.4f;\n#declare CamR = %.4f;\n#declare CamB = %.4f;\n' % (l, t, r, b)
            + declarations(state) + extra + '#include "%s"\n' % os.path.join(HERE, 'pedal.inc'))
    out = os.path.join(WORK, name + '.png')
    digits = len(str(frames - 1)) if frames else 0
    outs = [os.path.join(WORK, '%s%0*d.png' % (name, digits, i)) for i in range(frames)] if frames else [out]
    # the same scene, rendered to the end since the scene files last changed: keep it (the
    # .pov is written as its render starts, the .done when it has finished)
    done = pov + '.done'
    newest = max(os.path.getmtime(os.path.join(HERE, n)) for n in ('pedal.inc', 'gut.inc'))
    if os.path.exists(pov) and os.path.exists(done) and all(os.path.exists(o) for o in outs):
        with open(done) as f:
            if (f.read() == text and os.path.getmtime(pov) >= newest
                    and os.path.getmtime(done) >= os.path.getmtime(pov)):
                return outs if frames else out
    with open(pov, 'w') as f:
        f.write(text)
    cmd = ['nice', '-n', '19', 'povray', '-D', '+I' + pov, '+O' + out, '+W%d' % w, '+H%d' % h,
           '+WT%d' % THREADS, '+FN', '+UA', '-GA', '+L' + HERE]
    fast = QUICK or FAST_SET or frames
    cmd += ['+A0.1', '+AM2', '+R2'] if fast else ['+A0.03', '+AM2', '+R3']
    if frames:
        cmd += ['+KFI0', '+KFF%d' % (frames - 1), '+KI0', '+KF1']
    run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        errs = [l for l in run.stderr.splitlines() if 'rror' in l or 'line' in l]
        sys.exit('povray failed on %s:\n%s' % (name, '\n'.join(errs[-12:])))
    with open(done, 'w') as f:
        f.write(text)
    return outs if frames else out


def rgba(path):
    return np.asarray(Image.open(path).convert('RGBA')).astype(np.float64) / 255.0


ALPHA_STEPS = 64


def matte(target, base, force=None, floor=2.5 / 255):
    """Picture that, laid over `base` with normal blending, gives `target`: the least
    alpha per pixel that keeps the colour in range. `force` (0..1) raises alpha where a
    part must be opaque whatever lies under it."""
    t, b = target[..., :3], base[..., :3]
    up = np.where(t > b, (t - b) / np.maximum(1 - b, 1e-4), 0)
    down = np.where(t < b, (b - t) / np.maximum(b, 1e-4), 0)
    a = np.clip(np.max(np.maximum(up, down), axis=2), 0, 1)
    a = np.where(a < floor, 0, a)
    if force is not None:
        a = np.maximum(a, force)
    # alpha in steps of 1/64, rounded up (the colour below then still matches): the
    # render's noise in soft shadows costs the lossless alpha channel much less
    a = np.ceil(a * ALPHA_STEPS - 1e-6) / ALPHA_STEPS
    safe = np.maximum(a, 1e-4)[..., None]
    c = np.clip((t - (1 - a[..., None]) * b) / safe, 0, 1)
    # under no alpha the colour is free: the scene's own, smooth, costs the encoder least
    c = np.where(a[..., None] > 0, c, t)
    return np.dstack([c, a])


def to_image(a):
    return Image.fromarray(np.clip(np.round(a * 255), 0, 255).astype(np.uint8), 'RGBA' if a.shape[2] == 4 else 'RGB')


# lossy WebP quality of the sets that hold many pictures (their size adds up)
KNOB_QUALITY = 80
DRAWER_QUALITY = 80
UNPLUG_QUALITY = 80


def save_webp(img, name, quality=88, alpha=True):
    path = os.path.join(PANEL, name)
    if not alpha:
        img = img.convert('RGB')
    img.save(path, 'WEBP', quality=quality, method=6, alpha_quality=100)
    return path


def save_png(img, name):
    if img.mode == 'RGBA':
        # no colour where nothing shows: it compresses best
        a = np.asarray(img).copy()
        a[a[..., 3] == 0, :3] = 0
        img = Image.fromarray(a, 'RGBA')
    img.save(os.path.join(PANEL, name), 'PNG', optimize=True)


def crop(a, box):
    l, t, r, b = [int(round(v)) for v in box]
    return a[t:b, l:r]


# ---------------------------------------------------------------- face artwork

MAP_PX = 10  # texture pixels per mm
MAP_W, MAP_D = 152, 152
INK = (255, 255, 255)


def map_xy(x, z):
    return (x + MAP_W / 2) * MAP_PX, (MAP_D - z) * MAP_PX


def font(size_mm, bold=True, face=None):
    name = face or ('DejaVuSansCondensed-Bold.ttf' if bold else 'DejaVuSansCondensed.ttf')
    return ImageFont.truetype(FONTS + name, int(size_mm * MAP_PX))


def caption_place(k):
    """Where a knob's caption is printed: under the knob, at the caption boxes' row."""
    x, _, z = knob_base(k)
    row = 'k4_LEVEL' if k in ('k1', 'k2', 'k3', 'k4', 'k5') else 'k7_TREBLE'
    box = GEO['crops'][row]
    cx = (box[0] + box[2]) / 2 if k in ('k4', 'k7') else 800 + x * SCALE
    _, _, cz = world(cx, (box[1] + box[3]) / 2, 0)
    return (cx - 800) / SCALE, cz


CAPTIONS = {'k1': 'LEVEL', 'k2': 'DRIVE', 'k3': 'LEVEL', 'k4': 'VOLUME', 'k5': 'GAIN', 'k6': 'TONE', 'k7': 'TONE'}


def text_at(draw, x, z, text, size_mm, fnt=None, fill=INK):
    f = fnt or font(size_mm)
    u, v = map_xy(x, z)
    draw.text((u, v), text, font=f, fill=fill + (255,), anchor='mm')


def print_map(name, captions, phat=False):
    img = Image.new('RGBA', (MAP_W * MAP_PX, MAP_D * MAP_PX), (0, 0, 0, 255))
    d = ImageDraw.Draw(img)
    for k in KNOBS:
        x, z = caption_place(k)
        text_at(d, x, z, captions[k], 3.4)
        bx, _, bz = knob_base(k)
        for i in range(11):
            a = math.radians(-150 + 30 * i)
            r = 11.6 if i in (0, 5, 10) else 11.2
            u, v = map_xy(bx + r * math.sin(a), bz + r * math.cos(a))
            rr = 0.55 * MAP_PX if i in (0, 5, 10) else 0.38 * MAP_PX
            d.ellipse([u - rr, v - rr, u + rr, v + rr], fill=INK + (255,))
    # logo panel
    lb = GEO['hits']['logo']
    x0, _, z0 = world(lb[0], lb[3], 0)
    x1, _, z1 = world(lb[2], lb[1], 0)
    u0, v0 = map_xy(x0 + 2, z1 - 1.5)
    u1, v1 = map_xy(x1 - 2, z0 + 3.5)
    d.rounded_rectangle([u0, v0, u1, v1], radius=3 * MAP_PX, outline=INK + (255,), width=int(0.5 * MAP_PX))
    lf = ImageFont.truetype(FONTS + 'DejaVuSerifCondensed-BoldItalic.ttf', int(12.5 * MAP_PX))
    d.text(((u0 + u1) / 2, (v0 + v1) / 2), 'QUILLARBET', font=lf, fill=INK + (255,), anchor='mm')
    # switch words
    for lever, words, dx, dz in (('t_boost', 'BOOST', 0, -7.6), ('t_ts', 'SCREAMER 1ST', -14.5, 0), ('t_kb', 'BOOST 1ST', 13, 0)):
        hx, hy = centre(GEO['hits'][lever])
        x, _, z = world(hx, hy, 8.0)
        text_at(d, x + dx, z + dz, words, 2.4)
    if phat:
        hx, hy = centre(GEO['hits']['t_phat'])
        x, _, z = world(hx, hy, 8.0)
        text_at(d, x, z - 7.6, 'FAT', 2.4)
    for x, words in zip(JACKS_X, ('OUTPUT', '9V DC', 'INPUT')):
        text_at(d, x + (10 if x <= 0 else -10) * 0, JACK_Z - 9.2, words, 2.2)
    # worn print: the ink has rubbed off here and there
    rng = np.random.default_rng(7)
    noise = Image.fromarray((rng.random((MAP_D * MAP_PX // 4, MAP_W * MAP_PX // 4)) * 255).astype(np.uint8))
    noise = noise.resize(img.size, Image.BICUBIC).filter(ImageFilter.GaussianBlur(3))
    n = np.asarray(noise).astype(np.float64) / 255
    a = np.asarray(img.convert('L')).astype(np.float64) / 255
    a = a * np.clip((n - 0.12) * 3.0, 0.45, 1.0)
    Image.fromarray(np.round(a * 255).astype(np.uint8), 'L').save(os.path.join(WORK, name))


TAPE_PX = 12  # tape picture pixels per mm


def tape_picture(name, t, crease=None):
    """Paper of one tape strip, its ends torn, in the strip's own frame; the curled
    corner (points of its fold in plate pixels) is shaded as lifted paper."""
    wm, hm = t['w'] / SCALE + 4, t['h'] / SCALE / C20
    w, h = int(wm * TAPE_PX), int(hm * TAPE_PX)
    rng = np.random.default_rng(zlib.crc32(name.encode()) % 1000)  # the same tears every run
    yy, xx = np.mgrid[0:h, 0:w]
    fib = Image.fromarray((rng.random((h // 2, w // 6)) * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
    fib = np.asarray(fib.filter(ImageFilter.GaussianBlur(1))).astype(np.float64) / 255
    blot = Image.fromarray((rng.random((max(2, h // 30), max(2, w // 30))) * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
    blot = np.asarray(blot.filter(ImageFilter.GaussianBlur(8))).astype(np.float64) / 255
    base = np.array([0.86, 0.79, 0.6])
    shade = 0.9 + (fib - 0.5) * 0.1 + (blot - 0.5) * 0.12
    rgb = base[None, None, :] * shade[..., None]
    # torn ends: a jagged line 2 mm in from each end
    alpha = np.ones((h, w))
    for side in (0, 1):
        edge = 2 * TAPE_PX + np.cumsum(rng.normal(0, 1.4, h))
        edge = np.clip(edge - np.linspace(0, edge[-1] - 2 * TAPE_PX, h), 0.6 * TAPE_PX, 3.4 * TAPE_PX)
        edge += rng.normal(0, 0.8, h)
        d = xx - edge[:, None] if side == 0 else (w - 1 - xx) - edge[:, None]
        alpha = np.minimum(alpha, np.clip(d + 0.5, 0, 1))
        rgb *= (1 - 0.12 * np.clip(1 - d / 6.0, 0, 1))[..., None]
    # long edges a touch darker, where dust has stuck
    rgb *= (1 - 0.1 * np.clip(1 - np.minimum(yy, h - 1 - yy) / 5.0, 0, 1))[..., None]
    if crease:
        cx, cy = t['c']
        a = math.radians(t['rot'])
        pts = []
        for py, px in crease:
            dx, dy = px - cx, py - cy
            lx = dx * math.cos(a) + dy * math.sin(a)
            ly = -dx * math.sin(a) + dy * math.cos(a)
            pts.append(((lx / SCALE + wm / 2) * TAPE_PX, (ly / SCALE / C20 + hm / 2) * TAPE_PX))
        fold = np.interp(yy[:, 0], [p[1] for p in pts], [p[0] for p in pts], left=-1e9, right=-1e9)
        d = xx - fold[:, None]
        lifted = d < 0
        rgb = np.where(lifted[..., None], rgb * (0.7 + 0.25 * np.clip(-d / (6.0 * TAPE_PX), 0, 1))[..., None], rgb)
        rgb *= (1 + 0.25 * np.exp(-((d + 6) / 4.0) ** 2))[..., None]
        rgb *= (1 - 0.35 * np.exp(-((d - 4) / 5.0) ** 2) * (d > 0))[..., None]
    img = np.dstack([np.clip(rgb, 0, 1) * (alpha[..., None] > 0), alpha])
    Image.fromarray(np.round(img[..., :3] * 255).astype(np.uint8), 'RGB').save(os.path.join(WORK, 'tape_%s.png' % name))
    Image.fromarray(np.round(alpha * 255).astype(np.uint8), 'L').save(os.path.join(WORK, 'tape_%s_a.png' % name))


def tape_pictures():
    for name in TAPES:
        t = GEO['tapes'][name]
        tape_picture(name, t, t.get('crease'))
    tape_picture('drawer', GEO['drawer']['tape'])


def wear_map():
    """Grey map: bright where the paint has worn through to the metal."""
    w, h = MAP_W * MAP_PX, MAP_D * MAP_PX
    rng = np.random.default_rng(3)
    yy, xx = np.mgrid[0:h, 0:w]
    edge = np.minimum(np.minimum(xx, w - 1 - xx), np.minimum(yy, h - 1 - yy)) / MAP_PX
    coarse = Image.fromarray((rng.random((h // 8, w // 8)) * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
    fine = Image.fromarray((rng.random((h // 2, w // 2)) * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
    c = np.asarray(coarse.filter(ImageFilter.GaussianBlur(6))).astype(np.float64) / 255
    f = np.asarray(fine.filter(ImageFilter.GaussianBlur(1.2))).astype(np.float64) / 255
    wear = np.clip(1.15 - edge / 4.0, 0, 1) * (0.5 + c) + (f - 0.5) * 0.6
    # boot scuffs in front of the footswitches
    for name in SWITCHES:
        p = world(*centre(GEO['hits'][name]), 16.0)
        u, v = map_xy(p[0], p[2] - 9)
        dist = np.hypot((xx - u) / (14 * MAP_PX), (yy - v) / (6 * MAP_PX))
        wear += np.clip(1 - dist, 0, 1) * (c - 0.25) * 1.4
    scratches = Image.new('L', (w, h), 0)
    sd = ImageDraw.Draw(scratches)
    for _ in range(70):
        x0, y0 = rng.random() * w, rng.random() * h
        ang, ln = rng.random() * math.pi, 20 + rng.random() * 160
        sd.line([x0, y0, x0 + ln * math.cos(ang), y0 + ln * math.sin(ang)], fill=int(150 + rng.random() * 100), width=1)
    wear += np.asarray(scratches).astype(np.float64) / 255 * 0.9
    Image.fromarray(np.clip(wear * 255, 0, 255).astype(np.uint8), 'L').save(os.path.join(WORK, 'wear.png'))



# ---------------------------------------------------------------- the face

FULL = [0, 0, 1600, 1720]


def edge_ramp(h, w, width=10.0):
    yy, xx = np.mgrid[0:h, 0:w]
    d = np.minimum(np.minimum(xx + 0.5, w - xx - 0.5), np.minimum(yy + 0.5, h - yy - 0.5))
    return np.clip(d / width, 0, 1)


def base_render():
    return rgba(povray('base', FULL, face_state()))


def part(name, box, state, base_full, force=None, fade=True):
    """Matte of one part: the scene with the part, over the scene without it."""
    target = rgba(povray(name, box, state))
    m = matte(target, crop(base_full, box), force)
    # the soft shadows' sampling noise differs from render to render: where only that
    # changed (a thin speckle round about) the part is not
    near = Image.fromarray(np.round(m[..., 3] * 255).astype(np.uint8), 'L').filter(ImageFilter.BoxBlur(2))
    m[..., 3] *= np.clip((np.asarray(near) / 255.0 - 0.03) / 0.05, 0, 1)
    if fade:
        h, w = m.shape[:2]
        m[..., 3] *= edge_ramp(h, w, 6.0)
    return m


def round_ramp(h, w):
    """Fades a light's picture out towards its box's edge, round, so no glow is cut."""
    yy, xx = np.mgrid[0:h, 0:w]
    r = np.hypot((xx + 0.5 - w / 2) / (w / 2), (yy + 0.5 - h / 2) / (h / 2))
    return np.clip((0.97 - r) / 0.45, 0, 1) ** 1.5


def halo(shape, cx, cy, col, radius):
    h, w = shape
    yy, xx = np.mgrid[0:h, 0:w]
    r = np.hypot(xx - cx, (yy - cy) / C20)
    g = np.exp(-(r / radius) ** 2) * 0.55 + np.exp(-(r / (radius * 0.35)) ** 2) * 0.6
    return g[..., None] * np.array(col)[None, None, :]


def render_face():
    wear_map()
    tape_pictures()
    print_map('print_base.png', CAPTIONS)
    print_map('print_phat.png', CAPTIONS, phat=True)
    for cap, knob, words in (('k4_LEVEL', 'k4', 'LEVEL'), ('k4_OUTPUT', 'k4', 'OUTPUT'), ('k7_TREBLE', 'k7', 'TREBLE')):
        c = dict(CAPTIONS)
        c[knob] = words
        print_map('print_%s.png' % cap, c)
    base = base_render()
    Image.fromarray(np.round(base[..., :3] * 255).astype(np.uint8), 'RGB').save(
        os.path.join(PANEL, 'plate.jpg'), 'JPEG', quality=90, subsampling=0, optimize=True)

    # knob sprite: one knob, rendered in place of k3, turning through its range
    sheet = GEO['knob_sheet']
    tw, th = sheet['tile']
    kx, ky = GEO['knobs']['k3']
    box = [kx, ky, kx + tw, ky + th]
    n = sheet['frames']
    turn = '#declare KnobAngle = -150 + 300 * clock;\n'
    frames = povray('knob', box, face_state(knob_show=[0, 0, 1, 0, 0, 0, 0]), frames=n, extra=turn)
    masks = povray('knobmask', box, face_state(mask=1, mask_knob=2), frames=n, extra=turn)
    under = crop(base, box)
    out = Image.new('RGBA', (tw * sheet['cols'], th * (n // sheet['cols'])))
    ramp = edge_ramp(th, tw, 9.0)
    for i in range(n):
        cover = rgba(masks[i])[..., 3]
        m = matte(rgba(frames[i]), under, cover)
        m[..., 3] = np.maximum(cover, m[..., 3] * ramp)
        out.paste(to_image(m), ((i % sheet['cols']) * tw, (i // sheet['cols']) * th))
    save_webp(out, 'knobs.webp', quality=KNOB_QUALITY)

    # levers: the bat and its shadow, over the face with the bushing
    phat_base = None
    for i, lever in enumerate(LEVERS):
        under = base
        if lever == 't_phat':
            if phat_base is None:
                phat_base = rgba(povray('base_phat', FULL, face_state(phat=1, print='print_phat.png')))
            under = phat_base
        for way, v in (('up', 1), ('down', 2)):
            st = face_state(levers=[v if j == i else 0 for j in range(4)], phat=1 if lever == 't_phat' else 0,
                            print='print_phat.png' if lever == 't_phat' else 'print_base.png')
            save_png(to_image(part('lever_%s_%s' % (lever, way), GEO['levers'][lever], st, under)),
                     'c_lever_%s_%s.png' % (lever, way))

    # the Fat switch's place: its bushing, nut and word
    save_png(to_image(matte(crop(phat_base, GEO['crops']['phat']), crop(base, GEO['crops']['phat']))), 'c_phat.png')

    # captions
    for cap in ('k4_LEVEL', 'k4_OUTPUT', 'k7_TREBLE'):
        save_png(to_image(part('cap_' + cap, GEO['crops'][cap], face_state(print='print_%s.png' % cap), base)),
                 'c_%s.png' % cap)

    # lights, lit: the lens and the light it throws on the paint
    cols = [(0.125, 0.784, 0.251), (1.0, 0.635, 0.102), (0.184, 0.42, 1.0)]
    for i, name in enumerate(LEDS):
        box = GEO['crops'][name]
        target = rgba(povray('lit_' + name, box, face_state(leds=[1 if j == i else 0 for j in range(3)])))
        h, w = target.shape[:2]
        g = halo((h, w), w / 2, h / 2, cols[i], 26.0) * edge_ramp(h, w, 22.0)[..., None]
        target[..., :3] = 1 - (1 - target[..., :3]) * (1 - g)
        m = matte(target, crop(base, box))
        m[..., 3] *= round_ramp(h, w)
        save_png(to_image(m), 'c_led_%s.png' % name[4:])

    render_glow(base)
    render_tape_mask()


def render_glow(base):
    """The logo's glow, laid over the face in screen mode: the lettering's light."""
    box = GEO['glow']
    a = crop(base, box)
    lum = a[..., :3] @ np.array([0.3, 0.5, 0.2])
    letters = np.clip((lum - 0.35) * 4, 0, 1)
    lb = GEO['hits']['logo']
    h, w = letters.shape
    yy, xx = np.mgrid[0:h, 0:w]
    inside = (xx >= lb[0] - box[0]) & (xx < lb[2] - box[0]) & (yy >= lb[1] - box[1]) & (yy < lb[3] - box[1])
    letters = letters * inside
    img = Image.fromarray(np.round(letters * 255).astype(np.uint8), 'L')
    glow = np.zeros((h, w))
    for r, k in ((2, 0.9), (7, 0.7), (18, 0.55), (40, 0.35)):
        glow += np.asarray(img.filter(ImageFilter.GaussianBlur(r))).astype(np.float64) / 255 * k
    glow = np.clip(glow, 0, 1) * edge_ramp(h, w, 30.0)
    col = np.array([1.0, 0.42, 0.12])
    rgb = np.clip(glow[..., None] * col * 1.4 + (glow[..., None] ** 3) * 0.5, 0, 1)
    alpha = np.clip(glow * 1.3, 0, 1)
    out = np.dstack([np.where(alpha[..., None] > 0, rgb / np.maximum(alpha, 1e-3)[..., None] * alpha[..., None], 0), alpha])
    save_png(to_image(np.clip(out, 0, 1)), 'glow.png')


def tape_polygon(t):
    cx, cy = t['c']
    w, h = t['w'], t['h']
    a = math.radians(t['rot'])
    pts = []
    for dx, dy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
        pts.append((cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a)))
    return pts


def render_tape_mask():
    mask = Image.new('L', (1600, 1720), 0)
    d = ImageDraw.Draw(mask)
    for name in TAPES:
        d.polygon(tape_polygon(GEO['tapes'][name]), fill=255)
    # the curled corner of the middle tape takes no lettering
    crease = GEO['tapes']['mid']['crease']
    mid = GEO['tapes']['mid']
    left = mid['c'][0] - mid['w'] / 2 - 10
    curl = [(x, y) for y, x in crease] + [(left, crease[-1][0] + 40), (left, crease[0][0] - 40)]
    d.polygon(curl, fill=0)
    mask = mask.filter(ImageFilter.GaussianBlur(0.8))
    out = Image.merge('RGBA', [Image.new('L', mask.size, 255)] * 3 + [mask])
    save_png(out, 'tape_mask.png')




# ---------------------------------------------------------------- the drawer

DRAWER_COL = (1.0, 0.353, 0.102)


def render_drawer():
    base = base_render()
    d = GEO['drawer']
    region = d['region']
    clip_rows = int(math.ceil(d['clip'] - region[1]))
    under = crop(base, region)
    out = None
    for i, mm in enumerate(d['slides']):
        if i == 0:
            m = np.zeros(under.shape[:2] + (4,))
        else:
            # the drawer itself is opaque, whatever lies on the desk under it
            cover = rgba(povray('drawermask_%02d' % i, region, face_state(drawer_out=mm, mask=2)))[..., 3]
            m = matte(rgba(povray('drawer_%02d' % i, region, face_state(drawer_out=mm))), under, cover)
        m[:clip_rows, :, 3] = 0  # the pedal's front edge hides the rest
        save_webp(to_image(m), 'd_%02d.webp' % i, quality=DRAWER_QUALITY)
        out = m
    # the drawer's light, lit, over the drawer pulled out
    box = d['lit']
    target = rgba(povray('drawer_lit', box, face_state(drawer_out=d['slides'][-1], drawer_lit=1)))
    unlit = rgba(os.path.join(WORK, 'drawer_%02d.png' % (len(d['slides']) - 1)))
    bl, bt = int(box[0] - region[0]), int(box[1] - region[1])
    unlit = unlit[bt:bt + target.shape[0], bl:bl + target.shape[1]]
    h, w = target.shape[:2]
    g = halo((h, w), w / 2, h / 2, DRAWER_COL, 20.0) * edge_ramp(h, w, 18.0)[..., None]
    target[..., :3] = 1 - (1 - target[..., :3]) * (1 - g)
    m = matte(target, unlit)
    m[..., 3] *= round_ramp(h, w)
    save_png(to_image(m), 'd_lit.png')
    # where the drawer tape's lettering may show, in the region's pixels, drawer out
    mask = Image.new('L', (int(region[2] - region[0]), int(region[3] - region[1])), 0)
    t = dict(d['tape'])
    t['c'] = [t['c'][0] - region[0], t['c'][1] - region[1]]
    ImageDraw.Draw(mask).polygon(tape_polygon(t), fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(0.8))
    save_png(Image.merge('RGBA', [Image.new('L', mask.size, 255)] * 3 + [mask]), 'd_tape_mask.png')


# ---------------------------------------------------------------- the desk

DESK_Y = -35.0


def on_desk(px, py, height=0.0):
    x, y, z = world(px, py, DESK_Y + height)
    return (x, DESK_Y, z)


def writing_area(quad, height, margin_w, margin_h):
    p0, p1, p2, p3 = quad
    cx = sum(p[0] for p in quad) / 4
    cy = sum(p[1] for p in quad) / 4
    w = math.hypot(p1[0] - p0[0], p1[1] - p0[1]) / SCALE
    h = math.hypot(p3[0] - p0[0], p3[1] - p0[1]) / SCALE / C20
    rot = math.degrees(math.atan2(p1[1] - p0[1], p1[0] - p0[0]))
    return on_desk(cx, cy, height), w + margin_w, h + margin_h, rot


def desk_scene(name, scene):
    bits, extra = 0, ''
    box = scene['box']
    bx, by = (box[0] + box[2]) / 2, box[3] - 150

    def put(var, p):
        return '#declare %s = %s;\n' % (var, vec(p))
    if name in ('battery', 'battery_pick'):
        bits |= 1
        px = bx if name == 'battery' else box[0] + 260
        extra += put('BatteryP', on_desk(px, by)) + '#declare BatteryRot = %.1f;\n' % (72 if name == 'battery' else 104)
    if name in ('battery_pick', 'tape_pick', 'picks'):
        bits |= 2
        px = {'battery_pick': box[2] - 230, 'tape_pick': box[2] - 110, 'picks': bx - 110}[name]
        py = {'battery_pick': box[3] - 120, 'tape_pick': box[3] - 70, 'picks': box[3] - 150}[name]
        extra += put('PickP', on_desk(px, py)) + '#declare PickRot = %.1f;\n' % {'battery_pick': 20, 'tape_pick': -35, 'picks': 10}[name]
    if name == 'picks':
        bits |= 64
        extra += put('Pick2P', on_desk(bx + 120, box[3] - 190, 0.0)) + '#declare Pick2Rot = 75;\n'
        extra += put('Pick3P', on_desk(bx + 20, box[3] - 80, 0.0)) + '#declare Pick3Rot = -50;\n'
    if name == 'lead':
        bits |= 4
        extra += put('LeadP', on_desk(bx - 160, box[3] - 215)) + '#declare LeadRot = 8;\n'
    if name == 'slide':
        bits |= 32
        extra += put('SlideP', on_desk(bx, box[3] - 170)) + '#declare SlideRot = -14;\n'
    if name == 'note':
        bits |= 8
        p, w, h, rot = writing_area(scene['text'], 0.15, 14, 16)
        extra += put('NoteP', p) + '#declare NoteW = %.3f;\n#declare NoteH = %.3f;\n#declare NoteRot = %.3f;\n' % (w, h, rot)
    if name in ('tape', 'tape_pick'):
        bits |= 16
        p, w, h, rot = writing_area(scene['text'], 0.12, 8, 3)
        t = {'c': [0, 0], 'w': (w - 4) * SCALE, 'h': h * SCALE * C20, 'rot': 0}
        tape_picture('desk_' + name, t)
        extra += put('DeskTapeP', p) + '#declare DeskTapeW = %.3f;\n#declare DeskTapeH = %.3f;\n#declare DeskTapeRot = %.3f;\n' % (w - 4, h, rot)
        extra += '#declare DeskTapeImg = "%s";\n' % os.path.join(WORK, 'tape_desk_%s' % name)
    return '#declare DeskThings = %d;\n' % bits + extra


def render_desk():
    base = base_render()
    for name, scene in G['DESK']['scenes'].items():
        box = scene['box']
        target = rgba(povray('desk_' + name, box, face_state(), extra=desk_scene(name, scene)))
        m = matte(target, crop(base, box))
        m[..., 3] *= edge_ramp(*m.shape[:2], 3.0)
        save_webp(to_image(m), 'desk_%s.webp' % name, quality=86)



# ---------------------------------------------------------------- the inside

BOARD_Y = 4.0    # the board's top, pedal face down
PLATE_Y = 16.0   # the back plate's inner face, pedal face down


def gut_geometry():
    return G['GUT'], G['FLIP']


def view_world(vx, vy, height):
    """Point at `height` that the inside view shows at view pixel (vx, vy)."""
    return world(vx, vy, height)


def board_units_to_view(bx, by):
    a, b, c, d, e, f = G['GUT']['board']['matrix']
    return a * bx + c * by + e, b * bx + d * by + f


def view_to_board(vx, vy):
    a, b, c, d, e, f = G['GUT']['board']['matrix']
    return (vx - e) / a, (vy - f) / d


BOARD_W, BOARD_H = 1400, 1000   # board units
BOARD_PX = 2


def board_picture():
    """Solder mask, copper under it and the white printing, in board units x 2."""
    gut = G['GUT']
    w, h = BOARD_W * BOARD_PX, BOARD_H * BOARD_PX
    rng = np.random.default_rng(11)
    img = Image.new('RGB', (w, h), (12, 66, 30))
    d = ImageDraw.Draw(img)
    for _ in range(420):
        x, y = rng.random() * w, rng.random() * h
        pts = [(x, y)]
        for _ in range(rng.integers(2, 6)):
            if rng.random() < 0.5:
                x += rng.normal(0, 120)
            else:
                y += rng.normal(0, 120)
            pts.append((x, y))
        d.line(pts, fill=(22, 86, 42), width=int(rng.choice([5, 7, 12])), joint='curve')
    for _ in range(260):
        x, y = rng.random() * w, rng.random() * h
        d.ellipse([x - 6, y - 6, x + 6, y + 6], fill=(150, 150, 140))
    # ground pour edge and the mounting holes
    d.rectangle([10, 10, w - 10, h - 10], outline=(20, 80, 40), width=14)
    for x, y in ((40, 40), (w - 40, 40), (40, h - 40), (w - 40, h - 40)):
        d.ellipse([x - 26, y - 26, x + 26, y + 26], fill=(170, 160, 120))
        d.ellipse([x - 12, y - 12, x + 12, y + 12], fill=(20, 20, 20))
    silk = (225, 228, 220)
    f = ImageFont.truetype(FONTS + 'DejaVuSansCondensed-Bold.ttf', 22)
    for i, part in enumerate(BOARD_PARTS):
        kind, bx, by = part[0], part[1], part[2]
        u, v = bx * BOARD_PX, by * BOARD_PX
        if kind in ('res', 'film', 'ic', 'tr', 'ge'):
            wd = {'res': 70, 'film': 48, 'ic': 70, 'tr': 30, 'ge': 34}[kind]
            ht = {'res': 18, 'film': 28, 'ic': 52, 'tr': 24, 'ge': 34}[kind]
            d.rectangle([u - wd, v - ht, u + wd, v + ht], outline=silk, width=3)
            d.text((u, v + ht + 16), part[3], font=f, fill=silk, anchor='mm')
        elif kind == 'elec':
            r = part[4] * 26
            d.ellipse([u - r, v - r, u + r, v + r], outline=silk, width=3)
            d.text((u + r + 22, v), part[3], font=f, fill=silk, anchor='mm')
    for name, m in gut['mods'].items():
        if m['kind'] in ('socket', 'jumper', 'trim'):
            bx, by = view_to_board(m['x'], m['y'])
            u, v = bx * BOARD_PX, by * BOARD_PX
            r = m['r'] / 0.91555 * BOARD_PX * 0.95
            d.rounded_rectangle([u - r, v - r * 0.75, u + r, v + r * 0.75], radius=10, outline=silk, width=3)
    img = img.filter(ImageFilter.GaussianBlur(0.6))
    img.save(os.path.join(WORK, 'board.png'))


BOARD_PARTS = []


def plan_board():
    """Places the board's ordinary parts where no mod point or name lies."""
    gut = G['GUT']
    rng = np.random.default_rng(5)
    keep = []
    for m in gut['mods'].values():
        bx, by = view_to_board(m['x'], m['y'])
        keep.append((bx, by, max(m['r'], 30) / 0.91555 + 30))
    for j in gut['jumpers'].values():
        r = j['rect']
        bx, by = view_to_board((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        keep.append((bx, by, 70))
    dr = gut['dip']['rect']
    for x in np.linspace(dr[0], dr[2], 6):
        bx, by = view_to_board(x, (dr[1] + dr[3]) / 2)
        keep.append((bx, by, 85))
    boxes = []
    for n in gut['names'].values():
        wdt = len(n['stock']) * n['size'] * 0.62
        boxes.append((n['x'] - wdt - 20, n['y'] - n['size'] * 1.8, n['x'] + wdt + 20, n['y'] + n['size'] * 0.9))
    BOARD_PARTS.clear()
    placed = []
    counts = {}
    kinds = ['res'] * 9 + ['film'] * 4 + ['elec'] * 3 + ['tr'] * 2 + ['ic']
    for _ in range(4000):
        if len(placed) > 95:
            break
        kind = kinds[rng.integers(len(kinds))]
        size = {'res': (75, 25), 'film': (55, 35), 'elec': (60, 60), 'tr': (35, 30), 'ic': (80, 60)}[kind]
        bx = rng.uniform(60 + size[0], BOARD_W - 60 - size[0])
        by = rng.uniform(50 + size[1], BOARD_H - 50 - size[1])
        if any(math.hypot(bx - x, by - y) < r + max(size) * 0.6 for x, y, r in keep):
            continue
        if any(l - size[0] < bx < r_ + size[0] and t - size[1] < by < b + size[1] for l, t, r_, b in boxes):
            continue
        if any(abs(bx - x) < (size[0] + sx) * 0.55 + 8 and abs(by - y) < (size[1] + sy) * 0.55 + 8 for x, y, sx, sy in placed):
            continue
        placed.append((bx, by, size[0], size[1]))
        letter = {'res': 'R', 'film': 'C', 'elec': 'C', 'tr': 'Q', 'ic': 'IC'}[kind]
        counts[letter] = counts.get(letter, 0) + 1
        ref = '%s%d' % (letter, counts[letter])
        radius = rng.choice([2.5, 3.2, 4.0]) if kind == 'elec' else 0
        BOARD_PARTS.append((kind, bx, by, ref, radius, int(rng.integers(0, 1 << 30))))


RES_BANDS = [(0.02, 0.02, 0.02), (0.35, 0.18, 0.05), (0.7, 0.05, 0.03), (0.85, 0.35, 0.02), (0.85, 0.75, 0.05),
             (0.05, 0.45, 0.1), (0.08, 0.15, 0.6), (0.45, 0.12, 0.55), (0.45, 0.45, 0.45), (0.9, 0.9, 0.88)]
SOCKET_KIND = {'ts_tone': 1, 'ts_clip': 2, 'ts_bass': 1, 'ts_gain_r': 0, 'ts_fb': 1, 'bb_tone': 1, 'bb_clip': 2,
               'bb_fb_r': 0, 'bb_bass': 1, 'klon_gcap': 1, 'klon_clip': 2, 'klon_treble_cap': 1, 'kat_jfet': 3,
               'kat_boost_cap': 1, 'fuzz_cin': 1, 'bd_fat': 0}
DIP_STOCK = [False, False, False, False, False, True, False, False]


def board_include(name, plate=0.0, screws=(None, None, None, None), dip=None, jumpers=(0, 0)):
    """Writes the inside's parts for one render; plate: None (off) or how far it has slid
    off (0..1); screws: None (out) or (lift mm, turn degrees) each."""
    gut, flip = gut_geometry()
    out = []
    bx0, by0 = board_units_to_view(0, 0)
    bx1, by1 = board_units_to_view(BOARD_W, BOARD_H)
    x0, _, z0 = view_world(bx0, by0, BOARD_Y)
    x1, _, z1 = view_world(bx1, by1, BOARD_Y)
    out.append('#declare InsideStuff = union {\n')
    out.append('  box { <%.3f, %.3f, %.3f> <%.3f, %.3f, %.3f>\n' % (x0, BOARD_Y - 1.6, z1, x1, BOARD_Y, z0))
    out.append('    texture { pigment { image_map { png "%s" map_type 0 interpolate 2 once } rotate x * 90 scale <%.3f, 1, %.3f> translate <%.3f, 0, %.3f> }\n'
               % (os.path.join(WORK, 'board.png'), x1 - x0, z0 - z1, x0, z1))
    out.append('      finish { ambient 0 diffuse 0.7 specular 0.12 roughness 0.002 } } }\n')

    def at(vx, vy, h, body):
        x, _, z = view_world(vx, vy, BOARD_Y + h)
        out.append('  object { %s translate <%.3f, %.3f, %.3f> }\n' % (body, x, BOARD_Y, z))

    for kind, bx, by, ref, radius, seed in BOARD_PARTS:
        vx, vy = board_units_to_view(bx, by)
        r = np.random.default_rng(seed)
        if kind == 'res':
            b = [RES_BANDS[i] for i in r.integers(0, 10, 3)]
            body = 'Resistor(<0.82, 0.72, 0.52>, %s, %s, %s, <0.75, 0.6, 0.2>)' % tuple('<%.2f, %.2f, %.2f>' % c for c in b)
            at(vx, vy, 1.6, body)
        elif kind == 'film':
            col = ['<0.7, 0.1, 0.05>', '<0.75, 0.6, 0.1>', '<0.1, 0.3, 0.12>', '<0.55, 0.25, 0.05>'][r.integers(0, 4)]
            at(vx, vy, 3, 'FilmCap(7.2, 3.5, 6.5, %s)' % col)
        elif kind == 'elec':
            col = ['<0.02, 0.05, 0.2>', '<0.02, 0.02, 0.02>', '<0.03, 0.1, 0.04>'][r.integers(0, 3)]
            at(vx, vy, 4, 'Electrolytic(%.2f, %.2f, %s)' % (radius, radius * 2.3 + 2.5, col))
        elif kind == 'tr':
            at(vx, vy, 3, 'Transistor()')
        elif kind == 'ic':
            at(vx, vy, 3, 'DipChip(8)')
    for key, m in gut['mods'].items():
        if m['kind'] == 'socket':
            k = SOCKET_KIND.get(key, 1)
            if k == 3:
                at(m['x'] - 20, m['y'], 3, 'Transistor()')
                at(m['x'] + 20, m['y'], 3, 'Transistor()')
                continue
            at(m['x'], m['y'], 2, 'SocketPart(%d)' % k)
        elif m['kind'] == 'mark':
            at(m['x'] - 60, m['y'], 1.6, 'Resistor(<0.3, 0.5, 0.85>, <0.55, 0.3, 0.05>, <0.02, 0.02, 0.02>, <0.8, 0.35, 0.02>, <0.75, 0.6, 0.2>) scale 0.8')
    # the two germanium transistors of the fuzz, the ICs of the drives
    for vx, vy in ((760, 1040), (840, 1040)):
        at(vx, vy, 6, 'GeTransistor()')
    for key, rot in (('trim1', 0), ('trim2', 0), ('fuzz_sag', 0), ('bias', 0)):
        b = gut['rotors'][key]['box']
        cx, cy = b[0] + b[2] / 2, b[1] + b[3] / 2
        r = b[2] / 2 / SCALE
        at(cx, cy, 5.2, 'Trimmer(%.3f, %.3f)' % (r, r * 2 + 2.4))
    dr = gut['dip']['rect']
    dcx = (dr[0] + dr[2]) / 2
    on = DIP_STOCK if dip is None else dip
    out.append('  #declare RockerX = array[8] { %s };\n' % ', '.join('%.3f' % ((x - dcx) / SCALE) for x, _ in gut['dip']['rockers']))
    out.append('  #declare RockerOn = array[8] { %s };\n' % ', '.join('1' if v else '0' for v in on))
    at(dcx, (dr[1] + dr[3]) / 2, 4.2, 'DipSwitch(%.3f, %.3f, RockerOn)' % ((dr[2] - dr[0]) / SCALE, (dr[3] - dr[1]) / SCALE / C20))
    for (key, j), pos in zip(gut['jumpers'].items(), jumpers):
        r = j['rect']
        at((r[0] + r[2]) / 2, (r[1] + r[3]) / 2, 4.0, 'Jumper(%d)' % pos)
    # wires to the jacks, switches and the drawer; the side ones run down to the switches'
    # lugs by the walls, inside them (the walls' inner faces show at x 150 and 1450)
    wires = [((160, 300), (180, 180), -18, '<0.6, 0.03, 0.02>'), ((165, 340), (176, 232), -18, '<0.02, 0.02, 0.02>'),
             ((1440, 320), (1420, 186), -18, '<0.7, 0.6, 0.05>'), ((1435, 1000), (1425, 1235), -18, '<0.05, 0.2, 0.6>'),
             ((800, 1085), (760, 1230), -6, '<0.8, 0.8, 0.78>'), ((860, 1085), (900, 1240), -6, '<0.6, 0.03, 0.02>')]
    for (ax, ay), (cx, cy), depth, col in wires:
        a = view_world(ax, ay, BOARD_Y + 1)
        c = view_world(cx, cy, BOARD_Y + depth)
        b = ((a[0] + c[0]) / 2, BOARD_Y + 3, (a[2] + c[2]) / 2)
        out.append('  Wire(%s, %s, %s, %s)\n' % (vec(a), vec(b), vec(c), col))
    if plate is not None:
        slide = plate
        off = '<0, %.3f, %.3f>' % (22 * slide, 190 * slide)
        out.append('  union {\n    box { <-%.3f, %.3f, %.3f> <%.3f, %.3f, %.3f> }\n' % (75.5, PLATE_Y, -14.75 + 0.5, 75.5, PLATE_Y + 1.5, 137.25 - 0.5))
        # brushed: the grain is in the colour, not in the normal, so the key light's highlight
        # does not show it at one end of the plate and not at the other
        out.append('    texture { pigment { bozo color_map { [0 rgb <0.44, 0.44, 0.42>] [0.5 rgb <0.5, 0.5, 0.48>] [1 rgb <0.55, 0.55, 0.53>] } scale <30, 1, 0.12> }\n'
                   '      finish { ambient 0 diffuse 0.55 specular 0.25 roughness 0.06 metallic reflection { 0.08 } } }\n')
        out.append('    translate %s\n  }\n' % off)
        for i, (sx, sy) in enumerate(flip['screws']):
            p = view_world(sx, sy, PLATE_Y + 1.5 + 1.0)
            p = (p[0], PLATE_Y + 1.5, p[2])
            if screws[i] is None:
                # the empty hole
                out.append('  cylinder { %s, %s, 1.6 texture { pigment { rgb 0.02 } } translate %s }\n'
                           % (vec((p[0], p[1] - 0.5, p[2])), vec((p[0], p[1] + 0.02, p[2])), off))
            else:
                lift, turn = screws[i]
                out.append('  Screw(%s, %.3f, %.2f)\n' % (vec(p), lift, turn))
    out.append('}\n')
    path = os.path.join(WORK, name + '_parts.inc')
    text = ''.join(out)
    with open(path, 'w') as f:
        f.write(text)
    # the parts' digest, so a scene whose parts moved is not taken for the one rendered before
    digest = hashlib.sha1(text.encode()).hexdigest()
    return '#declare InsideParts = 1;\n#declare DrawerTray = 0;\n#declare BoardParts = "%s"; // %s\n' % (path, digest)


def flip_extra(angle, lift):
    return '#declare FlipAngle = %.4f;\n#declare FlipLift = %s;\n#declare AreaN = 3;\n' % (angle, vec(lift))


FACE_DOWN = flip_extra(180, (0, 16, -14.75))
PLUGS_OUT = [200.0, 200.0, 200.0]


def inside_state():
    return face_state(knob_show=[1] * 7, plug_lift=PLUGS_OUT, levers=[2, 2, 2, 0])


def render_inside():
    os.makedirs(WORK, exist_ok=True)
    plan_board()
    board_picture()
    gut = G['GUT']
    view = [0, 0, 1600, 1435.5]
    extra = board_include('gut', plate=None) + FACE_DOWN
    st = inside_state()
    path = povray('gut', view, st, extra=extra, size=(3200, 2871))
    img = rgba(path)
    Image.fromarray(np.round(img[..., :3] * 255).astype(np.uint8), 'RGB').save(
        os.path.join(PANEL, 'gut.webp'), 'WEBP', quality=84, method=6)

    def sub(name, box, extra_):
        l, t, r, b = box
        return rgba(povray(name, box, st, extra=extra_, size=(int(round((r - l) * 2)), int(round((b - t) * 2)))))
    dr = gut['dip']['rect']
    for word, v in (('on', True), ('off', False)):
        a = sub('dip_' + word, dr, board_include('dip_' + word, plate=None, dip=[v] * 8) + FACE_DOWN)
        a[..., 3] = 1
        save_png(to_image(a), 'gut_dip_%s.png' % word)
    for ji, (key, j) in enumerate(gut['jumpers'].items()):
        r = j['rect']
        for pos in range(3):
            js = [0, 0]
            js[ji] = pos
            a = sub('jumper_%s_%d' % (key, pos), r, board_include('jumper_%s_%d' % (key, pos), plate=None, jumpers=js) + FACE_DOWN)
            a[..., 3] = 1
            want = (52, 127) if key == 'bb_early' else (52, 128)
            im = to_image(a)
            if im.size != want:
                im = im.resize(want, Image.LANCZOS)
            save_png(im, 'gut_jumper_%s_%d.png' % (key, pos))
    for key, rot in gut['rotors'].items():
        l, t, w, h = rot['box']
        a = crop(img, [l * 2, t * 2, (l + w) * 2, (t + h) * 2]).copy()
        hh, ww = a.shape[:2]
        yy, xx = np.mgrid[0:hh, 0:ww]
        r = np.hypot((xx + 0.5 - ww / 2) / (ww / 2), (yy + 0.5 - hh / 2) / (hh / 2 * C20))
        a[..., 3] = np.clip((1.0 - r) * ww / 2, 0, 1)
        save_png(to_image(a), 'gut_rotor_%s.png' % key)


ICC = None


def save_frame(a, name):
    global ICC
    if ICC is None:
        from PIL import ImageCms
        ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
    img = Image.fromarray(np.round(a[..., :3] * 255).astype(np.uint8), 'RGB')
    img.save(os.path.join(PANEL, name), 'WEBP', quality=82, method=6, icc_profile=ICC)


def ease(t):
    return 0.5 - 0.5 * math.cos(math.pi * min(max(t, 0), 1))


def render_flip():
    plan_board()
    if not os.path.exists(os.path.join(WORK, 'board.png')):
        board_picture()
    gut, flip = gut_geometry()
    view = [0, 0, 1600, 1436]
    size = (1200, 1077)
    st = inside_state()
    screws_in = [(0.0, 0.0)] * 4
    turn = flip['turn']
    n = flip['frames']
    for k in range(n):
        if k < turn:
            t = ease(k / (turn - 1))
            lift = (0, 16 * t + 70 * math.sin(math.pi * t), -14.75 * t)
            extra = board_include('flip_%02d' % k, plate=0.0, screws=screws_in) + flip_extra(180 * t, lift)
        else:
            t = ease((k - turn + 1) / (n - turn))
            extra = board_include('flip_%02d' % k, plate=t if k < n - 1 else None, screws=[None] * 4) + FACE_DOWN
        save_frame(rgba(povray('flip_%02d' % k, view, st, extra=extra, size=size)), 'f_%02d.webp' % k)
    extra = board_include('flip_base', plate=0.0, screws=[None] * 4) + FACE_DOWN
    save_frame(rgba(povray('flip_base', view, st, extra=extra, size=size)), 'f_base.webp')
    box = flip['screw_box']
    frames = flip['screw_frames']
    for i, (sx, sy) in enumerate(flip['screws']):
        for k in range(frames):
            t = k / (frames - 1)
            screws = [(0.0, 0.0) if j != i else None for j in range(4)]
            screws = [None] * 4
            screws[i] = (9.0 * t ** 1.3, -62.0 * k)
            extra = board_include('screw', plate=0.0, screws=screws) + FACE_DOWN
            sb = [sx + box[0], sy + box[1], sx + box[2], sy + box[3]]
            save_frame(rgba(povray('screw', sb, st, extra=extra, size=(150, 195))), 's%d_%02d.webp' % (i, k))


def render_unplug():
    base = base_render()
    u = G['UNPLUG']
    box = u['box']
    under = crop(base, box)
    for k in range(1, u['frames']):
        t = k / (u['frames'] - 1)
        lifts = [62 * ease(t * 1.15 - d) for d in (0.0, 0.08, 0.15)]
        # the soft shadows' sampling noise is not a change
        m = matte(rgba(povray('unplug_%02d' % k, box, face_state(plug_lift=lifts))), under, floor=10 / 255)
        save_webp(to_image(m), 'u_%02d.webp' % k, quality=UNPLUG_QUALITY)


SETS = {'face': render_face, 'drawer': render_drawer, 'desk': render_desk, 'unplug': render_unplug,
        'inside': render_inside, 'flip': render_flip}


def main():
    global QUICK, FAST_SET
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--only', nargs='*', choices=sorted(SETS), help='render only these sets')
    ap.add_argument('--quick', action='store_true', help='coarser anti-aliasing, for trying things out')
    ap.add_argument('--fresh', action='store_true', help='re-render the shared face render too')
    args = ap.parse_args()
    QUICK = args.quick
    os.makedirs(WORK, exist_ok=True)
    if args.fresh and os.path.exists(os.path.join(WORK, 'base.png')):
        os.remove(os.path.join(WORK, 'base.png'))
    for name in args.only or list(SETS):
        print('rendering', name, flush=True)
        FAST_SET = name != 'face'
        SETS[name]()


if __name__ == '__main__':
    main()
