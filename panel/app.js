// The page host (native bridge, parameter mirror, bars, settings box, start-up) and
// the pedal's front face.

// ---- frame -----------------------------------------------------------------------

const W = 1600;
const H = 1700;
const BAR_TOP = 112;
const BAR_BOTTOM = 88;
const FRAME_H = BAR_TOP + H + BAR_BOTTOM;
const VOLTS0 = 4.47;

let G = null;
let scale = 1;

// ---- native bridge ---------------------------------------------------------------

const NATIVE_NAMES = ['getState', 'setParam', 'gesture', 'log', 'setDiag', 'setUi', 'midi',
  'audio', 'plugins', 'getNames', 'setNames', 'mods', 'preset'];
const MOCKED = ['audio', 'plugins', 'mods', 'preset'];

function insideEditor() {
  const j = window.__JUCE__;
  const f = j && j.initialisationData && j.initialisationData.__juce__functions;
  return Array.isArray(f) && f.length > 0;
}

const INSIDE = insideEditor();

function previewCall(name, args) {
  const mock = window.__MOCK__;
  if (mock && MOCKED.includes(name) && typeof mock[name] === 'function')
    return Promise.resolve().then(() => mock[name](...args));
  if (mock && name === 'getNames') return Promise.resolve(typeof mock.names === 'string' ? mock.names : '');
  return Promise.resolve(null);
}

const nat = {};
for (const name of NATIVE_NAMES) {
  if (INSIDE) {
    const get = typeof getNativeFunction === 'function' ? getNativeFunction : window.Juce.getNativeFunction;
    nat[name] = get(name);
  } else {
    nat[name] = (...args) => previewCall(name, args);
  }
}

window.addEventListener('error', e => {
  nat.log('error: ' + e.message + ' @' + e.lineno);
});

// The web view's own menu (back, forward, reload) has no place on the panel: a right
// click opens the page's own menu where its target has one, and nothing elsewhere.
document.addEventListener('contextmenu', e => e.preventDefault());

// ---- parameter mirror ------------------------------------------------------------

const P = {};
const held = new Set();
let UI = { open: false };

function clamp01(v) {
  return Math.min(1, Math.max(0, v));
}

function n(id) {
  return P[id] ? P[id].n : 0;
}

function on(id) {
  return n(id) > 0.5;
}

function idx(id) {
  const p = P[id];
  if (!p) return 0;
  return Math.round(p.n * ((p.count || 2) - 1));
}

// The one way the page changes a parameter.
function send(id, value) {
  const p = P[id];
  if (!p) return;
  const v = clamp01(Number(value));
  if (!Number.isFinite(v) || v === p.n) return;
  p.n = v;
  nat.setParam(id, v);
  redrawFor([id]);
}

function tap(id, value) {
  if (!P[id]) return;
  nat.gesture(id, true);
  send(id, value);
  nat.gesture(id, false);
}

function flip(id) {
  tap(id, on(id) ? 0 : 1);
}

function cycle(id) {
  const p = P[id];
  if (!p) return;
  const count = p.count || 2;
  tap(id, ((idx(id) + 1) % count) / (count - 1));
}

function saveUi() {
  nat.setUi(JSON.stringify(UI));
}

// ---- levels ----------------------------------------------------------------------

function realOf(id) {
  const p = P[id];
  return p.min + p.n * (p.max - p.min);
}

function normOf(id, v) {
  const p = P[id];
  return (v - p.min) / (p.max - p.min);
}

function dbOfVolts(volts) {
  return 20 * Math.log10(volts / VOLTS0);
}

function voltsOfDb(db) {
  return VOLTS0 * Math.pow(10, db / 20);
}

function levelRecord(side, id) {
  return {
    el: document.getElementById('f' + side),
    txt: document.getElementById('f' + side + '_v'),
    bar: document.getElementById('m_' + side),
    id, shown: -99, db: -120, text: null, cls: '', drag: false
  };
}

const LVL = { in: levelRecord('in', 'in_volts'), out: levelRecord('out', 'out') };

function lvlDb(side) {
  const d = side === 'in' ? dbOfVolts(realOf('in_volts')) : realOf('out');
  return Math.abs(d) < 0.05 ? 0 : d;
}

function lvlNorm(side, d) {
  return clamp01(side === 'in' ? normOf('in_volts', voltsOfDb(d)) : normOf('out', d));
}

function lvlText(rec, d) {
  const text = (d > 0 ? '+' : '') + d.toFixed(1) + ' dB';
  if (text !== rec.text) {
    rec.text = text;
    rec.txt.textContent = text;
  }
  const min = Number(rec.el.min), max = Number(rec.el.max);
  rec.el.style.setProperty('--f', (100 * (d - min) / (max - min)).toFixed(1) + '%');
}

function endLevelDrag(rec) {
  if (!rec.drag) return;
  rec.drag = false;
  nat.gesture(rec.id, false);
  held.delete(rec.id);
}

function wireLevel(side) {
  const rec = LVL[side];
  const el = rec.el;
  el.addEventListener('pointerdown', e => {
    e.stopPropagation();
    if (e.button !== 0 || rec.drag || !P[rec.id]) return;
    rec.drag = true;
    held.add(rec.id);
    nat.gesture(rec.id, true);
  });
  el.addEventListener('input', () => {
    if (!P[rec.id]) return;
    const d = Number(el.value);
    if (rec.drag) send(rec.id, lvlNorm(side, d));
    else tap(rec.id, lvlNorm(side, d));
    rec.shown = d;
    lvlText(rec, d);
  });
  for (const type of ['pointerup', 'pointercancel', 'change']) el.addEventListener(type, () => endLevelDrag(rec));
  el.addEventListener('dblclick', () => {
    endLevelDrag(rec);
    if (!P[rec.id]) return;
    el.value = '0';
    tap(rec.id, lvlNorm(side, 0));
    rec.shown = 0;
    lvlText(rec, 0);
  });
}

function syncLevels() {
  for (const side of ['in', 'out']) {
    const rec = LVL[side];
    if (held.has(rec.id) || !P[rec.id]) continue;
    const d = lvlDb(side);
    if (Math.abs(d - rec.shown) > 0.01) {
      rec.el.value = String(d);
      rec.shown = d;
      lvlText(rec, d);
    }
  }
}

function meter(peaks) {
  if (!P.in_volts || !P.out) return;
  for (const side of ['in', 'out']) {
    const rec = LVL[side];
    const v = peaks ? Number(peaks[side]) : 0;
    const pk = Math.max(0.000001, Number.isFinite(v) ? v : 0);
    const raw = 20 * Math.log10(pk);
    const level = raw + (side === 'in' ? lvlDb('in') : 0);
    rec.db = Math.max(level, rec.db - 1.5);
    rec.bar.style.transform = 'scaleX(' + clamp01((rec.db + 60) / 60).toFixed(3) + ')';
    const cls = raw >= -0.1 ? 'clip' : raw >= -6 ? 'hot' : '';
    if (cls !== rec.cls) {
      if (rec.cls) rec.bar.classList.remove(rec.cls);
      if (cls) rec.bar.classList.add(cls);
      rec.cls = cls;
    }
  }
}

// ---- frame scaling, chain line fitting ---------------------------------------------

const frameEl = document.getElementById('frame');
const orderEl = document.getElementById('order');
const leftBlock = document.querySelector('#botbar .bl');

function fit() {
  scale = Math.min(window.innerWidth / W, window.innerHeight / FRAME_H);
  frameEl.style.transform = 'scale(' + scale + ')';
}

function fitOrder() {
  orderEl.style.fontSize = '';
  leftBlock.style.width = '';
  const overflow = () => orderEl.scrollWidth - orderEl.clientWidth;
  if (overflow() > 1 && leftBlock.classList.contains('none'))
    leftBlock.style.width = Math.max(0, leftBlock.offsetWidth - overflow() - 2) + 'px';
  let size = parseFloat(getComputedStyle(orderEl).fontSize) || 0;
  while (overflow() > 1 && size > 13) {
    size -= 1;
    orderEl.style.fontSize = size + 'px';
  }
}

window.addEventListener('resize', fit);
if (typeof ResizeObserver === 'function') new ResizeObserver(fitOrder).observe(orderEl);

// ---- settings box ----------------------------------------------------------------

const box = document.getElementById('settings');
const sv = document.getElementById('sv');
const so = document.getElementById('so');

function openSettings() {
  const menu = document.getElementById('ctx');
  if (menu) menu.hidden = true;
  box.hidden = false;
  nat.log('settings opened');
}

function closeSettings() {
  box.hidden = true;
}

const gear = document.getElementById('gear');
gear.addEventListener('pointerdown', e => e.stopPropagation());
gear.addEventListener('click', e => {
  e.stopPropagation();
  if (box.hidden) openSettings();
  else closeSettings();
});
box.addEventListener('pointerdown', e => e.stopPropagation());
document.addEventListener('pointerdown', closeSettings);
document.getElementById('names').addEventListener('click', () => openNames());

function enteredDb(input) {
  const d = parseFloat(input.value);
  return Number.isFinite(d) ? d : 0;
}

sv.addEventListener('change', () => {
  if (P.in_volts) tap('in_volts', clamp01(normOf('in_volts', voltsOfDb(enteredDb(sv)))));
});
so.addEventListener('change', () => {
  if (P.out) tap('out', normOf('out', enteredDb(so)));
});

document.addEventListener('keydown', e => {
  if ((e.ctrlKey || e.metaKey) && e.key === ',') {
    e.preventDefault();
    openSettings();
  } else if (e.key === 'Escape' && !box.hidden) {
    closeSettings();
  }
});

wireLevel('in');
wireLevel('out');

// ---- front face: control tables ----------------------------------------------------

const KNOB_ID = { k1: 'ts_vol', k2: 'ts_drive', k6: 'ts_tone', k3: 'kat_level', k4: 's1_a', k5: 's1_gain', k7: 's1_tone' };
// Signal right to left: Drive sits by the input.
const DRAWER_ID = { d1: 'logo_vol', d2: 'logo_tone', d3: 'logo_bias', d4: 'logo_sustain', d5: 'logo_drive' };
const LEVER_ID = { t_boost: 'kat_boost', t_ts: 'ts_pre', t_kb: 'kb_pre', t_phat: 's1_phat' };
const SWITCH_ID = { s_ts: 'ts_on', s_kk: 'kat_on', s_bb: 's1_on' };
const LIGHT_ID = { l_ts: 'ts_on', l_kk: 'kat_on', l_bb: 's1_on' };
const S1_LABELS = [{ k4: null, k7: null }, { k4: 'k4_LEVEL', k7: null }, { k4: 'k4_OUTPUT', k7: 'k7_TREBLE' }];
const TS_LABELS = [null, null, null];
const CAPTIONS = ['k4_LEVEL', 'k4_OUTPUT', 'k7_TREBLE'];

const HIT = {};
const PART = {};
const knobEls = {};

const DESK_SOMETHING = 1 / 3;
const DESK_NOTES = [
  ['less gain,', 'more feel'],
  ['slow it down,', 'then speed', 'it up'],
  ['listen more', 'than you play'],
  ['record', 'everything'],
  ['breathe.'],
  ['you sound', 'better than', 'you think'],
  ['20 minutes', 'a day'],
  ['play it like', 'you mean it'],
  ['serve', 'the song'],
  ['leave', 'some space'],
  ['one more', 'take'],
  ['C#m  A  E', 'slow.'],
  ['G  C  G  C', 'let it ring'],
  ['D  Bm  G  D', 'A  Bm  G  D'],
  ['ii  V  I'],
  ['E7  A7  B7', '12 bars'],
  ['Am  F  C  G'],
  ['tone is in', 'the fingers']
];
const DESK_TAPES = [
  'less is more', 'C#m \u00b7 A \u00b7 E', 'G \u00b7 C \u00b7 G \u00b7 C',
  'D \u00b7 Bm \u00b7 G \u00b7 D \u00b7 A \u00b7 Bm \u00b7 G \u00b7 D', 'I \u00b7 IV \u00b7 V', 'ii \u00b7 V \u00b7 I',
  'Em \u00b7 C \u00b7 G \u00b7 D', 'A7 \u00b7 D7 \u00b7 E7', 'play it like you mean it', 'leave some space',
  'serve the song', 'keep going', 'make it sing', 'slow is smooth'
];

const drawer = { frame: 0, busy: false, timer: null, images: [], lines: {}, light: null, picture: null, box: null, svg: null, ink: null, hits: [] };
const SVG_NS = 'http://www.w3.org/2000/svg';

// ---- building the face -------------------------------------------------------------

function place(e, box) {
  e.style.left = box[0] + 'px';
  e.style.top = box[1] + 'px';
  e.style.width = (box[2] - box[0]) + 'px';
  e.style.height = (box[3] - box[1]) + 'px';
  return e;
}

function picture(file, box, id) {
  const img = document.createElement('img');
  img.className = 'pic';
  img.src = file;
  img.alt = '';
  img.draggable = false;
  if (id) img.id = id;
  return place(img, box);
}

// A caption covers the plate's own printing under it. Laid over the plate as it is, its
// edges, scaled apart from the plate's, would let the old letters show through whenever
// the frame is scaled; so it is drawn once, in plate pixels, on its own piece of the
// plate, and that opaque piece is what the frame scales.
function captionPicture(name) {
  const box = G.crops[name];
  const canvas = document.createElement('canvas');
  canvas.className = 'pic';
  canvas.id = 'c_' + name;
  canvas.width = box[2] - box[0];
  canvas.height = box[3] - box[1];
  return place(canvas, box);
}

function paintCaption(name, plateReady) {
  const canvas = PART[name];
  const c = canvas.getContext && canvas.getContext('2d');
  const caption = new Image();
  caption.src = 'c_' + name + '.png';
  return Promise.all([plateReady, decoded(caption)]).then(([plateOk, captionOk]) => {
    if (!c || typeof c.drawImage !== 'function') return;
    const box = G.crops[name];
    if (plateOk) c.drawImage(document.getElementById('plate'), -box[0], -box[1]);
    if (captionOk) c.drawImage(caption, 0, 0);
  });
}

function hitBox(name, box, className) {
  const e = document.createElement('div');
  e.className = 'hit ' + className;
  e.dataset.hit = name;
  HIT[name] = e;
  return place(e, box);
}

function tapeOutlineBox(t) {
  return [Math.round(t.c[0] - t.w / 2), Math.round(t.c[1] - t.h / 2),
    Math.round(t.c[0] + t.w / 2), Math.round(t.c[1] + t.h / 2)];
}

function build() {
  const parts = document.getElementById('parts');
  const add = e => parts.appendChild(e);
  for (const name of CAPTIONS) PART[name] = add(captionPicture(name));
  for (const el of Object.values(PART)) el.classList.add('gone');
  PART.phat = add(picture('c_phat.png', G.crops.phat, 'c_phat'));
  PART.phat.classList.add('gone');
  for (const id of Object.keys(LIGHT_ID))
    PART[id] = add(picture('c_led_' + id + '.png', G.crops['led_' + id], id));
  for (const lever of Object.keys(LEVER_ID)) {
    for (const way of ['up', 'down']) {
      const pic = add(picture('c_lever_' + lever + '_' + way + '.png', G.levers[lever]));
      pic.classList.add('gone');
      PART[lever + '_' + way] = pic;
    }
  }
  PART.glow = add(picture('glow.png', G.glow, 'glow'));

  const [tw, th] = G.knob_sheet.tile;
  for (const k of Object.keys(G.knobs)) {
    const [x, y] = G.knobs[k];
    const e = add(hitBox(k, [x, y, x + tw, y + th], 'knob'));
    e.style.backgroundSize = (tw * G.knob_sheet.cols) + 'px auto';
    knobEls[k] = e;
    knobControl(e, () => KNOB_ID[k]);
  }
  for (const lever of Object.keys(LEVER_ID)) {
    add(hitBox(lever, G.hits[lever], 'lever')).addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      if (lever === 't_phat' && !phatThere()) return;
      flip(LEVER_ID[lever]);
    });
  }
  for (const sw of Object.keys(SWITCH_ID)) {
    const e = add(hitBox(sw, G.hits[sw], 'foot'));
    footswitch(e, SWITCH_ID[sw]);
  }
  const tapeHit = (name, tape) => add(hitBox(name, tapeOutlineBox(G.tapes[tape]), 'tape ' + tape));
  tapeHit('tape_left', 'left').addEventListener('pointerdown', e => { if (e.button === 0) cycle('ts_ver'); });
  tapeHit('tape_right', 'right').addEventListener('pointerdown', e => { if (e.button === 0) cycle('s1_model'); });
  tapeHit('tape_mid', 'mid').addEventListener('contextmenu', e => {
    e.preventDefault();
    if (typeof openCtx === 'function') openCtx('name:mid', e);
  });

  PART.desk = add(document.createElement('img'));
  PART.desk.id = 'desk';
  PART.desk.className = 'pic gone';
  PART.desk.alt = '';
  PART.desk.draggable = false;
  PART.deskink = add(document.createElement('div'));
  PART.deskink.id = 'deskink';
  PART.deskink.className = 'gone';

  buildDrawer(add);

  const ink = add(document.createElement('div'));
  ink.id = 'tapeink';
  const dink = document.createElement('div');
  dink.id = 'dtapeink';
  const region = G.drawer.region;
  place(dink, [region[0], region[1] - G.drawer.clip, region[2], region[3] - G.drawer.clip]);
  drawer.box.appendChild(dink);
  drawer.ink = dink;

  add(hitBox('logo', G.hits.logo, 'logo'));
  logoHold(HIT.logo);

  const plateReady = decoded(document.getElementById('plate'));
  captionsPainted = Promise.all(CAPTIONS.map(name => paintCaption(name, plateReady)));
}

function buildDrawer(add) {
  const d = G.drawer;
  for (let i = 0; i < d.frames; i++) {
    const img = new Image();
    img.src = frameFile(i);
    drawer.images.push(img);
  }
  drawer.picture = add(picture(frameFile(0), d.region, 'drawerimg'));
  drawer.picture.classList.add('gone');
  drawer.light = add(picture('d_lit.png', d.lit, 'd_lit'));
  drawer.light.classList.add('gone');

  drawer.box = add(document.createElement('div'));
  drawer.box.id = 'ptrbox';
  place(drawer.box, [0, d.clip, W, 1720]);
  drawer.box.classList.add('gone');
  drawer.svg = document.createElementNS(SVG_NS, 'svg');
  drawer.svg.setAttribute('width', String(W));
  drawer.svg.setAttribute('height', '1720');
  drawer.svg.style.top = -d.clip + 'px';
  for (const k of Object.keys(DRAWER_ID)) {
    const line = document.createElementNS(SVG_NS, 'line');
    const [cx, cy] = d.knobs[k];
    line.setAttribute('x1', String(cx));
    line.setAttribute('y1', String(cy));
    line.setAttribute('x2', String(cx));
    line.setAttribute('y2', String(cy));
    line.setAttribute('stroke', '#121212');
    line.setAttribute('stroke-width', String(d.pointer[2]));
    line.setAttribute('stroke-linecap', 'round');
    line.setAttribute('opacity', '0.92');
    drawer.svg.appendChild(line);
    drawer.lines[k] = line;
  }
  drawer.box.appendChild(drawer.svg);

  for (const k of Object.keys(DRAWER_ID)) {
    const [cx, cy] = d.knobs[k];
    const r = d.knob_r;
    const e = add(hitBox(k, [cx - r - 4, cy - r, cx + r + 4, cy + r + 34], 'dknob off'));
    knobControl(e, () => DRAWER_ID[k]);
    drawer.hits.push(e);
  }
  const [sx, sy] = d.switch;
  const sw = add(hitBox('d_switch', [sx - 48, sy - 48, sx + 48, sy + 48], 'foot off'));
  footswitch(sw, 'logo_on');
  drawer.hits.push(sw);
}

function frameFile(i) {
  return 'd_' + String(i).padStart(2, '0') + '.webp';
}

// ---- controls ----------------------------------------------------------------------

function knobControl(el, getId) {
  let drag = null;
  el.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    const id = getId();
    if (!id || !P[id]) return;
    e.preventDefault();
    if (el.setPointerCapture) {
      try { el.setPointerCapture(e.pointerId); } catch (_) { /* capture is a nicety */ }
    }
    if (drag) held.delete(drag.id);
    drag = { id, y: e.clientY, v: n(id) };
    held.add(id);
    nat.gesture(id, true);
  });
  el.addEventListener('pointermove', e => {
    if (!drag) return;
    const perPixel = e.shiftKey ? 0.0008 : 0.004;
    send(drag.id, drag.v - (e.clientY - drag.y) / scale * perPixel);
  });
  const end = () => {
    if (!drag) return;
    nat.gesture(drag.id, false);
    held.delete(drag.id);
    drag = null;
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) el.addEventListener(type, end);
  el.addEventListener('dblclick', () => {
    const id = getId();
    if (!id || !P[id]) return;
    const start = startOf(id);
    tap(id, start !== undefined ? start : P[id].def);
  });
  el.addEventListener('wheel', e => {
    e.preventDefault();
    const id = getId();
    // Browsers on Windows and Linux turn a Shift-wheel into a sideways scroll.
    const delta = e.deltaY || (e.shiftKey ? e.deltaX : 0);
    if (!id || !P[id] || !delta) return;
    tap(id, n(id) - Math.sign(delta) * (e.shiftKey ? 0.004 : 0.02));
  }, { passive: false });
}

function footswitch(el, id) {
  el.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    flip(id);
    el.classList.add('down');
    setTimeout(() => el.classList.remove('down'), 140);
  });
}

function logoHold(el) {
  let timer = null;
  const cancel = () => { clearTimeout(timer); timer = null; };
  el.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    cancel();
    timer = setTimeout(() => {
      timer = null;
      PART.glow.classList.add('flash');
      setTimeout(() => PART.glow.classList.remove('flash'), 220);
      slide(!UI.open);
    }, 900);
  });
  for (const type of ['pointerup', 'pointerleave', 'pointercancel']) el.addEventListener(type, cancel);
}

function phatThere() {
  return idx('s1_model') === 1 && !(MODS.bd_keeley && MODS.bd_keeley.value > 0.5);
}

// ---- drawer ------------------------------------------------------------------------

function slide(open) {
  if (drawer.busy) return;
  open = !!open;
  drawer.busy = true;
  UI.open = open;
  saveUi();
  const from = drawer.frame;
  const to = open ? G.drawer.frames - 1 : 0;
  const duration = Math.abs(to - from) * 1000 / 46;
  const started = Date.now();
  const step = () => {
    const t = duration > 0 ? Math.min(1, (Date.now() - started) / duration) : 1;
    const frame = Math.round(from + (to - from) * t);
    if (frame !== drawer.frame) showFrame(frame);
    if (t >= 1) {
      clearInterval(drawer.timer);
      drawer.timer = null;
      drawer.busy = false;
      redraw();
      nat.log('drawer ' + (open ? 'out' : 'in'));
    }
  };
  drawer.timer = setInterval(step, 1000 / 60);
}

function drawerLit() {
  return on('logo_on') && G.drawer.slides[drawer.frame] >= G.drawer.lit_from_mm;
}

function showFrame(i) {
  const d = G.drawer;
  drawer.frame = i;
  if (i > 0) drawer.picture.src = drawer.images[i].src;
  drawer.picture.classList.toggle('gone', i === 0);
  const move = 'translateY(' + d.shift[i] + 'px)';
  drawer.svg.style.transform = move;
  drawer.light.style.transform = move;
  drawer.ink.style.transform = move;
  drawer.box.classList.toggle('gone', i === 0);
  drawer.light.classList.toggle('gone', !drawerLit());
  for (const e of drawer.hits) e.classList.toggle('off', i !== d.frames - 1);
}

function setHeight() {
  fit();
}

// ---- drawing -----------------------------------------------------------------------

function knobFrame(el, value) {
  const frame = Math.round(clamp01(value) * (G.knob_sheet.frames - 1));
  const [tw, th] = G.knob_sheet.tile;
  const cols = G.knob_sheet.cols;
  el.style.backgroundPosition = (-(frame % cols) * tw) + 'px ' + (-Math.floor(frame / cols) * th) + 'px';
}

function orderItems() {
  const ts = { key: circuitOn('left'), on: on('ts_on') };
  const s1 = { key: circuitOn('right'), on: on('s1_on') };
  const kb = { key: 'kat', on: on('kat_on') };
  const drives = on('ts_pre') ? [ts, s1] : [s1, ts];
  const items = on('kb_pre') ? [kb].concat(drives) : drives.concat([kb]);
  if (on('logo_on')) items.unshift({ key: 'fuzz', on: true });
  return items.map(i => ({ text: fullName(i.key).toUpperCase(), on: i.on }));
}

let orderShown = null;

function drawOrder() {
  const items = orderItems();
  const text = JSON.stringify(items);
  if (text === orderShown) return;
  orderShown = text;
  orderEl.textContent = '';
  items.forEach((item, i) => {
    if (i > 0) {
      const sep = document.createElement('span');
      sep.className = 'sep';
      sep.textContent = '\u203a';
      orderEl.appendChild(sep);
    }
    const span = document.createElement('span');
    span.textContent = item.text;
    if (!item.on) span.className = 'off';
    orderEl.appendChild(span);
  });
  fitOrder();
}

function levelField(input, d) {
  if (document.activeElement === input) return;
  input.value = (Math.abs(d) < 0.05 ? 0 : d).toFixed(1);
}

function drawPointer(k) {
  const d = G.drawer;
  const a = (-150 + 300 * n(DRAWER_ID[k])) * Math.PI / 180;
  const [cx, cy] = d.knobs[k];
  drawer.lines[k].setAttribute('x2', String(cx + d.pointer[0] * Math.sin(a)));
  drawer.lines[k].setAttribute('y2', String(cy - d.pointer[0] * Math.cos(a) * d.pointer[1]));
}

function drawLevels() {
  if (P.in_volts) levelField(sv, dbOfVolts(realOf('in_volts')));
  if (P.out) levelField(so, realOf('out'));
  syncLevels();
}

const FACE_KNOB = Object.fromEntries(Object.entries(KNOB_ID).map(([k, id]) => [id, k]));
const DRAWER_KNOB = Object.fromEntries(Object.entries(DRAWER_ID).map(([k, id]) => [id, k]));

// The part of the face that shows only this parameter, drawn alone; null when its value
// shows in more than one place (a switch, a selector), which takes the whole face.
function ownDrawing(id) {
  if (FACE_KNOB[id]) return () => knobFrame(knobEls[FACE_KNOB[id]], n(id));
  if (DRAWER_KNOB[id]) return () => drawPointer(DRAWER_KNOB[id]);
  if (id === 'in_volts' || id === 'out') return drawLevels;
  return null;
}

// Redraws what the changed parameters show: a knob turned moves only its own picture.
function redrawFor(ids) {
  if (!G || !P.s1_model) return;
  const own = ids.filter(id => P[id]).map(ownDrawing);
  if (own.some(draw => !draw)) redraw();
  else for (const draw of new Set(own)) draw();
}

function redraw() {
  if (!G || !P.s1_model) return;
  for (const k of Object.keys(KNOB_ID)) knobFrame(knobEls[k], n(KNOB_ID[k]));
  const labels = S1_LABELS[idx('s1_model')] || {};
  for (const name of CAPTIONS) PART[name].classList.toggle('gone', labels.k4 !== name && labels.k7 !== name);
  drawTapes();
  drawLights();
  drawMarks();
  if (typeof gutSyncVer === 'function') gutSyncVer();
  const phat = phatThere();
  PART.phat.classList.toggle('gone', !phat);
  for (const lever of Object.keys(LEVER_ID)) {
    const there = lever !== 't_phat' || phat;
    const up = on(LEVER_ID[lever]);
    PART[lever + '_up'].classList.toggle('gone', !(there && up));
    PART[lever + '_down'].classList.toggle('gone', !(there && !up));
  }
  for (const id of Object.keys(LIGHT_ID)) PART[id].classList.toggle('lit', on(LIGHT_ID[id]));
  for (const k of Object.keys(DRAWER_ID)) drawPointer(k);
  drawer.light.classList.toggle('gone', !drawerLit());
  PART.glow.classList.toggle('lit', on('logo_on') && drawer.frame === 0);
  drawOrder();
  drawLevels();
  syncSupply();
}

// ---- desk --------------------------------------------------------------------------

function pickDesk() {
  const D = window.DESK;
  const names = D && D.scenes ? Object.keys(D.scenes) : [];
  if (!names.length || Math.random() >= DESK_SOMETHING) return;
  const pool = names.length > 1 ? names.filter(s => s !== UI.desk) : names;
  const name = pool[Math.floor(Math.random() * pool.length)];
  UI.desk = name;
  saveUi();
  const scene = D.scenes[name];
  PART.desk.src = 'desk_' + name + '.webp';
  place(PART.desk, scene.box);
  PART.desk.classList.remove('gone');
  if (scene.text) deskWriting(name, scene.text);
}

function chordLine(text) {
  const div = document.createElement('div');
  const re = /([A-G]#?)m(?![a-z])/g;
  let last = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    div.appendChild(document.createTextNode(text.slice(last, m.index) + m[1]));
    const small = document.createElement('span');
    small.className = 'm';
    small.textContent = 'm';
    div.appendChild(small);
    last = m.index + m[0].length;
  }
  div.appendChild(document.createTextNode(text.slice(last)));
  return div;
}

function deskWriting(name, corners) {
  const [p0, p1, , p3] = corners;
  const w = Math.hypot(p1[0] - p0[0], p1[1] - p0[1]);
  const h = Math.hypot(p3[0] - p0[0], p3[1] - p0[1]) / Math.cos(20 * Math.PI / 180);
  const el = PART.deskink;
  const isTape = name.startsWith('tape');
  el.className = isTape ? 'tape' : 'note';
  el.style.width = w + 'px';
  el.style.height = h + 'px';
  el.style.transform = 'matrix(' + [(p1[0] - p0[0]) / w, (p1[1] - p0[1]) / w,
    (p3[0] - p0[0]) / h, (p3[1] - p0[1]) / h, p0[0], p0[1]].join(',') + ')';
  const lines = isTape ? [DESK_TAPES[Math.floor(Math.random() * DESK_TAPES.length)]]
    : DESK_NOTES[Math.floor(Math.random() * DESK_NOTES.length)];
  el.textContent = '';
  for (const line of lines) el.appendChild(chordLine(line));
  let size = isTape ? h * 0.72 : Math.min(h / (Math.max(lines.length, 2) * 1.18), w / 5);
  el.style.fontSize = size + 'px';
  for (let i = 0; i < 20 && (el.scrollWidth > w + 1 || el.scrollHeight > h + 1); i++) {
    size *= 0.92;
    el.style.fontSize = size + 'px';
  }
}

function deskAway(away) {
  PART.desk.classList.toggle('away', !!away);
  PART.deskink.classList.toggle('away', !!away);
}

// ---- presets: the box, its menu, the save dialog and the notes ----------------------

const PRESET = { name: '', path: '', edited: false, user: false };
const presetBox = document.getElementById('preset');
const presetName = document.getElementById('pname');
const presetMenu = { items: [], selected: -1 };
const dialog = {
  el: document.getElementById('pdlg'),
  title: document.getElementById('pdtitle'),
  field: document.getElementById('pdname'),
  msg: document.getElementById('pdmsg'),
  ok: document.getElementById('pdok'),
  mode: '',
  busy: false
};
const NOTE_MS = 4000;
let pdReplace = false;
let noteTimer = null;
let presetStandalone = false;

function characters(text) {
  return Array.from(String(text)).length;
}

// Names come from file names: they are only ever written as text, never as markup.
function setPreset(p) {
  if (!p || typeof p !== 'object') return;
  Object.assign(PRESET, p);
  const shown = PRESET.name ? String(PRESET.name) : 'No Preset';
  const name = document.createElement('b');
  name.textContent = shown;
  if (characters(shown) > 26) name.className = 'longer';
  else if (characters(shown) > 18) name.className = 'long';
  presetName.textContent = '';
  presetName.appendChild(name);
  if (PRESET.edited) {
    const mark = document.createElement('i');
    mark.textContent = 'EDITED';
    presetName.appendChild(mark);
  }
  presetName.title = !PRESET.name ? 'Presets' : shown + (PRESET.edited ? ' (changed since it was loaded)' : '');
  if (typeof p.message === 'string' && p.message && p.message !== 'name' && p.message !== 'exists')
    showNote(p.message);
}

// The MIDI-learn banner carries the notes; a learn under way keeps it up.
function midiLearning() {
  return typeof MIDI === 'object' && MIDI !== null && !!MIDI.learning;
}

function showNote(text) {
  const bar = document.getElementById('learnmsg');
  document.getElementById('learntext').textContent = text;
  bar.classList.add('note');
  bar.hidden = false;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => {
    noteTimer = null;
    bar.classList.remove('note');
    if (!midiLearning()) bar.hidden = true;
  }, NOTE_MS);
}

function presetCall(...args) {
  return nat.preset(...args).then(setPreset);
}

// -- the menu --

function menuElement() {
  return document.getElementById('ctx');
}

function menuLine(className, text) {
  const line = document.createElement('div');
  line.className = className;
  line.textContent = text;
  menuElement().appendChild(line);
  return line;
}

function menuItem(text, action, ticked) {
  const item = document.createElement('div');
  item.className = 'item';
  const tick = document.createElement('span');
  tick.className = 'tick';
  tick.textContent = ticked ? '\u2713' : '';
  const label = document.createElement('span');
  label.textContent = text;
  item.append(tick, label);
  const index = presetMenu.items.length;
  presetMenu.items.push({ el: item, action });
  item.addEventListener('pointerenter', () => selectMenuItem(index));
  item.addEventListener('click', e => {
    e.stopPropagation();
    runMenuItem(index);
  });
  menuElement().appendChild(item);
  return index;
}

function selectMenuItem(index) {
  presetMenu.items.forEach((item, i) => item.el.classList.toggle('sel', i === index));
  presetMenu.selected = index;
  if (index >= 0) presetMenu.items[index].el.scrollIntoView({ block: 'nearest' });
}

function openPresetMenu(answer) {
  setPreset(answer);
  const menu = menuElement();
  const list = answer && Array.isArray(answer.list) ? answer.list : [];
  menu.textContent = '';
  presetMenu.items = [];
  let group = null;
  let current = -1;
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const heading = String(entry.group || '');
    if (group === null || heading !== group) menuLine('head', heading || 'Presets');
    group = heading;
    const here = entry.path === PRESET.path;
    const index = menuItem(String(entry.name), 'load:' + entry.path, here);
    if (here) current = index;
  }
  if (group === null) menuLine('info', 'No presets yet. Dial in a sound, then Save As.');
  menuLine('sep', '');
  if (PRESET.user && PRESET.edited) menuItem('Save', 'save');
  menuItem('Save As\u2026', 'saveas');
  if (PRESET.user && PRESET.name) {
    menuItem('Rename\u2026', 'rename');
    menuItem('Delete\u2026', 'delete');
  }
  menuLine('sep', '');
  menuItem('Start From Scratch', 'scratch');
  menuItem('Show Presets Folder', 'folder');

  closeSettings();
  menu.classList.add('presets');
  menu.hidden = false;
  menu.style.top = '10px';
  const left = presetBox.offsetLeft + 58;
  menu.style.left = Math.max(8, Math.min(left, W - menu.offsetWidth - 8)) + 'px';
  selectMenuItem(current);
}

// The menu element is shared with the MIDI-learn menu; this one is marked `presets`.
function presetMenuOpen() {
  const menu = menuElement();
  return !menu.hidden && menu.classList.contains('presets');
}

function closePresetMenu() {
  if (!presetMenuOpen()) return;
  const menu = menuElement();
  menu.hidden = true;
  menu.classList.remove('presets');
}

function runMenuItem(index) {
  const item = presetMenu.items[index];
  closePresetMenu();
  if (!item) return;
  const action = item.action;
  if (action.startsWith('load:')) presetCall('load', action.slice(5));
  else if (action === 'saveas' || action === 'rename' || action === 'delete') openPresetDialog(action);
  else presetCall(action);
}

// -- the dialog --

const DIALOG_MODES = {
  saveas: { title: 'Save Preset', ok: 'Save', cls: 'primary' },
  rename: { title: 'Rename Preset', ok: 'Rename', cls: 'primary' },
  delete: { title: 'Delete Preset', ok: 'Move to Trash', cls: 'danger' }
};

function dialogOpen() {
  return !dialog.el.hidden;
}

function setDialogMessage(text) {
  dialog.msg.textContent = text;
}

function openPresetDialog(mode) {
  const look = DIALOG_MODES[mode];
  if (!look) return;
  closePresetMenu();
  closeSettings();
  dialog.mode = mode;
  dialog.busy = false;
  pdReplace = false;
  setDialogMessage('');
  dialog.title.textContent = look.title;
  dialog.ok.textContent = look.ok;
  dialog.ok.className = look.cls;
  const named = mode !== 'delete';
  dialog.field.hidden = !named;
  dialog.field.value = mode === 'rename' || (mode === 'saveas' && PRESET.user) ? String(PRESET.name || '') : '';
  if (!named) setDialogMessage('Move \u201c' + PRESET.name + '\u201d to the Trash?');
  dialog.el.hidden = false;
  document.getElementById('scrim').hidden = false;
  if (named) {
    dialog.field.focus();
    dialog.field.select();
  } else {
    dialog.ok.focus();
  }
}

function closePresetDialog() {
  if (!dialogOpen()) return;
  dialog.el.hidden = true;
  document.getElementById('scrim').hidden = true;
  dialog.mode = '';
}

function okPresetDialog() {
  if (dialog.busy) return;
  const mode = dialog.mode;
  const name = dialog.field.value.trim();
  if (mode !== 'delete' && !name) {
    setDialogMessage('Give the preset a name.');
    return;
  }
  const call = mode === 'saveas' ? nat.preset('saveas', name, pdReplace)
    : mode === 'rename' ? nat.preset('rename', name) : nat.preset('delete');
  dialog.busy = true;
  call.then(answer => {
    dialog.busy = false;
    if (dialog.mode !== mode) return;
    const message = answer && typeof answer.message === 'string' ? answer.message : '';
    if (message === 'exists') {
      pdReplace = true;
      setDialogMessage('There\u2019s already a preset called \u201c' + name + '\u201d. Replace it?');
      dialog.ok.textContent = 'Replace';
    } else if (message) {
      setDialogMessage(message);
    } else {
      closePresetDialog();
      setPreset(answer);
    }
  });
}

dialog.field.addEventListener('input', () => {
  if (!pdReplace) return;
  pdReplace = false;
  setDialogMessage('');
  dialog.ok.textContent = DIALOG_MODES[dialog.mode] ? DIALOG_MODES[dialog.mode].ok : 'Save';
});
dialog.ok.addEventListener('click', okPresetDialog);
document.getElementById('pdcancel').addEventListener('click', closePresetDialog);
document.getElementById('scrim').addEventListener('pointerdown', closePresetDialog);
for (const type of ['pointerdown', 'click']) dialog.el.addEventListener(type, e => e.stopPropagation());

// -- the box --

for (const type of ['pointerdown', 'click']) presetBox.addEventListener(type, e => e.stopPropagation());
for (const [id, action] of [['pprev', 'prev'], ['pnext', 'next']]) {
  document.getElementById(id).addEventListener('click', () => {
    closePresetMenu();
    presetCall(action);
  });
}
presetName.addEventListener('click', () => {
  if (presetMenuOpen()) closePresetMenu();
  else nat.preset('list').then(answer => openPresetMenu(answer || {}));
});
menuElement().addEventListener('pointerdown', e => e.stopPropagation());
document.addEventListener('pointerdown', closePresetMenu);

// The dialog and the open menu take their keys before the page's other listeners.
document.addEventListener('keydown', e => {
  let handled = true;
  if (dialogOpen()) {
    if (e.key === 'Escape') closePresetDialog();
    else if (e.key === 'Enter') okPresetDialog();
    else handled = false;
  } else if (presetMenuOpen()) {
    const count = presetMenu.items.length;
    if (e.key === 'ArrowDown') selectMenuItem(presetMenu.selected < 0 ? 0 : (presetMenu.selected + 1) % count);
    else if (e.key === 'ArrowUp') selectMenuItem(presetMenu.selected < 0 ? count - 1 : (presetMenu.selected + count - 1) % count);
    else if (e.key === 'Enter') runMenuItem(presetMenu.selected);
    else if (e.key === 'Escape') closePresetMenu();
    else handled = false;
  } else if (presetStandalone && e.key === 's' && (e.ctrlKey || e.metaKey)) {
    if (PRESET.user && PRESET.name) presetCall('save');
    else openPresetDialog('saveas');
  } else {
    handled = false;
  }
  if (handled) {
    e.preventDefault();
    e.stopImmediatePropagation();
  }
}, true);

// ---- showing the face whole ----------------------------------------------------------

// The pictures the style sheet draws with, besides the page's own img elements.
const STYLE_PICTURES = ['knobs.webp', 'tape_mask.png', 'd_tape_mask.png'];
let captionsPainted = Promise.resolve();

// Resolves once the picture is ready to draw: true, or false when it cannot be had.
function decoded(img) {
  if (typeof img.decode !== 'function') return Promise.resolve(true);
  return img.decode().then(() => true, () => false);
}

// The frame stays hidden (the view shows the page's background) until every picture
// the face is drawn with is ready, then shows whole: never a bare plate with its knobs,
// levers and names still to come. A picture that fails to load does not hold it back.
function revealFace() {
  const waits = [captionsPainted];
  for (const img of frameEl.querySelectorAll('img')) if (img.getAttribute('src')) waits.push(decoded(img));
  for (const file of STYLE_PICTURES) {
    const img = new Image();
    img.src = file;
    waits.push(decoded(img));
  }
  return Promise.all(waits).then(() => frameEl.classList.remove('waiting'));
}

// ---- start-up ------------------------------------------------------------------------

function tick(values) {
  if (!values || typeof values !== 'object') return;
  const ids = Object.keys(values);
  const moved = [];
  for (const id of ids) {
    const v = Number(values[id]);
    if (P[id] && !held.has(id) && Number.isFinite(v)) {
      P[id].n = clamp01(v);
      moved.push(id);
    }
  }
  redrawFor(moved);
  for (const id of ids) nat.log('host moved ' + id + ' to ' + Number(values[id]).toFixed(3));
  if (window.__ftWatch && typeof shown === 'function') nat.log('FT STATE ' + JSON.stringify(shown()));
}

function start(state) {
  state = state || {};
  for (const record of Array.isArray(state.params) ? state.params : [])
    if (record && typeof record.id === 'string') P[record.id] = record;
  loadNames(typeof state.names === 'string' ? state.names : '');
  nat.mods().then(loadMods);
  UI = { open: false };
  try {
    const saved = JSON.parse(state.ui || '{}');
    if (saved && typeof saved === 'object' && !Array.isArray(saved)) UI = Object.assign({ open: false }, saved);
  } catch (_) {
    UI = { open: false };
  }
  document.getElementById('build').textContent = typeof state.build === 'string' ? state.build : '';
  setHeight();
  showFrame(UI.open ? G.drawer.frames - 1 : 0);
  pickDesk();
  redraw();
  if (typeof setMidi === 'function') setMidi(state.midi);
  if (typeof setSlot === 'function') setSlot(state.slot);
  presetStandalone = !!(state.slot && state.slot.standalone);
  if (typeof setPreset === 'function') {
    if (state.preset && typeof state.preset === 'object') setPreset(state.preset);
    else nat.preset('state').then(setPreset);
  }
  nat.log('panel drawn: ' + Object.keys(P).length + ' controls, drawer ' + (UI.open ? 'out' : 'in') +
    (state.slot && state.slot.standalone ? ', standalone' : ''));
  if (state.diag === true && typeof showDiag === 'function') showDiag(true);
  const test = typeof state.selftest === 'string' ? state.selftest : '';
  if (test === 'full') { if (typeof fullTest === 'function') fullTest(); }
  else if (test === 'gut') { if (typeof gutTest === 'function') gutTest(); else window.__gutTest = true; }
  else if (test !== '' && typeof selftest === 'function') selftest(test);
}

function fontReady() {
  if (!document.fonts || typeof document.fonts.load !== 'function') return Promise.resolve();
  return document.fonts.load('40px Marker').then(() => {}, () => {});
}

function listen() {
  const backend = window.__JUCE__.backend;
  const when = (event, fn) => backend.addEventListener(event, fn);
  when('tick', tick);
  when('diag', p => { if (typeof diag === 'function') diag(p); });
  when('midi', p => { if (typeof setMidi === 'function') setMidi(p); });
  when('slot', p => { if (typeof setSlot === 'function') setSlot(p); });
  when('plugins', p => {
    const amp = document.getElementById('pf');
    if (amp && !amp.hidden && typeof drawFinder === 'function') drawFinder(p);
    if (typeof setSlot === 'function' && typeof SLOT === 'object' && SLOT && p)
      setSlot(Object.assign({}, SLOT, { name: p.slot, bypass: p.bypass }));
  });
  when('mods', loadMods);
  when('meter', meter);
  when('preset', p => { if (typeof setPreset === 'function') setPreset(p); });
  when('action', p => { if (p === 'drawer') slide(!UI.open); });
}

G = window.GEO;
build();
if (typeof buildMidi === 'function') buildMidi();
fit();
nat.log('geometry loaded: ' + Object.keys(G.crops).length + ' pictures, ' + G.drawer.frames + ' drawer frames');

if (INSIDE) {
  listen();
  nat.getState()
    .then(state => nat.getNames().then(names => {
      const s = state && typeof state === 'object' ? state : {};
      s.names = typeof names === 'string' ? names : '';
      return s;
    }))
    .then(state => fontReady().then(() => start(state)))
    .then(revealFace, revealFace);
} else if (window.__MOCK__) {
  fontReady().then(() => {
    const mock = window.__MOCK__;
    start(Object.assign({}, mock, { names: typeof mock.names === 'string' ? mock.names : '' }));
  }).then(revealFace, revealFace);
  window.__tick = tick;
  window.__meter = meter;
  window.__slide = slide;
  window.__showFrame = showFrame;
} else {
  revealFace();
}
