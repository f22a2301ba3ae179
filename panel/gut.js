// The inside view: the circuit board with its DIP switches, jumpers, trimmers and
// sockets, each of which works its mod (or, for the version jumper and the bias trimmer,
// its parameter); the cards that explain them; the guide, the welcome, zoom and pan.
// Every part sits in one layer in the view's own pixels (GUT, gut_geom.js), so zooming
// moves no element.

const GUT_W = 1600;
const GUT_H = 1436;
const STAGE_H = 1700;
const TILT = Math.cos(20 * Math.PI / 180); // the board's plane as the camera sees it

// Where a guide label goes instead of above its point.
const LABEL_AT = { bb_tone: 'left', ts_tone: 'right', klon_clip: 'below', klon_gcap: 'below' };
// What the version marks show for each of the three Screamers.
const TS_PARTS = {
  ts_mark_in: ['IN: 220 \u03a9', 'IN: none', 'IN: none'],
  ts_mark_out: ['OUT: 470 \u03a9', 'OUT: 100 \u03a9', 'OUT: 470 \u03a9'],
  ts_mark_load: ['LOAD: 100k', 'LOAD: 10k', 'LOAD: 100k']
};
const TS_KEYS = ['ts10', 'ts808', 'ts9'];
const NOTE_POINT = [240, 510]; // board plane: under the Blues Courier's name
const PLACEHOLDER = /\{(bb|bd|klon|kat|fuzz|ts10|ts808|ts9|ts)\}/g;

const Z = { z: 1, tx: 0, ty: 0, max: 3 };
let marksOn = false;
let cardFor = null; // the open card: { kind, key, subject, point }
let holding = false;
let gutFast = false; // the self-test's fast mode: no welcome

const gut = {
  built: false, view: null, layer: null, card: null, guideButton: null, welcome: null, guide: false,
  rockers: [], jumpers: {}, rotors: {}, hits: {}, tags: {}, labels: {}, rings: {}, values: {}, names: {},
  note: null, dipLabel: null, nameLayer: null, measure: null
};

// ---- words and values ----------------------------------------------------------------

function modInfo(id) {
  return typeof MODINFO === 'object' && MODINFO[id] ? MODINFO[id] : null;
}

/** A text of the mod texts with the player's circuit names in its placeholders. */
function fillNames(text) {
  return String(text).replace(PLACEHOLDER, (_, key) => fullName(key === 'ts' ? circuitOn('left') : key));
}

function gutTitle(id) {
  const info = modInfo(id);
  if (info && info.title) return fillNames(info.title);
  if (id === 'logo_bias') return 'Bias';
  return MODS[id] ? String(MODS[id].name) : id;
}

function choiceMod(id) {
  const m = MODS[id];
  return m && Array.isArray(m.options) ? m : null;
}

function trimText(m) {
  const v = Number(m.value);
  const unit = m.unit ? String(m.unit) : '';
  return v.toFixed(unit === 'V' ? 1 : 2) + (unit ? ' ' + unit : '');
}

/** Sets a mod: the local copy at once, so the board answers without waiting, then the
    processor, whose answer replaces the copy. */
function setMod(id, value) {
  if (!MODS[id]) return;
  MODS[id].value = value;
  gutSync();
  redraw();
  nat.mods('set', id, value).then(loadMods);
}

/** What a card changes: a choice of the version parameter or of a mod. */
function gutControl(subject) {
  if (subject === 'ts_ver') {
    const count = P.ts_ver ? P.ts_ver.count || 3 : 3;
    return {
      value: P.ts_ver ? idx('ts_ver') : 0, stock: 0, choices: TS_KEYS.map(fullName),
      set: k => tap('ts_ver', k / (count - 1))
    };
  }
  const m = choiceMod(subject);
  if (!m) return null;
  return { value: Math.round(Number(m.value) || 0), stock: 0, choices: m.options.map(String), set: k => setMod(subject, k) };
}

/** A trimmer's position u (0..1 across its turn), its starting position, and how to set it. */
function trimOf(point) {
  if (point.mod === 'logo_bias') {
    const p = P.logo_bias;
    return { bias: true, u: p ? p.n : 0.907, def: p ? p.def : 0.907, set: u => send('logo_bias', clamp01(u)) };
  }
  const m = MODS[point.mod];
  if (!m || Array.isArray(m.options)) return null;
  const lo = Number(m.lo), hi = Number(m.hi);
  const span = hi - lo || 1;
  return {
    bias: false, m, u: (Number(m.value) - lo) / span, def: (Number(m.def) - lo) / span,
    set: u => setMod(point.mod, lo + clamp01(u) * span)
  };
}

// ---- building ------------------------------------------------------------------------

function gutEl(tag, className, parent) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (parent) parent.appendChild(e);
  return e;
}

function gutBox(e, left, top, width, height) {
  e.style.left = left + 'px';
  e.style.top = top + 'px';
  e.style.width = width + 'px';
  e.style.height = height + 'px';
  return e;
}

function gutPicture(file, parent) {
  const img = gutEl('img', 'gpic', parent);
  img.src = file;
  img.alt = '';
  img.draggable = false;
  return img;
}

function boardToView(x, y) {
  const [a, b, c, d, e, f] = GUT.board.matrix;
  return [a * x + c * y + e, b * x + d * y + f];
}

function gutBuild() {
  if (gut.built || !window.GUT) return;
  const stageEl = document.getElementById('stage');
  const view = gutEl('div');
  view.id = 'gut';
  view.hidden = true;
  stageEl.insertBefore(view, document.getElementById('foot'));
  const layer = gutEl('div', '', view);
  layer.id = 'gutview';
  gut.view = view;
  gut.layer = layer;
  gutBox(gutPicture('gut.webp', layer), 0, 0, GUT_W, GUT_H).id = 'gutboard';

  buildRockers(layer);
  for (const [name, j] of Object.entries(GUT.jumpers)) {
    const [l, t, r, b] = j.rect;
    const img = gutBox(gutPicture('gut_jumper_' + name + '_0.png', layer), l, t, r - l, b - t);
    img.className = 'gpic jumper';
    gut.jumpers[name] = { img, value: 0 };
  }
  for (const [name, rotor] of Object.entries(GUT.rotors)) {
    const [l, t, w, h] = rotor.box;
    const img = gutBox(gutPicture('gut_rotor_' + name + '.png', layer), l, t, w, h);
    img.className = 'gpic rotor';
    gut.rotors[name] = img;
  }
  for (const [name, point] of Object.entries(GUT.mods)) if (point.kind !== 'dip') buildPoint(layer, name, point);

  const [dl, dt, dr] = GUT.dip.rect;
  gut.dipLabel = gutBox(gutEl('div', 'glabel dip', layer), (dl + dr) / 2 - 130, dt - 34, 260, 24);
  gutEl('span', '', gut.dipLabel).textContent = 'DIP switches: click one to flip it';

  const [nx, ny] = boardToView(NOTE_POINT[0], NOTE_POINT[1]);
  gut.note = gutBox(gutEl('div', 'ghit note', layer), nx - 95, ny - 14, 190, 28);
  gut.note.title = 'The mod: DIP switch 6';
  gut.note.textContent = 'The mod: DIP switch 6';
  gut.note.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const i = GUT.dip.positions.findIndex(p => p.n === 6);
    openRockerCard(i);
    flashRocker(i);
  });

  gut.nameLayer = gutEl('div', '', layer);
  gut.nameLayer.id = 'gutnames';
  gut.nameLayer.style.transform = 'matrix(' + GUT.board.matrix.join(',') + ')';
  for (const [key, entry] of Object.entries(GUT.names)) {
    const e = gutEl('div', 'bname', gut.nameLayer);
    e.style.left = entry.x + 'px';
    e.style.top = (entry.y - 0.95 * entry.size) + 'px';
    e.style.fontSize = entry.size + 'px';
    e.textContent = entry.stock;
    gut.names[key] = { el: e, entry, text: entry.stock, measured: false };
  }

  buildGuide(view);
  const card = gutEl('div');
  card.id = 'gc';
  card.hidden = true;
  card.setAttribute('role', 'dialog');
  stageEl.appendChild(card);
  gut.card = card;
  for (const type of ['pointerdown', 'click', 'dblclick', 'wheel']) card.addEventListener(type, e => e.stopPropagation());

  wireZoom(view);
  gut.built = true;
  gutSync();
}

function buildRockers(layer) {
  const { rect, rockers, positions } = GUT.dip;
  const pitch = (rockers[rockers.length - 1][0] - rockers[0][0]) / 7;
  const width = Math.round(pitch);
  const [bl, bt, br, bb] = rect;
  rockers.forEach(([x, y], i) => {
    const left = Math.round(x - pitch / 2);
    const e = gutBox(gutEl('div', 'rocker', layer), left, bt, width, bb - bt);
    e.style.backgroundSize = (br - bl) + 'px ' + (bb - bt) + 'px';
    e.style.backgroundPosition = (bl - left) + 'px 0';
    e.dataset.n = String(positions[i].n);
    e.addEventListener('pointerdown', ev => {
      if (ev.button !== 0) return;
      ev.stopPropagation();
      flipRocker(i);
    });
    gut.rockers.push({ el: e, x, y, position: positions[i], up: null });
  });
}

function buildPoint(layer, name, point) {
  const { x, y, r } = point;
  if (point.kind === 'mark') {
    const ring = gutBox(gutEl('div', 'gring', layer), x - 1.25 * r, y - 0.4 * r, 2.5 * r, 0.8 * r);
    ring.hidden = true;
    ring.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      e.stopPropagation();
      openGutCard(name);
    });
    const value = gutEl('div', 'gval', layer);
    value.style.left = (x + 1.35 * r) + 'px';
    value.style.top = y + 'px';
    value.hidden = true;
    gut.rings[name] = ring;
    gut.values[name] = value;
    return;
  }
  const hit = gutBox(gutEl('div', 'ghit ' + point.kind, layer), x - r, y - r, 2 * r, 2 * r);
  hit.dataset.point = name;
  gut.hits[name] = hit;
  if (point.kind === 'trim') trimControl(hit, name, point);
  else {
    hit.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      e.stopPropagation();
      openGutCard(name);
    });
  }
  const tag = gutBox(gutEl('div', 'gtag', layer), x - 60, y + 0.72 * r, 120, 22);
  tag.hidden = true;
  gut.tags[name] = tag;
  const text = typeof MODTAG === 'object' ? MODTAG[name] : undefined;
  if (text) {
    const at = LABEL_AT[name] || 'above';
    // The pill is only as wide as its words, so that neighbours' labels do not cover each other.
    const label = gutEl('div', 'glabel', layer);
    gutEl('span', '', label).textContent = text;
    const spot = {
      above: [x - 80, y - r - 30], below: [x - 80, y + r + 6],
      left: [x - r - 6 - 160, y - 12], right: [x + r + 6, y - 12]
    }[at];
    gutBox(label, spot[0], spot[1], 160, 24);
    if (at === 'left' || at === 'right') label.style.textAlign = at === 'left' ? 'right' : 'left';
    gut.labels[name] = label;
  }
}

function buildGuide(view) {
  const button = gutEl('button', '', view);
  button.id = 'gutguide';
  button.type = 'button';
  button.hidden = true;
  button.textContent = '? What can I change';
  button.addEventListener('pointerdown', e => e.stopPropagation());
  button.addEventListener('click', e => {
    e.stopPropagation();
    setGuide(!gut.guide);
  });
  gut.guideButton = button;

  const w = gutEl('div', '', view);
  w.id = 'gutwelcome';
  w.hidden = true;
  w.innerHTML = '<div class="title">This is the inside of the pedal</div>' +
    '<p>The parts in sockets, the little jumpers, the trimmers and the red DIP switches can all be changed, the same way people mod real pedals.</p>' +
    '<p>Click any of them to read what it does, pick a different part, and hear it. Hold <b>Hold to hear stock</b> to compare, and <b>Back to stock</b> puts it back. Nothing here can break anything.</p>' +
    '<p>Scroll to zoom in, drag to move around, and press Esc or FRONT to close the pedal up.</p>' +
    '<div class="acts"><button type="button" class="show">Show me what I can change</button>' +
    '<button type="button" class="ok">Got it</button></div>';
  for (const type of ['pointerdown', 'dblclick', 'wheel']) w.addEventListener(type, e => e.stopPropagation());
  w.querySelector('.show').addEventListener('click', () => {
    w.hidden = true;
    setGuide(true);
  });
  w.querySelector('.ok').addEventListener('click', () => { w.hidden = true; });
  gut.welcome = w;
}

// ---- keeping the board in line with the mods -----------------------------------------

function rockerUp(rocker) {
  const m = MODS[rocker.position.mod];
  const stock = !m || Number(m.value) < 0.5;
  return rocker.position.default ? stock : !stock;
}

function rotorAngle(name, point) {
  const t = point ? trimOf(point) : null;
  const turn = t ? (clamp01(t.u) - t.def) * 270 : 0;
  gut.rotors[name].style.transform = 'scaleY(' + TILT + ') rotate(' + turn.toFixed(2) + 'deg) scaleY(' + (1 / TILT) + ')';
}

function syncJumper(name, value) {
  const j = gut.jumpers[name];
  const v = Math.min(2, Math.max(0, Math.round(Number(value) || 0)));
  if (!j || v === j.value) return;
  j.value = v;
  j.img.src = 'gut_jumper_' + name + '_' + v + '.png';
}

function tagText(point) {
  if (point.mod === 'ts_ver') return P.ts_ver && idx('ts_ver') > 0 ? fullName(TS_KEYS[idx('ts_ver')]) || '' : '';
  const m = MODS[point.mod];
  if (!m) return '';
  if (Array.isArray(m.options)) return Number(m.value) > 0.5 ? String(m.options[Math.round(Number(m.value))] || '') : '';
  return Math.abs(Number(m.value) - Number(m.def)) > 1e-6 ? trimText(m) : '';
}

function gutSync() {
  if (!gut.built) return;
  for (const rocker of gut.rockers) {
    const up = rockerUp(rocker);
    if (up !== rocker.up) {
      rocker.up = up;
      rocker.el.style.backgroundImage = "url('gut_dip_" + (up ? 'on' : 'off') + ".png')";
      rocker.el.classList.toggle('up', up);
    }
  }
  syncJumper('ts_ver', P.ts_ver ? idx('ts_ver') : 0);
  syncJumper('bb_early', MODS.bb_early ? MODS.bb_early.value : 0);
  for (const [name, point] of Object.entries(GUT.mods)) {
    if (point.kind === 'trim') rotorAngle(name, point);
    const tag = gut.tags[name];
    if (!tag) continue;
    const text = tagText(point);
    if (tag.textContent !== text) tag.textContent = text;
    tag.hidden = text === '';
  }
  syncMarks();
}

function gutShown() {
  return gut.built && !gut.view.hidden;
}

function gutSyncVer() {
  if (!gutShown()) return;
  syncJumper('ts_ver', P.ts_ver ? idx('ts_ver') : 0);
  syncMarks();
  gutNames(); // the Screamer's name on the board is the left tape's
  rotorAngle('bias', GUT.mods.bias);
  for (const [name, point] of Object.entries(GUT.mods)) {
    if (point.mod !== 'ts_ver' || !gut.tags[name]) continue;
    const text = tagText(point);
    gut.tags[name].textContent = text;
    gut.tags[name].hidden = text === '';
  }
  if (cardFor && cardFor.subject === 'ts_ver' && !holding) reopenCard();
}

function showMarks(on) {
  marksOn = !!on;
  syncMarks();
}

function syncMarks() {
  const version = P.ts_ver ? idx('ts_ver') : 0;
  for (const name of Object.keys(gut.rings)) {
    gut.rings[name].hidden = !marksOn;
    gut.values[name].hidden = !marksOn;
    if (!marksOn) continue;
    const parts = TS_PARTS[name];
    const text = parts[version] || parts[0];
    gut.values[name].textContent = text;
    gut.rings[name].classList.toggle('diff', text !== parts[0]);
  }
}

/** The board's names, lettered as the player has named the circuits, narrowed where a
    name is wider than the board leaves room for; the DIP switches' tooltips. */
function gutNames() {
  if (!gutShown()) return;
  for (const [key, shown] of Object.entries(gut.names)) {
    const { el: e, entry } = shown;
    const name = fullName(key === 'ts' ? circuitOn('left') : key);
    const text = name ? name.toUpperCase() + (entry.suffix || '') : entry.stock;
    if (text === shown.text && shown.measured) continue;
    e.textContent = text;
    const room = Math.max(entry.stock.length, 10) * entry.size * 0.62;
    const width = silkWidth(text, entry.size);
    const squeeze = width > room ? room / width : 1;
    e.style.transform = 'translateX(-50%) scaleX(' + squeeze.toFixed(3) + ')';
    shown.text = text;
    shown.measured = true;
  }
  for (const rocker of gut.rockers) {
    const title = gutTitle(rocker.position.mod);
    if (rocker.el.title !== title) rocker.el.title = title;
  }
}

function silkWidth(text, size) {
  if (!gut.measure) gut.measure = document.createElement('canvas').getContext('2d');
  if (!gut.measure) return 0;
  gut.measure.font = '700 ' + size + "px Silk, 'Barlow Condensed', sans-serif";
  return gut.measure.measureText(text).width;
}

// ---- DIP switches --------------------------------------------------------------------

function flipRocker(i) {
  const rocker = gut.rockers[i];
  const id = rocker.position.mod;
  if (!MODS[id]) return;
  const atDefault = Number(MODS[id].value) < 0.5;
  setMod(id, atDefault ? 1 : 0);
  openRockerCard(i);
}

function flashRocker(i) {
  const e = gut.rockers[i].el;
  e.classList.remove('flash');
  void e.offsetWidth; // starts the animation again
  e.classList.add('flash');
  clearTimeout(e.flashTimer);
  e.flashTimer = setTimeout(() => e.classList.remove('flash'), 2600);
}

function openRockerCard(i, inPlace) {
  const rocker = gut.rockers[i];
  const id = rocker.position.mod;
  const c = gutControl(id);
  if (!c) return;
  const up = rockerUp(rocker);
  const hint = 'DIP switch ' + rocker.position.n + ' is ' + (up ? 'Up (on)' : 'Down (off)') +
    '. Click the switch or a choice to change it.';
  choiceCard({ kind: 'rocker', key: i, subject: id, point: { x: rocker.x, y: rocker.y, r: 20 } }, c, hint, inPlace);
}

// ---- trimmers ------------------------------------------------------------------------

function trimControl(hit, name, point) {
  let drag = null;
  hit.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    const t = trimOf(point);
    if (!t) {
      openGutCard(name);
      return;
    }
    if (hit.setPointerCapture) {
      try { hit.setPointerCapture(e.pointerId); } catch (_) { /* capture is a nicety */ }
    }
    drag = { y: e.clientY, u: t.u, moved: false, bias: t.bias };
    if (t.bias) {
      held.add('logo_bias');
      nat.gesture('logo_bias', true);
    }
  });
  hit.addEventListener('pointermove', e => {
    if (!drag) return;
    const dy = (e.clientY - drag.y) / scale;
    if (!drag.moved && Math.abs(dy) <= 2) return;
    drag.moved = true;
    const t = trimOf(point);
    if (!t) return;
    t.set(clamp01(drag.u - dy * (e.shiftKey ? 0.0008 : 0.004)));
    gutSync();
    openTrimCard(name, cardFor && cardFor.key === name);
  });
  const end = open => {
    if (!drag) return;
    const d = drag;
    drag = null;
    if (d.bias) {
      nat.gesture('logo_bias', false);
      held.delete('logo_bias');
    }
    if (open && !d.moved) openTrimCard(name);
  };
  hit.addEventListener('pointerup', () => end(true));
  hit.addEventListener('pointercancel', () => end(false));
  hit.addEventListener('lostpointercapture', () => end(false));
  hit.addEventListener('dblclick', e => {
    e.stopPropagation();
    backToStart(name, point);
  });
}

function backToStart(name, point) {
  const t = trimOf(point);
  if (!t) return;
  if (t.bias) tap('logo_bias', t.def);
  else t.set(t.def);
  gutSync();
  if (cardFor && cardFor.key === name) openTrimCard(name, true);
}

function openTrimCard(name, inPlace) {
  const point = GUT.mods[name];
  const t = trimOf(point);
  if (!t) {
    plainCard(name, point);
    return;
  }
  const info = modInfo(point.mod) || {};
  const hear = info.hear || (t.bias ? 'How open the fuzz is: down, it gates and sputters.' : String(t.m.note || ''));
  const value = t.bias ? Math.round(clamp01(t.u) * 100) + '%' : trimText(t.m);
  let html = cardHead(gutTitle(point.mod), info) +
    '<div class="value">' + esc(value) + '</div>' +
    '<div class="head hear">What you\u2019ll hear</div><div class="text">' + esc(fillNames(hear)) + '</div>' +
    '<div class="head try">Try this</div><div class="text">' +
    esc(fillNames(info.try || 'Drag it up or down to turn it. Double-click for where it starts.')) + '</div>' +
    '<div class="acts one"><button type="button" class="start">Back to where it starts</button></div>';
  showCard({ kind: 'trim', key: name, subject: point.mod, point }, html, false, inPlace);
  gut.card.querySelector('.start').addEventListener('click', () => backToStart(name, point));
}

// ---- cards ---------------------------------------------------------------------------

function cardHead(title, info) {
  return '<button type="button" class="x" aria-label="Close">\u00d7</button>' +
    '<div class="title">' + esc(title) + '</div>' +
    (info && info.part ? '<div class="part">' + esc(fillNames(info.part)) + '</div>' : '') +
    (info && info.what ? '<div class="what">' + esc(fillNames(info.what)) + '</div>' : '');
}

/** Opens the card of a board point: the version card for the version jumper and the
    marks, a choice card for a socket or jumper, a trimmer card for a mod without
    choices, a plain card for a mod the page does not know. */
function openGutCard(name, inPlace) {
  const point = GUT.mods[name];
  if (!point) return;
  const subject = point.kind === 'mark' ? 'ts_ver' : point.mod;
  showMarks(subject === 'ts_ver');
  if (point.kind === 'trim') {
    openTrimCard(name, inPlace);
    return;
  }
  const m = MODS[subject];
  if (subject !== 'ts_ver' && m && !Array.isArray(m.options)) {
    openTrimCard(name, inPlace);
    return;
  }
  const c = gutControl(subject);
  if (!c) {
    plainCard(name, point);
    return;
  }
  choiceCard({ kind: 'point', key: name, subject, point: subject === 'ts_ver' ? GUT.mods.ts_ver : point }, c, '', inPlace);
}

function plainCard(name, point) {
  const html = '<button type="button" class="x" aria-label="Close">\u00d7</button>' +
    '<div class="title">' + esc(point.label) + '</div>' +
    '<div class="what">' + esc(point.note || '') + '</div>';
  showCard({ kind: 'plain', key: name, subject: point.mod, point }, html, false, false);
}

function choiceCard(spec, c, hint, inPlace) {
  const info = modInfo(spec.subject) || {};
  const opts = Array.isArray(info.opts) ? info.opts : [];
  const line = k => (opts[k] !== undefined ? fillNames(opts[k]) : '');
  const atStock = c.value === c.stock;
  const choices = c.choices.map((label, k) => '<button type="button" class="choice' + (k === c.value ? ' sel' : '') +
    '" data-k="' + k + '">' + esc(label) + (k === c.stock ? '<small>stock</small>' : '') + '</button>').join('');
  const current = line(c.value);
  const html = cardHead(gutTitle(spec.subject), info) +
    '<div class="choices">' + choices + '</div>' +
    '<div class="hearing"' + (current ? '' : ' hidden') + '><div class="head hear">What you\u2019ll hear</div>' +
    '<div class="text">' + esc(current) + '</div></div>' +
    (info.honest ? '<div class="honest">' + esc(fillNames(info.honest)) + '</div>' : '') +
    (info.try ? '<div class="head try">Try this</div><div class="text">' + esc(fillNames(info.try)) + '</div>' : '') +
    '<div class="acts"><button type="button" class="hold"' + (atStock ? ' disabled' : '') + '>Hold to hear stock</button>' +
    '<button type="button" class="back"' + (atStock ? ' disabled' : '') + '>Back to stock</button></div>' +
    (hint ? '<div class="hint">' + esc(hint) + '</div>' : '');
  showCard(spec, html, spec.subject === 'ts_ver', inPlace);

  const card = gut.card;
  const hearing = card.querySelector('.hearing');
  const showLine = text => {
    hearing.querySelector('.text').textContent = text;
    hearing.hidden = text === '';
  };
  for (const button of card.querySelectorAll('.choice')) {
    const k = Number(button.dataset.k);
    button.addEventListener('pointerenter', () => showLine(line(k)));
    button.addEventListener('pointerleave', () => {
      const now = gutControl(spec.subject);
      showLine(line(now ? now.value : c.value));
    });
    button.addEventListener('click', () => {
      const now = gutControl(spec.subject);
      if (!now) return;
      now.set(k);
      nat.log('mod ' + spec.subject + ' ' + k);
      reopenCard();
    });
  }
  card.querySelector('.back').addEventListener('click', () => {
    const now = gutControl(spec.subject);
    if (!now || now.value === now.stock) return;
    now.set(now.stock);
    nat.log('mod ' + spec.subject + ' stock');
    reopenCard();
  });
  holdToHear(card.querySelector('.hold'), spec.subject);
}

function holdToHear(button, subject) {
  let remembered = null;
  const release = () => {
    if (remembered === null) return;
    const k = remembered;
    remembered = null;
    holding = false;
    button.classList.remove('held');
    gut.card.classList.remove('holding');
    const now = gutControl(subject);
    if (now) now.set(k);
  };
  button.addEventListener('pointerdown', e => {
    if (e.button !== 0 || button.disabled || remembered !== null) return;
    const c = gutControl(subject);
    if (!c) return;
    if (button.setPointerCapture) {
      try { button.setPointerCapture(e.pointerId); } catch (_) { /* capture is a nicety */ }
    }
    remembered = c.value;
    holding = true;
    button.classList.add('held');
    gut.card.classList.add('holding');
    c.set(c.stock);
    nat.log('mod ' + subject + ' hold stock');
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(type, release);
  button.releaseHold = release;
}

function reopenCard() {
  if (!cardFor) return;
  if (cardFor.kind === 'rocker') openRockerCard(cardFor.key, true);
  else if (cardFor.kind === 'trim') openTrimCard(cardFor.key, true);
  else openGutCard(cardFor.key, true);
}

function toStage(x, y) {
  return [Z.tx + x * Z.z, Z.ty + y * Z.z];
}

function showCard(spec, html, wide, inPlace) {
  const card = gut.card;
  const keep = inPlace && !card.hidden;
  releaseHold();
  card.innerHTML = html;
  card.classList.toggle('wide', wide);
  card.hidden = false;
  cardFor = spec;
  card.querySelector('.x').addEventListener('click', closeCard);
  if (keep) return;
  const width = wide ? 460 : 400;
  const height = card.offsetHeight;
  const { x, y, r } = spec.point;
  const [right] = toStage(x + r, y);
  const [leftEdge, cy] = toStage(x - r, y);
  let left = wide ? leftEdge - 30 - width : right + 30;
  left = Math.max(10, Math.min(left, GUT_W - 10 - width));
  const top = Math.max(10, Math.min(cy - height / 2, STAGE_H - 80 - height));
  card.style.left = left + 'px';
  card.style.top = top + 'px';
}

function releaseHold() {
  const button = gut.card && gut.card.querySelector('.hold.held');
  if (button && button.releaseHold) button.releaseHold();
}

function closeCard() {
  if (!gut.card || gut.card.hidden) return;
  releaseHold();
  gut.card.hidden = true;
  gut.card.innerHTML = '';
  cardFor = null;
  showMarks(false);
}

// ---- the guide and the welcome -------------------------------------------------------

function setGuide(on) {
  gut.guide = !!on;
  gut.view.classList.toggle('guide', gut.guide);
  gut.guideButton.classList.toggle('on', gut.guide);
  gut.guideButton.textContent = gut.guide ? '\u00d7 Hide the labels' : '? What can I change';
}

function gutArrived() {
  if (!gut.built) return;
  gut.guideButton.hidden = false;
  let seen = false;
  try {
    const storage = window.localStorage;
    const before = storage.getItem('qb_gut_seen');
    storage.setItem('qb_gut_seen', '1');
    seen = before === '1';
  } catch (_) {
    seen = false;
  }
  gut.welcome.hidden = seen || gutFast;
}

function gutLeft() {
  if (!gut.built) return;
  gut.guideButton.hidden = true;
  gut.welcome.hidden = true;
  setGuide(false);
  showMarks(false);
}

// ---- zoom and pan --------------------------------------------------------------------

function zoomTo(z, tx, ty, smooth) {
  if (!gut.built) return;
  Z.z = Math.min(Z.max, Math.max(1, Number(z) || 1));
  Z.tx = Math.min(0, Math.max(GUT_W * (1 - Z.z), Number(tx) || 0));
  Z.ty = Math.min(0, Math.max(GUT_H * (1 - Z.z), Number(ty) || 0));
  gut.layer.style.transition = smooth ? 'transform .28s ease' : 'none';
  gut.layer.style.transform = 'translate(' + Z.tx + 'px,' + Z.ty + 'px) scale(' + Z.z + ')';
  closeCard();
  gut.view.classList.toggle('zoomed', Z.z > 1.001);
}

/** Zooms to z keeping the stage point (px, py) where it is. */
function zoomAt(z, px, py, smooth) {
  const to = Math.min(Z.max, Math.max(1, Number(z) || 1));
  const k = to / Z.z;
  zoomTo(to, px - (px - Z.tx) * k, py - (py - Z.ty) * k, smooth);
}

function stagePoint(e) {
  const r = document.getElementById('stage').getBoundingClientRect();
  return [(e.clientX - r.left) / scale, (e.clientY - r.top) / scale];
}

function onBareBoard(e) {
  return e.target === gut.view || e.target === gut.layer || e.target.id === 'gutboard' ||
    e.target.id === 'gutnames' || e.target.classList.contains('bname');
}

function wireZoom(view) {
  let pan = null;
  view.addEventListener('wheel', e => {
    e.preventDefault();
    if (stage !== 'inside') return;
    const factor = Math.exp(-e.deltaY * (e.ctrlKey ? 0.012 : 0.0016));
    const [px, py] = stagePoint(e);
    zoomAt(Z.z * factor, px, py, false);
  }, { passive: false });
  view.addEventListener('pointerdown', e => {
    closeCard();
    if (e.button !== 0 || stage !== 'inside' || Z.z <= 1.001 || !onBareBoard(e)) return;
    pan = { x: e.clientX, y: e.clientY, tx: Z.tx, ty: Z.ty };
    view.classList.add('grabbing');
    if (view.setPointerCapture) {
      try { view.setPointerCapture(e.pointerId); } catch (_) { /* capture is a nicety */ }
    }
  });
  view.addEventListener('pointermove', e => {
    if (!pan) return;
    zoomTo(Z.z, pan.tx + (e.clientX - pan.x) / scale, pan.ty + (e.clientY - pan.y) / scale, false);
  });
  const end = () => {
    pan = null;
    view.classList.remove('grabbing');
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) view.addEventListener(type, end);
  view.addEventListener('dblclick', e => {
    if (stage !== 'inside' || !onBareBoard(e)) return;
    if (Z.z > 1.3) zoomTo(1, 0, 0, true);
    else {
      const [px, py] = stagePoint(e);
      zoomAt(2.5, px, py, true);
    }
  });
}

// ---- unplugging and turning over ----------------------------------------------------

// "front", "moving", "screws" or "inside".
let stage = 'front';

const FRAME_MS = 1000 / 30;
const PRELOAD_MS = 8000; // after the drawer's frames, which the face needs first

const flipPics = { loaded: null, frames: [], base: null, screws: [], unplug: [] };
const flipper = { built: false, leads: null, anim: null, block: null, hint: null, screws: [], waiting: null };

// A picture that cannot be had counts as loaded: a gap in the motion, never a stall.
function loadPicture(file) {
  const img = new Image();
  const ready = new Promise(resolve => {
    img.onload = resolve;
    img.onerror = resolve;
  });
  img.src = file;
  return [img, ready];
}

function pad2(i) {
  return String(i).padStart(2, '0');
}

/** Loads every picture of the unplugging and the turn-over, once. */
function loadFlip() {
  if (flipPics.loaded) return flipPics.loaded;
  const waits = [];
  const take = file => {
    const [img, ready] = loadPicture(file);
    waits.push(ready);
    return img;
  };
  if (window.FLIP) {
    for (let i = 0; i < FLIP.frames; i++) flipPics.frames.push(take('f_' + pad2(i) + '.webp'));
    flipPics.base = take('f_base.webp');
    for (let s = 0; s < FLIP.screws.length; s++) {
      const frames = [];
      for (let i = 0; i < FLIP.screw_frames; i++) frames.push(take('s' + s + '_' + pad2(i) + '.webp'));
      flipPics.screws.push(frames);
    }
  }
  // The unplug pictures are numbered from 1: frame 0 is the face as it stands.
  if (window.UNPLUG) for (let i = 1; i < UNPLUG.frames; i++) flipPics.unplug[i] = take('u_' + pad2(i) + '.webp');
  flipPics.loaded = Promise.all(waits);
  return flipPics.loaded;
}

function drawPicture(canvas, img) {
  if (!img || !img.complete || !img.naturalWidth) return;
  if (canvas.width !== img.naturalWidth) canvas.width = img.naturalWidth;
  if (canvas.height !== img.naturalHeight) canvas.height = img.naturalHeight;
  const c = canvas.getContext('2d');
  if (!c) return;
  c.clearRect(0, 0, canvas.width, canvas.height);
  c.drawImage(img, 0, 0);
}

/** Shows the pictures from `from` to `to`, both included, one every FRAME_MS against an
    absolute schedule, so a late timer is made up by the next and a window that gets no
    animation frames still ends on time; resolves one step after the last. */
function play(canvas, pics, from, to) {
  if (gutFast) {
    drawPicture(canvas, pics[to]);
    return wait(10);
  }
  const step = to >= from ? 1 : -1;
  const count = Math.abs(to - from) + 1;
  const begun = performance.now();
  return new Promise(resolve => {
    let k = 0;
    const next = () => {
      if (k === count) {
        resolve();
        return;
      }
      drawPicture(canvas, pics[from + step * k]);
      k++;
      setTimeout(next, Math.max(0, begun + k * FRAME_MS - performance.now()));
    };
    next();
  });
}

function turnLayer(tag, id, parent, before) {
  const e = document.createElement(tag);
  e.id = id;
  e.hidden = true;
  parent.insertBefore(e, before);
  return e;
}

/** The layers of the unplugging and the turn-over, built on the first opening. */
function buildTurn() {
  if (flipper.built) return;
  const stageEl = document.getElementById('stage');
  flipper.leads = turnLayer('canvas', 'gutleads', stageEl, document.getElementById('parts'));
  if (window.UNPLUG) {
    const [l, t, r, b] = UNPLUG.box;
    gutBox(flipper.leads, l, t, r - l, b - t);
  }
  const after = gut.view.nextSibling;
  flipper.anim = turnLayer('canvas', 'gutanim', stageEl, after);
  flipper.block = turnLayer('div', 'gutblock', stageEl, after);
  flipper.block.addEventListener('pointerdown', e => {
    e.stopPropagation();
    if (e.button === 0 && stage === 'screws') allScrewsOut();
  });
  flipper.block.addEventListener('wheel', e => e.preventDefault(), { passive: false });
  const [bl, bt, br, bb] = FLIP.screw_box;
  const r = FLIP.screw_r;
  FLIP.screws.forEach(([x, y], i) => {
    const canvas = gutBox(turnLayer('canvas', 'gutscrew' + i, stageEl, after), x + bl, y + bt, br - bl, bb - bt);
    canvas.className = 'gutscrew';
    const circle = gutBox(turnLayer('div', 'gutcircle' + i, stageEl, after), x - r, y - r, 2 * r, 2 * r);
    circle.className = 'gutcircle';
    circle.addEventListener('pointerdown', e => {
      e.stopPropagation();
      if (e.button === 0) unscrew(i);
    });
    flipper.screws.push({ out: false, canvas, circle });
  });
  flipper.hint = turnLayer('div', 'guthint', stageEl, after);
  flipper.hint.textContent = 'Click the screws to take them out.';
  flipper.built = true;
}

function showScrews(on) {
  for (const s of flipper.screws) {
    s.canvas.hidden = !on;
    s.circle.hidden = !on;
  }
}

async function unscrew(i) {
  const s = flipper.screws[i];
  if (stage !== 'screws' || !s || s.out !== false) return;
  s.out = 'moving';
  s.circle.hidden = true;
  flipper.hint.hidden = true;
  await play(s.canvas, flipPics.screws[i], 0, FLIP.screw_frames - 1);
  s.canvas.hidden = true;
  s.out = true;
  nat.log('screw ' + (i + 1) + ' out');
  if (!flipper.screws.every(x => x.out === true)) return;
  const waiting = flipper.waiting;
  flipper.waiting = null;
  nat.log('screws all out' + (waiting ? '' : ' (no one waiting)'));
  if (waiting) waiting();
}

/** A click on the plate: every screw still in starts, 140 ms after the one before. */
function allScrewsOut() {
  let k = 0;
  flipper.screws.forEach((s, i) => {
    if (s.out !== false) return;
    if (k === 0) unscrew(i);
    else setTimeout(() => unscrew(i), 140 * k);
    k++;
  });
}

/** Every screw that is out goes back in, 120 ms after the one before. */
function driveIn() {
  const last = FLIP.screw_frames - 1;
  const runs = [];
  let k = 0;
  flipper.screws.forEach((s, i) => {
    if (s.out !== true) return;
    runs.push(wait(120 * k++).then(() => {
      s.canvas.hidden = false;
      return play(s.canvas, flipPics.screws[i], last, 0);
    }).then(() => { s.out = false; }));
  });
  return Promise.all(runs);
}

function setInsideButton(text) {
  document.getElementById('inside').textContent = text;
}

/** Opens (the pedal unplugged, turned over, its screws taken out and its plate slid
    off) or closes the inside. Clicks while it moves do nothing. */
async function setGut(open) {
  if (!gut.built || !window.FLIP) return;
  if (open ? stage !== 'front' : stage !== 'inside' && stage !== 'screws') return;
  const from = stage;
  // Moving from here on, so that a second click during the zoom-out is ignored too.
  stage = 'moving';
  if (!open && Z.z > 1.001) {
    zoomTo(1, 0, 0, true);
    await wait(300);
  }
  closeCard();
  if (flipper.hint) flipper.hint.hidden = true;
  if (!open) gutLeft();
  setInsideButton(open ? 'FRONT' : 'INSIDE');
  nat.log('inside ' + (open ? 'opening' : 'closing'));
  if (open) await openGut();
  else await closeGut(from);
}

async function openGut() {
  while (drawer.busy) await wait(30); // a slide under way ends first, either way
  if (UI.open) {
    slide(false);
    await wait(900);
  }
  deskAway(true);
  await loadFlip();
  buildTurn();
  for (const s of flipper.screws) s.out = false;

  if (flipPics.unplug.length) {
    flipper.leads.hidden = false;
    await play(flipper.leads, flipPics.unplug, 1, UNPLUG.frames - 1);
    await wait(60);
  }

  flipper.anim.classList.remove('fade');
  flipper.anim.hidden = false;
  flipper.block.hidden = false;
  drawPicture(flipper.anim, flipPics.frames[1]);
  gut.view.classList.add('quick');
  gut.view.hidden = false;
  gutNames();
  gutSync();
  // Measured again once the board's font is in: the first measure may have used another.
  loadSilk().then(() => {
    for (const shown of Object.values(gut.names)) shown.measured = false;
    gutNames();
  });
  setTimeout(() => gut.view.classList.add('shown'), 20);
  await wait(130);

  await play(flipper.anim, flipPics.frames, 2, FLIP.turn - 1);

  drawPicture(flipper.anim, flipPics.base);
  flipper.screws.forEach((s, i) => drawPicture(s.canvas, flipPics.screws[i][0]));
  showScrews(true);
  stage = 'screws';
  flipper.hint.hidden = false;
  nat.log('inside: screws');

  await new Promise(resolve => { flipper.waiting = resolve; });
  nat.log('inside: plate, stage ' + stage);
  if (stage !== 'screws') return;

  stage = 'moving';
  flipper.hint.hidden = true;
  showScrews(false);
  await wait(150);
  await play(flipper.anim, flipPics.frames, FLIP.turn, FLIP.frames - 1);
  nat.log('inside: plate off');

  flipper.anim.classList.add('fade');
  await wait(200);
  flipper.anim.hidden = true;
  flipper.anim.classList.remove('fade');
  flipper.block.hidden = true;
  stage = 'inside';
  gutArrived();
  nat.log('inside open');
}

async function closeGut(from) {
  if (from === 'inside') {
    flipper.anim.classList.remove('fade');
    flipper.anim.hidden = false;
    flipper.block.hidden = false;
    drawPicture(flipper.anim, flipPics.frames[FLIP.frames - 1]);
    await wait(20);
    await play(flipper.anim, flipPics.frames, FLIP.frames - 1, FLIP.turn);
    drawPicture(flipper.anim, flipPics.base);
    for (const s of flipper.screws) s.out = true;
  } else {
    // The opening waits for the last screw: let it go; it stops there.
    const waiting = flipper.waiting;
    flipper.waiting = null;
    if (waiting) waiting();
  }

  // A screw on its way out finishes before any goes back in.
  while (flipper.screws.some(s => s.out === 'moving')) await wait(30);
  for (const s of flipper.screws) s.circle.hidden = true;
  await driveIn();
  await wait(120);
  showScrews(false);

  await play(flipper.anim, flipPics.frames, FLIP.turn - 1, 1);

  gut.view.classList.remove('shown');
  await wait(140);
  gut.view.hidden = true;
  gut.view.classList.remove('quick');
  flipper.anim.hidden = true;
  flipper.block.hidden = true;

  if (flipPics.unplug.length) {
    await wait(60);
    await play(flipper.leads, flipPics.unplug, UNPLUG.frames - 1, 1);
    await wait(40);
    flipper.leads.hidden = true;
  }
  stage = 'front';
  deskAway(false);
  nat.log('inside closed');
}

// ---- the inside's self-test ----------------------------------------------------------

async function waitForStage(wanted) {
  while (stage !== wanted) await wait(100);
}

function rockerCentre(n) {
  const rocker = gut.rockers.find(r => r.position.n === n);
  return rocker ? rocker.el : null;
}

/** Presses a board point, then the card's choice k. */
async function pick(point, k) {
  if (!pressOn(gut.hits[point])) nat.log('GT no ' + point);
  await wait(300);
  const choice = gut.card.hidden ? null : gut.card.querySelector('.choice[data-k="' + k + '"]');
  if (choice) choice.click();
  else nat.log('GT no option ' + point + ' ' + k);
  await wait(500);
}

function elementName(e) {
  if (!e) return 'nothing';
  return (typeof e.className === 'string' && e.className) || e.id || e.tagName;
}

/** The inside, worked through its parts in fast mode (every move jumps to its end). */
async function gutTest() {
  gutFast = true;
  await wait(1500);
  setGut(true);
  await waitForStage('screws');
  await wait(400);
  nat.log('GT shot screws');

  pressOn(flipper.screws[0].circle);
  await wait(900);
  pressOn(flipper.block);
  await waitForStage('inside');
  await wait(300);
  nat.log('GT shot open');
  await wait(2500);

  pressOn(rockerCentre(3));
  await wait(700);
  await pick('bb_clip', 4);
  await pick('bb_early', 2);
  await pick('ts_bass', 2);
  await pick('ts_ver', 1);
  nat.log('GT TSVER ' + idx('ts_ver'));

  pressOn(rockerCentre(7));
  await wait(700);
  const title = gut.card.hidden ? null : gut.card.querySelector('.title');
  nat.log('GT CARD ' + (gut.card.hidden ? 'hidden' : title ? title.textContent : '?'));

  await pick('klon_clip', 3);
  await pick('bd_fat', 1);

  pressOn(gut.hits.bb_clip);
  await wait(300);
  const hold = gut.card.hidden ? null : gut.card.querySelector('.hold');
  if (hold) {
    pressOn(hold, 1);
    await wait(400);
    const whileHeld = MODS.bb_diodes ? MODS.bb_diodes.value : null;
    releaseOn(hold, 1);
    await wait(400);
    nat.log('GT HOLD ' + whileHeld + ' ' + (MODS.bb_diodes ? MODS.bb_diodes.value : null));
  } else {
    nat.log('GT HOLD no button');
  }

  closeCard();
  const bass = GUT.mods.bb_bass;
  zoomAt(2.5, bass.x, bass.y, false);
  await wait(300);
  const hit = gut.hits.bb_bass;
  const { clientX, clientY } = centreOf(hit);
  const there = document.elementFromPoint(clientX, clientY);
  nat.log('GT zoom ' + Z.z.toFixed(2) + (there === hit ? ' hit ok' : ' hit wrong: ' + elementName(there)));
  if (there) pressOn(there);
  await wait(300);
  const second = gut.card.hidden ? null : gut.card.querySelector('.choice[data-k="2"]');
  if (second) second.click();
  await wait(500);

  // Zooming closes the card: the socket's card is opened again for the shot.
  zoomTo(1, 0, 0, false);
  await wait(200);
  openGutCard('bb_bass');
  await wait(800);
  nat.log('GT shot card');
  await wait(2500);
  closeCard();

  tap('ts_ver', 0);
  await wait(200);
  const list = await nat.mods();
  const values = {};
  for (const m of Array.isArray(list) ? list : []) values[m.id] = m.value;
  nat.log('GT MODS ' + JSON.stringify(values));
  nat.log('GT done');
}

function loadSilk() {
  if (!document.fonts || typeof document.fonts.load !== 'function') return Promise.resolve();
  return document.fonts.load('700 16px Silk').then(() => {}, () => {});
}

// Escape, while the inside shows: the card, else the zoom, else the inside itself.
// Open sheets and the settings box have it first.
document.addEventListener('keydown', e => {
  if (e.key !== 'Escape' || stage === 'front' || !box.hidden || sheetOpen()) return;
  e.preventDefault();
  if (gut.card && !gut.card.hidden) closeCard();
  else if (Z.z > 1.001) zoomTo(1, 0, 0, true);
  else setGut(false);
}, true);

const insideButton = document.getElementById('inside');
insideButton.addEventListener('click', e => {
  e.stopPropagation();
  setGut(stage === 'front');
});
insideButton.addEventListener('pointerenter', loadFlip);
setTimeout(loadFlip, PRELOAD_MS);

gutBuild();
if (window.__gutTest && typeof gutTest === 'function') gutTest();
