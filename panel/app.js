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
  closeCtx();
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

// ---- the context menu and the message bar ------------------------------------------

// One menu element serves the MIDI-learn menu and the preset menu; its class names the
// one open (`midi` or `presets`). Items are built as text only: preset names come from
// file names.
const ctx = document.getElementById('ctx');
const ctxMenu = { items: [], selected: -1 };

function ctxOpen(kind) {
  return !ctx.hidden && (!kind || ctx.classList.contains(kind));
}

/** Empties the menu for a new one of that kind. */
function ctxBegin(kind) {
  ctx.textContent = '';
  ctx.className = kind;
  ctxMenu.items = [];
  ctxMenu.selected = -1;
}

function ctxLine(className, text) {
  const line = document.createElement('div');
  line.className = className;
  line.textContent = text;
  ctx.appendChild(line);
}

/** Adds an item that runs `run` when chosen; returns its index. */
function ctxItem(text, run, ticked) {
  const item = document.createElement('div');
  item.className = 'item';
  const tick = document.createElement('span');
  tick.className = 'tick';
  tick.textContent = ticked ? '\u2713' : '';
  const label = document.createElement('span');
  label.textContent = text;
  item.append(tick, label);
  const index = ctxMenu.items.length;
  ctxMenu.items.push({ el: item, run });
  item.addEventListener('pointerenter', () => ctxSelect(index));
  item.addEventListener('click', e => {
    e.stopPropagation();
    ctxRun(index);
  });
  ctx.appendChild(item);
  return index;
}

function ctxSelect(index) {
  ctxMenu.items.forEach((item, i) => item.el.classList.toggle('sel', i === index));
  ctxMenu.selected = index;
  if (index >= 0) ctxMenu.items[index].el.scrollIntoView({ block: 'nearest' });
}

function ctxRun(index) {
  const item = ctxMenu.items[index];
  closeCtx();
  if (item) item.run();
}

/** Shows the menu built since ctxBegin; the settings box gives way. */
function showCtx() {
  closeSettings();
  ctx.hidden = false;
}

function closeCtx() {
  if (ctx.hidden) return;
  ctx.hidden = true;
  ctx.className = '';
}

ctx.addEventListener('pointerdown', e => e.stopPropagation());
document.addEventListener('pointerdown', closeCtx);

// The bar at the top: the learn banner while a MIDI learn is under way, and for 4 s after
// the last one a preset operation's note (without the banner's Cancel). A learn armed
// later takes the bar back at once; when a note ends during a learn the banner returns.
const learnBar = document.getElementById('learnmsg');
const NOTE_MS = 4000;
const barNote = { text: '', timer: null };

function showNote(text) {
  barNote.text = String(text);
  clearTimeout(barNote.timer);
  barNote.timer = setTimeout(() => {
    barNote.text = '';
    barNote.timer = null;
    drawBar();
  }, NOTE_MS);
  drawBar();
}

function dropNote() {
  clearTimeout(barNote.timer);
  barNote.text = '';
  barNote.timer = null;
}

function drawBar() {
  const learning = MIDI.learning;
  let text = barNote.text;
  if (!text && learning) {
    const t = MIDI_TARGETS[learning];
    text = 'Press a button or move a control on your MIDI controller for ' + (t ? t.banner : learning) + '.';
  }
  learnBar.classList.toggle('note', !!barNote.text);
  document.getElementById('learntext').textContent = text;
  learnBar.hidden = !text;
}

// The page's keys before its other listeners: the preset dialog's, then the open menu's
// (all keys are the menu's, but shortcuts with Ctrl or Cmd go on), then the standalone
// program's save shortcut; Escape with nothing open cancels a learn under way.
document.addEventListener('keydown', e => {
  if (dialogOpen()) {
    if (e.key === 'Escape') closePresetDialog();
    else if (e.key === 'Enter') okPresetDialog();
    else return;
  } else if (ctxOpen()) {
    if (e.ctrlKey || e.metaKey) return;
    const count = ctxMenu.items.length;
    const at = ctxMenu.selected;
    if (e.key === 'ArrowDown') ctxSelect(at < 0 ? 0 : (at + 1) % count);
    else if (e.key === 'ArrowUp') ctxSelect(at < 0 ? count - 1 : (at + count - 1) % count);
    else if (e.key === 'Enter') ctxRun(at);
    else if (e.key === 'Escape') closeCtx();
  } else if (presetStandalone && e.key === 's' && (e.ctrlKey || e.metaKey)) {
    savePresetShortcut();
  } else {
    if (e.key === 'Escape' && MIDI.learning && !sheetOpen()) {
      e.preventDefault();
      cancelLearn();
    }
    return;
  }
  e.preventDefault();
  e.stopImmediatePropagation();
}, true);

// ---- MIDI learn: the right-click menu, the badges and the learn banner --------------

// Each learnable control: its hit area on the face (or its button in the preset box),
// the name the banner asks for, the menu's heading and the tape whose circuit it belongs to.
const MIDI_TARGETS = {
  ts_on: { hit: 's_ts', banner: 'the left footswitch', heading: 'Left Footswitch', tape: 'left' },
  kat_on: { hit: 's_kk', banner: 'the middle footswitch', heading: 'Middle Footswitch', tape: 'mid' },
  s1_on: { hit: 's_bb', banner: 'the right footswitch', heading: 'Right Footswitch', tape: 'right' },
  logo_on: { hit: 'd_switch', banner: "the drawer's footswitch", heading: 'Drawer Footswitch', tape: 'drawer' },
  kat_boost: { hit: 't_boost', banner: 'Boost', heading: 'Boost' },
  ts_pre: { hit: 't_ts', banner: 'TS-Pre / TS-Post', heading: 'TS-Pre / TS-Post' },
  kb_pre: { hit: 't_kb', banner: 'KB-Pre / KB-Post', heading: 'KB-Pre / KB-Post' },
  s1_phat: { hit: 't_phat', banner: 'Fat', heading: 'Fat' },
  ts_ver: { hit: 'tape_left', banner: 'the left tape (next circuit)', heading: 'Left Tape', tape: 'left' },
  s1_model: { hit: 'tape_right', banner: 'the right tape (next circuit)', heading: 'Right Tape', tape: 'right' },
  drawer: { hit: 'logo', banner: 'the logo (open or shut the drawer)', heading: 'Logo (Drawer)' },
  preset_prev: { button: 'pprev', banner: 'the previous preset', heading: 'Previous Preset', tip: 'Previous preset' },
  preset_next: { button: 'pnext', banner: 'the next preset', heading: 'Next Preset', tip: 'Next preset' }
};
// Stepping targets: a press steps them, so they have no button mode.
const MIDI_STEPS = new Set(['ts_ver', 's1_model', 'drawer', 'preset_prev', 'preset_next']);

let MIDI = { learning: '', bindings: [] };
const midiBadges = {};

function firstBinding(target) {
  return MIDI.bindings.find(b => b && b.target === target) || null;
}

function buildMidi() {
  for (const [target, t] of Object.entries(MIDI_TARGETS)) {
    const el = t.hit ? HIT[t.hit] : document.getElementById(t.button);
    if (!el) continue;
    el.addEventListener('contextmenu', e => {
      e.preventDefault();
      openCtx(target, e);
    });
    if (t.hit) {
      const badge = document.createElement('div');
      badge.className = 'mbadge';
      badge.hidden = true;
      el.appendChild(badge);
      midiBadges[target] = badge;
    }
  }
  document.getElementById('learncancel').addEventListener('click', cancelLearn);
  drawMidi();
}

function setMidi(state) {
  if (!state || typeof state !== 'object' || !Array.isArray(state.bindings)) return;
  const learning = typeof state.learning === 'string' ? state.learning : '';
  if (learning && learning !== MIDI.learning) dropNote(); // a new learn asks at once
  MIDI = { learning, bindings: state.bindings };
  drawMidi();
}

function drawMidi() {
  for (const [target, t] of Object.entries(MIDI_TARGETS)) {
    const el = t.hit ? HIT[t.hit] : document.getElementById(t.button);
    if (!el) continue;
    el.classList.toggle('learning', MIDI.learning === target);
    const bound = firstBinding(target);
    const label = bound ? String(bound.label) : '';
    if (t.hit) {
      midiBadges[target].textContent = label.replace(/ ch \d+$/, '');
      midiBadges[target].hidden = !bound;
    } else {
      el.title = t.tip + (bound ? ' (' + label + ')' : '');
    }
  }
  drawBar();
}

function midiCall(...args) {
  return nat.midi(...args).then(setMidi);
}

function cancelLearn() {
  midiCall('cancel');
}

/** The menu of a target, or with "name:mid" the name menu of the middle tape's circuit,
    at the pointer of the event that opened it. */
function openCtx(target, e) {
  const nameOnly = target === 'name:mid';
  const t = nameOnly ? { tape: 'mid' } : MIDI_TARGETS[target];
  if (!t) return;
  ctxBegin('midi');

  ctxLine('head', nameOnly ? fullName(circuitOn('mid')) : t.heading);
  const bound = nameOnly ? null : firstBinding(target);
  if (bound) ctxLine('info', 'Linked to ' + bound.label);
  if (!nameOnly) ctxItem((bound ? 'Learn Again' : 'MIDI Learn') + '\u2026', () => midiCall('learn', target));
  if (bound && !MIDI_STEPS.has(target)) {
    ctxLine('sep', '');
    ctxLine('sub', 'Controller button');
    ctxItem('Momentary (each press switches)', () => midiCall('mode', target, 0), bound.mode !== 1);
    ctxItem('Latching (follows the button)', () => midiCall('mode', target, 1), bound.mode === 1);
  }
  if (bound) {
    ctxLine('sep', '');
    ctxItem('Remove MIDI Link', () => midiCall('forget', target));
  }
  if (t.tape) {
    if (!nameOnly) ctxLine('sep', '');
    const tape = t.tape;
    ctxItem('Name and Light Colour\u2026', () => openNames(circuitOn(tape)));
  }

  showCtx();
  placeCtx(e);
}

// At the pointer, in page pixels: at least 8 px inside the stage's sides and top, and
// opening upwards where it would come within 8 px of the bottom.
function placeCtx(e) {
  const stage = document.getElementById('stage').getBoundingClientRect();
  const x = e ? (e.clientX - stage.left) / scale : W / 2;
  const y = e ? (e.clientY - stage.top) / scale : H / 2;
  const w = ctx.offsetWidth;
  const h = ctx.offsetHeight;
  let top = y + h > H - 8 ? y - h : y;
  ctx.style.left = Math.max(8, Math.min(x, W - 8 - w)) + 'px';
  ctx.style.top = Math.max(8, top) + 'px';
}

// ---- presets: the box, its menu, the save dialog and the notes ----------------------

const PRESET = { name: '', path: '', edited: false, user: false };
const presetBox = document.getElementById('preset');
const presetName = document.getElementById('pname');
const dialog = {
  el: document.getElementById('pdlg'),
  title: document.getElementById('pdtitle'),
  field: document.getElementById('pdname'),
  msg: document.getElementById('pdmsg'),
  ok: document.getElementById('pdok'),
  mode: '',
  busy: false
};
let pdReplace = false;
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

function presetCall(...args) {
  return nat.preset(...args).then(setPreset);
}

// -- the menu --

function openPresetMenu(answer) {
  setPreset(answer);
  const list = answer && Array.isArray(answer.list) ? answer.list : [];
  ctxBegin('presets');
  let group = null;
  let current = -1;
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const heading = String(entry.group || '');
    if (group === null || heading !== group) ctxLine('head', heading || 'Presets');
    group = heading;
    const path = entry.path;
    const here = path === PRESET.path;
    const index = ctxItem(String(entry.name), () => presetCall('load', path), here);
    if (here) current = index;
  }
  if (group === null) ctxLine('info', 'No presets yet. Dial in a sound, then Save As.');
  ctxLine('sep', '');
  if (PRESET.user && PRESET.edited) ctxItem('Save', () => presetCall('save'));
  ctxItem('Save As\u2026', () => openPresetDialog('saveas'));
  if (PRESET.user && PRESET.name) {
    ctxItem('Rename\u2026', () => openPresetDialog('rename'));
    ctxItem('Delete\u2026', () => openPresetDialog('delete'));
  }
  ctxLine('sep', '');
  ctxItem('Start From Scratch', () => presetCall('scratch'));
  ctxItem('Show Presets Folder', () => presetCall('folder'));

  showCtx();
  ctx.style.top = '10px';
  const left = presetBox.offsetLeft + 58;
  ctx.style.left = Math.max(8, Math.min(left, W - ctx.offsetWidth - 8)) + 'px';
  ctxSelect(current);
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
  closeCtx();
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

// Ctrl+S in the standalone program (the page's keys are with the menu's, above).
function savePresetShortcut() {
  if (PRESET.user && PRESET.name) presetCall('save');
  else openPresetDialog('saveas');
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

// -- the box (the arrows' right-click is MIDI learn's, hooked by buildMidi) --

for (const type of ['pointerdown', 'click']) presetBox.addEventListener(type, e => e.stopPropagation());
for (const [id, action] of [['pprev', 'prev'], ['pnext', 'next']]) {
  document.getElementById(id).addEventListener('click', () => {
    closeCtx();
    presetCall(action);
  });
}
presetName.addEventListener('click', () => {
  if (ctxOpen('presets')) closeCtx();
  else nat.preset('list').then(answer => openPresetMenu(answer || {}));
});

// ---- diagnostics overlay --------------------------------------------------------------

const diagBox = document.getElementById('diag');
const diagCheck = document.getElementById('sd');
// Rows in the payload's order; the names the overlay gives them are the player's.
const DIAG_KEYS = [() => 'fuzz', () => circuitOn('right'), () => 'kat', () => circuitOn('left')];

function showDiag(on) {
  on = !!on;
  diagCheck.checked = on;
  diagBox.hidden = !on;
  nat.setDiag(on);
  if (on) diagBox.innerHTML = '<div class="dim">Waiting for audio\u2026</div>';
}

// The rows in signal order (bit 0 of order: kb_pre, bit 1: ts_pre); the drawer only
// while it is switched in.
function diagOrder(order, stages) {
  const rows = [0];
  if (order & 1) rows.push(2);
  rows.push(...(order & 2 ? [3, 1] : [1, 3]));
  if (!(order & 1)) rows.push(2);
  return rows.filter(row => row !== 0 || (stages[0] && stages[0].live));
}

function diagNumber(v) {
  const x = Number(v);
  return Number.isFinite(x) ? x : 0;
}

function diagBar(db) {
  const w = Math.min(1, Math.max(0, (db + 60) / 60));
  const cls = db > -1 ? ' red' : db > -6 ? ' amber' : '';
  return '<span class="bar"><i class="' + cls.trim() + '" style="width:' + (w * 100).toFixed(1) + '%"></i></span>';
}

function diagLevel(db) {
  if (db <= -119) return '  \u2014  ';
  return (db >= 0 ? '+' : '') + db.toFixed(1) + ' dB';
}

function diag(p) {
  if (diagBox.hidden || !p || typeof p !== 'object') return;
  const stages = Array.isArray(p.stages) ? p.stages : [];
  const cell = (text, cls) => '<span' + (cls ? ' class="' + cls + '"' : '') + '>' + esc(text) + '</span>';
  let html = '<div class="row head">' + ['STAGE (in signal order)', 'STATE', 'IN', 'OUT', 'CPU', 'RESTARTS']
    .map(t => cell(t)).join('') + '</div>';
  for (const row of diagOrder(diagNumber(p.order), stages)) {
    const s = stages[row];
    if (!s || typeof s !== 'object') continue;
    const live = !!s.live;
    const inDb = diagNumber(s.in), outDb = diagNumber(s.out), resets = diagNumber(s.resets);
    const state = !live ? 'off' : s.resting ? 'rest' : 'on';
    html += '<div class="row' + (live ? '' : ' dim') + '">' + cell(fullName(DIAG_KEYS[row]())) + cell(state) +
      diagBar(inDb) + diagBar(outDb) + cell(diagNumber(s.cpu).toFixed(1) + '%') +
      cell(String(resets), resets !== 0 ? 'bad' : '') + '</div>';
    html += '<div class="row levels dim">' + cell('') + cell('') + cell(diagLevel(inDb)) + cell(diagLevel(outDb)) +
      cell('') + cell('') + '</div>';
  }
  const rate = diagNumber(p.rate), latency = diagNumber(p.latency), late = diagNumber(p.late);
  html += '<div class="sum">' + esc((rate / 1000).toFixed(1) + ' kHz \u00b7 blocks of ' + diagNumber(p.block) +
    ' (up to ' + diagNumber(p.maxBlock) + ') \u00b7 delay ' + latency + ' samples (' +
    (rate > 0 ? latency / rate * 1000 : 0).toFixed(2) + ' ms) \u00b7 plugin uses ' + diagNumber(p.cpu).toFixed(1) +
    '% of real time, worst block ' + diagNumber(p.worst).toFixed(0) + '% \u00b7 ') +
    (late ? cell(late + ' late blocks', 'bad') : '0 late blocks') + '</div>';
  diagBox.innerHTML = html;
}

diagCheck.addEventListener('change', () => showDiag(diagCheck.checked));

// D toggles the overlay, unless a key combination or a field has the key.
function typingInField() {
  const el = document.activeElement;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

document.addEventListener('keydown', e => {
  if ((e.key === 'd' || e.key === 'D') && !e.ctrlKey && !e.metaKey && !typingInField()) showDiag(diagBox.hidden);
});

// ---- Audio and MIDI sheet (the standalone program's devices) -------------------------

const amEl = document.getElementById('am');
const amScrim = document.getElementById('scrim');
let amPoll = 0;
let amList = 0;
let amLast = '';
let amMicWired = false;

function amById(id) {
  return document.getElementById(id);
}

function stopAudioTimers() {
  clearInterval(amPoll);
  clearInterval(amList);
  amPoll = 0;
  amList = 0;
}

function openAudio() {
  closeCtx();
  closeSettings();
  amScrim.hidden = false;
  amEl.hidden = false;
  amLast = '';
  nat.audio('state').then(state => drawAudio(state, true));
  nat.log('audio sheet opened');
  stopAudioTimers();
  amPoll = setInterval(() => nat.audio('meter').then(amMeter), 60);
  amList = setInterval(() => nat.audio('state').then(state => drawAudio(state, false)), 1500);
  amById('am_done').focus();
}

function closeAudio() {
  amScrim.hidden = true;
  amEl.hidden = true;
  stopAudioTimers();
}

/** Fills a select with [value, text] items, the current value's option selected. */
function amOpt(select, items, current) {
  select.textContent = '';
  for (const [value, text] of items) {
    const option = document.createElement('option');
    option.value = String(value);
    option.textContent = String(text);
    if (String(value) === String(current)) option.selected = true;
    select.appendChild(option);
  }
  select.disabled = items.length < 2;
}

function amRate(rate) {
  const k = Number(rate) / 1000;
  return (Number.isInteger(k) ? String(k) : k.toFixed(1)) + ' kHz';
}

function amChan(name, index) {
  const plain = 'Input ' + (index + 1);
  const own = String(name == null ? '' : name).trim();
  return own && own !== plain ? plain + ' (' + own + ')' : plain;
}

function amArray(value) {
  return Array.isArray(value) ? value : [];
}

function amWarnings(state) {
  const warnings = [];
  if (state.bluetooth === true)
    warnings.push('Bluetooth headphones add a long delay of their own. Wired headphones or your interface\u2019s outputs will feel much tighter.');
  if (state.feedback === true)
    warnings.push('The built-in microphone with the built-in speakers will howl. Use headphones, or plug your guitar into an audio interface.');
  if (state.input && state.output && state.input !== state.output)
    warnings.push('Input and output are on different devices. That works, but one interface for both keeps the timing steadiest.');
  if (typeof state.error === 'string' && state.error) warnings.push(state.error);
  return warnings;
}

function amDrawMidi(entries) {
  const box = amById('am_midi');
  box.textContent = '';
  if (entries.length === 0) {
    const none = document.createElement('div');
    none.className = 'none';
    none.textContent = 'No MIDI devices found. Plug one in and it shows up here.';
    box.appendChild(none);
    return;
  }
  for (const entry of entries) {
    const label = document.createElement('label');
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = !!(entry && entry.on);
    check.addEventListener('change', () => {
      nat.audio('midi', entry && entry.id, check.checked).then(state => drawAudio(state, true));
    });
    label.appendChild(check);
    label.appendChild(document.createTextNode(String(entry && entry.name != null ? entry.name : '')));
    box.appendChild(label);
  }
}

/** Draws the sheet from the native side's audio state; a state like the last one drawn
    is left alone unless forced, so that a menu the player has open stays open. */
function drawAudio(state, force) {
  if (!state || typeof state !== 'object') return;
  const text = JSON.stringify(state);
  if (!force && text === amLast) return;
  amLast = text;

  const types = amArray(state.types);
  const panel = state.panel === true;
  amById('am_typerow').hidden = types.length < 2 && !panel;
  amOpt(amById('am_type'), types.map(name => [name, name]), state.type);
  amById('am_panel').hidden = !panel;
  amById('am_typenote').hidden = !(types.length > 1 && !String(state.type || '').includes('JACK'));

  amOpt(amById('am_in'), [['', 'None']].concat(amArray(state.inputs).map(name => [name, name])), state.input);
  amOpt(amById('am_out'), amArray(state.outputs).map(name => [name, name]), state.output);

  const ins = amArray(state.inChannels);
  const guitar = ins.map((name, i) => ['s:' + i, amChan(name, i)]);
  for (let i = 0; i + 1 < ins.length; i += 2)
    guitar.push(['p:' + i, 'Inputs ' + (i + 1) + ' and ' + (i + 2) + ', mixed (a stereo source)']);
  if (ins.length === 0) guitar.push(['none', 'No inputs on this device']);
  if (state.guitar === 'other') guitar.unshift(['other', 'Custom (see More audio options)']);
  amOpt(amById('am_guitar'), guitar, state.guitar);

  const outs = amArray(state.outChannels).length;
  const pairs = [];
  for (let i = 0; i < outs; i += 2)
    pairs.push([i, i + 1 < outs ? 'Outputs ' + (i + 1) + ' and ' + (i + 2) : 'Output ' + (i + 1)]);
  amOpt(amById('am_outs'), pairs, state.outPair);

  const rate = Number(state.rate);
  amOpt(amById('am_rate'), amArray(state.rates).map(r => [r, amRate(r)]), state.rate);
  amOpt(amById('am_buf'), amArray(state.buffers).map(b =>
    [b, b + ' samples (' + (b / (rate > 0 ? rate : 1) * 1000).toFixed(1) + ' ms)']), state.buffer);

  amById('am_delay').textContent = state.open === true
    ? 'Delay you\u2019ll feel: about ' + Math.max(1, Math.round(Number(state.delayMs) || 0)) +
      ' ms from string to ear, with the amp included. A smaller buffer is snappier; a bigger one if you hear clicks.'
    : 'The audio device could not be opened.';

  const warnings = amWarnings(state);
  amById('am_warn').textContent = warnings.join(' ');
  amById('am_warn').hidden = warnings.length === 0;
  amById('am_mic').hidden = state.inputsBlocked !== true;

  if (!amMicWired) {
    amMicWired = true;
    amById('am_ask').addEventListener('click', () => nat.audio('mic', 'ask').then(s => drawAudio(s, true)));
    amById('am_micset').addEventListener('click', () => nat.audio('mic', 'settings'));
  }

  amDrawMidi(amArray(state.midi));
}

/** The guitar input's meter, -60 dB to 0 dB, from the largest magnitude since the last ask. */
function amMeter(peak) {
  if (typeof peak !== 'number') return;
  const level = peak > 0 ? 20 * Math.log10(peak) : -120;
  const bar = amById('am_meter');
  bar.style.width = clamp01((level + 60) / 60) * 100 + '%';
  bar.className = level > -1 ? 'clip' : level > -6 ? 'hot' : '';
}

/** Wires a select to its action: the chosen value (a number where numeric) goes out. */
function amSet(id, key, numeric) {
  const select = amById(id);
  select.addEventListener('change', () => {
    nat.audio(key, numeric ? Number(select.value) : select.value).then(state => drawAudio(state, true));
  });
}

amSet('am_type', 'type', false);
amSet('am_in', 'input', false);
amSet('am_out', 'output', false);
amSet('am_guitar', 'guitar', false);
amSet('am_outs', 'outputs', true);
amSet('am_rate', 'rate', true);
amSet('am_buf', 'buffer', true);
amById('am_panel').addEventListener('click', () => nat.audio('panel').then(state => drawAudio(state, true)));
amById('am_test').addEventListener('click', () => nat.audio('beep'));
amById('am_more').addEventListener('click', () => nat.audio('more'));
amById('am_done').addEventListener('click', closeAudio);
amById('audio').addEventListener('click', () => {
  closeSettings();
  openAudio();
});

amScrim.addEventListener('pointerdown', e => {
  if (amEl.hidden) return;
  e.stopPropagation();
  closeAudio();
});
amEl.addEventListener('pointerdown', e => e.stopPropagation());
document.addEventListener('keydown', e => {
  if (amEl.hidden) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    closeAudio();
  } else if (e.key === 'Enter') {
    const focused = document.activeElement;
    if (focused && (focused.tagName === 'SELECT' || focused.tagName === 'BUTTON')) return;
    closeAudio();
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

// ---- self-tests ----------------------------------------------------------------------

// QB_GUI_SELFTEST makes the page work its own controls the way a player's clicks and
// wheel turns would, and log what it did and what it shows.

function wait(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

window.addEventListener('error', e => {
  nat.log('panel error: ' + e.message + ' at ' + e.lineno);
});
window.addEventListener('unhandledrejection', e => {
  const r = e.reason;
  nat.log('panel error: ' + (r && r.stack ? r.stack : r && r.message ? r.message : String(r)));
});

function centreOf(el) {
  const r = el.getBoundingClientRect();
  return { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
}

function pointer(el, type, pointerId) {
  const init = Object.assign({ bubbles: true, cancelable: true, button: 0, buttons: type === 'pointerdown' ? 1 : 0,
    pointerId: pointerId || 1, isPrimary: true }, centreOf(el));
  const Kind = typeof PointerEvent === 'function' ? PointerEvent : MouseEvent;
  el.dispatchEvent(new Kind(type, init));
}

/** A press of the main button on the element; false when there is no element. */
function pressOn(el, pointerId) {
  if (!el) return false;
  pointer(el, 'pointerdown', pointerId);
  return true;
}

function releaseOn(el, pointerId) {
  if (el) pointer(el, 'pointerup', pointerId);
}

/** One wheel step up. */
function wheelUp(el) {
  if (el) el.dispatchEvent(new WheelEvent('wheel', Object.assign({ deltaY: -100, bubbles: true, cancelable: true }, centreOf(el))));
}

function selftest() {
  setTimeout(() => {
    cycle('s1_model');
    flip('s1_on');
    nat.log('selftest: step 1 now ' + idx('s1_model') + ', on ' + on('s1_on'));
  }, 1500);
  setTimeout(() => {
    flip('logo_on');
    slide(true);
    nat.log('selftest: logo ' + on('logo_on') + ', drawer sliding out');
  }, 2500);
}

function sent(id) {
  nat.log('FT SENT ' + id + ' ' + n(id).toFixed(4));
}

function pixels(value) {
  return String(value || '').split(/\s+/).map(parseFloat).map(v => (Number.isFinite(v) ? v : 0));
}

function scaleX(el) {
  const m = /scaleX\(([^)]+)\)/.exec(el.style.transform || '');
  return m ? Number(m[1]) : 0;
}

function leverShown(lever) {
  if (!PART[lever + '_up'].classList.contains('gone')) return 'up';
  if (!PART[lever + '_down'].classList.contains('gone')) return 'down';
  return 'none';
}

function tapeText(tape) {
  const el = tapeEls[tape];
  if (!el) return '';
  return Array.from(el.children).map(line => line.textContent).join(' ');
}

/** What the face shows, read back from the page's own elements. */
function shown() {
  const s = {};
  const [tw, th] = G.knob_sheet.tile;
  const cols = G.knob_sheet.cols;
  for (const k of ['k1', 'k2', 'k3', 'k4', 'k5', 'k6', 'k7']) {
    const [x, y] = pixels(knobEls[k].style.backgroundPosition);
    s[k] = Math.round(-x / tw) + cols * Math.round(-y / th);
  }
  for (const k of ['d1', 'd2', 'd3', 'd4', 'd5']) {
    const line = drawer.lines[k];
    const at = name => Number(line.getAttribute(name));
    s[k] = Math.round(Math.atan2(at('x2') - at('x1'), -(at('y2') - at('y1')) / 0.9397) * 180 / Math.PI);
  }
  s.labels = CAPTIONS.filter(name => !PART[name].classList.contains('gone')).sort().join(',');
  s.left = ['ts10', 'ts808', 'ts9'].indexOf(tapeEls.left ? tapeEls.left._key : '');
  s.right = ['bb', 'bd', 'klon'].indexOf(tapeEls.right ? tapeEls.right._key : '');
  s.marks = markEls ? Object.keys(markEls).filter(key => markEls[key].some(dot => !dot.classList.contains('gone'))).join(',') : '';
  s.tapes = { left: tapeText('left'), mid: tapeText('mid'), right: tapeText('right'), drawer: tapeText('drawer') };
  for (const lever of ['t_boost', 't_ts', 't_kb', 't_phat']) s[lever] = leverShown(lever);
  for (const light of ['l_ts', 'l_kk', 'l_bb']) s[light] = PART[light].classList.contains('lit');
  s.phat = !PART.phat.classList.contains('gone');
  s.d_lit = !drawer.light.classList.contains('gone');
  s.drawer = drawer.frame;
  s.order = orderEl.textContent.replace(/\s+/g, ' ').trim();
  s.fin = Number(LVL.in.el.value);
  s.fout = Number(LVL.out.el.value);
  s.m_in = scaleX(LVL.in.bar);
  s.m_out = scaleX(LVL.out.bar);
  const f = frameEl.getBoundingClientRect();
  const st = document.getElementById('stage').getBoundingClientRect();
  s.frame = [Math.round(f.width), Math.round(f.height), Math.round(st.top), Math.round(st.height)];
  return s;
}

async function fullTest() {
  await wait(1200);
  nat.log('FT start');
  pressOn(HIT.tape_left);
  sent('ts_ver');
  pressOn(HIT.tape_right);
  sent('s1_model');
  // A circuit picked for the first time puts its knobs on their starts: turn them after.
  await wait(600);
  for (const k of ['k1', 'k2', 'k6', 'k3', 'k4', 'k5', 'k7']) {
    wheelUp(HIT[k]);
    sent(KNOB_ID[k]);
  }
  for (const lever of ['t_boost', 't_ts', 't_kb']) {
    pressOn(HIT[lever]);
    sent(LEVER_ID[lever]);
  }
  for (const sw of ['s_ts', 's_kk', 's_bb']) {
    pressOn(HIT[sw]);
    sent(SWITCH_ID[sw]);
  }
  pressOn(HIT.t_phat);
  sent('s1_phat');
  pressOn(HIT.logo);
  await wait(1100);
  releaseOn(HIT.logo);
  await wait(1500);
  nat.log('FT drawer frame ' + drawer.frame);
  for (const k of ['d1', 'd2', 'd3', 'd4', 'd5']) {
    wheelUp(HIT[k]);
    sent(DRAWER_ID[k]);
  }
  pressOn(HIT.d_switch);
  sent('logo_on');
  await wait(400);
  nat.log('FT A done ' + JSON.stringify(shown()));
  window.__ftWatch = true;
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
  amById('audio').hidden = !presetStandalone;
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
