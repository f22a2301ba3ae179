// Circuit names on the tapes, light colours, knob marks and the Customize sheet.
// Names and colours are app-wide (names.json); the supply of two circuits is a mod,
// saved with the project.

const CIRCUITS = [
  { key: 'ts10', tape: 'left', i: 0, l1: '', l2: 'Ten Screamer', what: 'Left tape, circuit 1 of 3' },
  { key: 'ts808', tape: 'left', i: 1, l1: '', l2: 'Eight Screamer', what: 'Left tape, circuit 2 of 3' },
  { key: 'ts9', tape: 'left', i: 2, l1: '', l2: 'Nine Screamer', what: 'Left tape, circuit 3 of 3' },
  { key: 'kat', tape: 'mid', i: 0, l1: 'Klean', l2: 'Boost', what: 'Middle tape' },
  { key: 'bb', tape: 'right', i: 0, l1: 'Blues', l2: 'Buster', what: 'Right tape, circuit 1 of 3' },
  { key: 'bd', tape: 'right', i: 1, l1: 'Blues', l2: 'Courier', what: 'Right tape, circuit 2 of 3' },
  { key: 'klon', tape: 'right', i: 2, l1: 'Goldrush', l2: 'Driver', what: 'Right tape, circuit 3 of 3' },
  { key: 'fuzz', tape: 'drawer', i: 0, l1: 'Secret', l2: 'Fuzz', what: 'The drawer' }
];
const CIRCUIT = new Map(CIRCUITS.map(c => [c.key, c]));
const TAPES = ['left', 'mid', 'right', 'drawer'];
const TAPE_HEADING = { left: 'LEFT TAPE', mid: 'MIDDLE TAPE', right: 'RIGHT TAPE', drawer: 'THE DRAWER' };

const MAXLEN = 24;
const LED_RE = /^#[0-9a-fA-F]{6}$/;

const LIGHT = { left: 'l_ts', mid: 'l_kk', right: 'l_bb', drawer: 'd_lit' };
const LIGHT_FILE = { l_ts: 'c_led_l_ts.png', l_kk: 'c_led_l_kk.png', l_bb: 'c_led_l_bb.png', d_lit: 'd_lit.png' };
const DEFAULT_LED = { left: '#20c840', mid: '#ffa21a', right: '#2f6bff', drawer: '#ff5a1a' };
const SWATCHES = [
  ['Green', '#20c840'], ['Amber', '#ffa21a'], ['Red', '#ff3b1f'],
  ['Blue', '#2f6bff'], ['Purple', '#9a4dff'], ['White', '#f2f4ff']
];
const SUPPLY_MOD = { bd: 'bd_vcc', fuzz: 'fuzz_vcc' };

// Knob settings per circuit (0 fully left, 1 fully right). MARKS show as dots on the
// rims; STARTS are double-click targets only. Both equal the processor's own starts.
const MARKS = {
  ts10: { k2: 0.57, k6: 0.50, k1: 0.60 },
  bb: { k5: 0.70, k7: 0.80, k4: 0.80 },
  klon: { k5: 0.40, k7: 0.60, k4: 0.40 }
};
const STARTS = {
  ts808: { k2: 0.50, k6: 0.50, k1: 0.39 },
  ts9: { k2: 0.50, k6: 0.50, k1: 0.39 },
  bd: { k5: 0.50, k7: 0.50, k4: 0.41 }
};

let NAMESTORE = { names: {}, leds: {} };
let MODS = {};

function esc(value) {
  return String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

function cut(text) {
  return Array.from(text).slice(0, MAXLEN).join('');
}

function circuitOn(tape) {
  if (tape === 'mid') return 'kat';
  if (tape === 'drawer') return 'fuzz';
  const sel = tape === 'left' ? 'ts_ver' : 's1_model';
  const list = CIRCUITS.filter(c => c.tape === tape);
  const i = Math.min(list.length - 1, Math.max(0, idx(sel)));
  return list[i].key;
}

function nameOf(key) {
  const c = CIRCUIT.get(key);
  return NAMESTORE.names[key] || (c ? [c.l1, c.l2] : ['', '']);
}

function fullName(key) {
  return nameOf(key).filter(s => s !== '').join(' ');
}

function ledOf(key) {
  return NAMESTORE.leds[key] || null;
}

function supplyOf(key) {
  if (key === 'kat') return 18;
  const mod = SUPPLY_MOD[key];
  if (!mod) return 9;
  return MODS[mod] && MODS[mod].value > 0.5 ? 18 : 9;
}

function startOf(id) {
  const knob = Object.keys(KNOB_ID).find(k => KNOB_ID[k] === id);
  if (!knob) return undefined;
  const tape = id.startsWith('ts_') ? 'left' : id.startsWith('s1_') ? 'right' : null;
  if (!tape) return undefined;
  const key = circuitOn(tape);
  const set = MARKS[key] || STARTS[key] || {};
  return set[knob];
}

// ---- the store and its file ------------------------------------------------------

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Keeps only what makes sense, so a hand-edited or cut-off file cannot break the panel.
function loadNames(text) {
  NAMESTORE = { names: {}, leds: {} };
  let data;
  try { data = JSON.parse(text); } catch (_) { return; }
  if (!isObject(data)) return;
  if (isObject(data.names)) {
    for (const key of Object.keys(data.names)) {
      const v = data.names[key];
      if (CIRCUIT.has(key) && Array.isArray(v) && v.length === 2 &&
          typeof v[0] === 'string' && typeof v[1] === 'string')
        NAMESTORE.names[key] = [cut(v[0]), cut(v[1])];
    }
  }
  if (isObject(data.leds)) {
    for (const key of Object.keys(data.leds)) {
      const v = data.leds[key];
      if (CIRCUIT.has(key) && typeof v === 'string' && LED_RE.test(v))
        NAMESTORE.leds[key] = v;
    }
  }
}

let saveTimer = null;
function saveNames() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    nat.setNames(JSON.stringify(NAMESTORE));
  }, 250);
}

function setName(key, pair) {
  const c = CIRCUIT.get(key);
  if (pair[0] === c.l1 && pair[1] === c.l2) delete NAMESTORE.names[key];
  else NAMESTORE.names[key] = [pair[0], pair[1]];
}

function setLed(key, colour) {
  const tape = CIRCUIT.get(key).tape;
  if (colour.toLowerCase() === DEFAULT_LED[tape]) delete NAMESTORE.leds[key];
  else NAMESTORE.leds[key] = colour;
}

function loadMods(list) {
  if (!Array.isArray(list)) return;
  MODS = {};
  for (const m of list) if (m && typeof m.id === 'string') MODS[m.id] = m;
  syncSupply();
  if (typeof gutSync === 'function') gutSync();
  redraw();
}

// ---- fitting a name to its tape --------------------------------------------------

const SMALL = 0.36;
const BIG = 0.53;
const MIN = 0.7;

function outline(tape) {
  return tape === 'drawer' ? window.GEO.drawer.tape : window.GEO.tapes[tape];
}

function creaseAt(y) {
  const pts = window.GEO.tapes.mid.crease;
  let best = pts[0];
  for (const p of pts)
    if (Math.abs(p[0] - y) < Math.abs(best[0] - y) && p[0] > pts[0][0] + 2) best = p;
  return best[1];
}

function tapeBox(tape) {
  const t = outline(tape);
  const hp = 0.86 * t.h;
  const inset = 0.16 * t.h;
  let x0 = t.c[0] - t.w / 2 + inset;
  const x1 = t.c[0] + t.w / 2 - inset;
  let room = x1 - x0;
  if (tape === 'mid') {
    x0 = creaseAt(t.c[1] - 0.25 * hp) + 5;
    room = x1 - (creaseAt(t.c[1] + 0.25 * hp) + 5);
  }
  return { c: t.c, rot: t.rot, hp, x0, x1, room, align: tape === 'right' ? 'right' : 'left' };
}

let measureCtx = null;
function measure(text, px) {
  if (!measureCtx) measureCtx = document.createElement('canvas').getContext('2d');
  measureCtx.font = '400 ' + px + "px Marker, 'Permanent Marker', cursive";
  return measureCtx.measureText(text).width;
}

function fitLine(text, size, room) {
  if (text === '') return { fits: true, size, use: 0 };
  const width = measure(text, size);
  if (width <= room) return { fits: true, size, use: width / room };
  const scaled = size * room / width;
  if (scaled >= MIN * size) return { fits: true, size: scaled, use: 1 };
  return { fits: false, size: MIN * size, use: 1 };
}

function fits(pair, tape) {
  const b = tapeBox(tape);
  const first = fitLine(pair[0], SMALL * b.hp, b.room);
  const name = fitLine(pair[1], BIG * b.hp, b.room);
  return {
    fits: first.fits && name.fits,
    use: Math.max(first.use, name.use),
    tight: first.size < SMALL * b.hp - 0.1 || name.size < BIG * b.hp - 0.1,
    first, name, box: b
  };
}

// ---- lettering -------------------------------------------------------------------

const tapeEls = {};

function tapeLayers() {
  if (tapeEls.left) return true;
  const ink = document.getElementById('tapeink');
  const dink = document.getElementById('dtapeink');
  if (!ink || !dink) return false;
  for (const tape of TAPES) {
    const el = document.createElement('div');
    el.className = 'letters';
    (tape === 'drawer' ? dink : ink).appendChild(el);
    tapeEls[tape] = el;
  }
  return true;
}

function letter(el, key, tape) {
  const pair = nameOf(key);
  const f = fits(pair, tape);
  const b = f.box;
  const lines = [];
  if (pair[0] !== '') lines.push({ text: pair[0], size: f.first.size });
  lines.push({ text: pair[1], size: f.name.size });
  const total = lines.reduce((s, l) => s + 1.02 * l.size, 0);
  const top = b.c[1] - total / 2;
  const region = window.GEO.drawer.region;
  const dx = tape === 'drawer' ? region[0] : 0;
  const dy = tape === 'drawer' ? region[1] : 0;
  el.style.left = (b.x0 - dx) + 'px';
  el.style.top = (top - dy) + 'px';
  el.style.width = (b.x1 - b.x0) + 'px';
  el.style.textAlign = b.align;
  el.style.transformOrigin = (b.align === 'right' ? 'right' : 'left') + ' center';
  el.style.transform = 'rotate(' + b.rot + 'deg)';
  el.textContent = '';
  let y = top;
  for (const l of lines) {
    const lh = 1.02 * l.size;
    const div = document.createElement('div');
    div.textContent = l.text;
    div.style.fontSize = l.size + 'px';
    div.style.lineHeight = lh + 'px';
    div.style.paddingLeft = (tape === 'mid' ? Math.max(0, creaseAt(y + lh / 2) + 5 - b.x0) : 0) + 'px';
    el.appendChild(div);
    y += lh;
  }
  el._key = key;
  el._dirty = false;
}

function drawTapes() {
  if (!tapeLayers()) return;
  for (const tape of TAPES) {
    const el = tapeEls[tape];
    const key = circuitOn(tape);
    if (el._key !== key || el._dirty) letter(el, key, tape);
  }
}

function relayTapes() {
  for (const tape of TAPES) if (tapeEls[tape]) tapeEls[tape]._dirty = true;
  drawTapes();
  if (typeof gutNames === 'function') gutNames();
}

// ---- knob marks ------------------------------------------------------------------

let markEls = null;

function drawMarks() {
  const parts = document.getElementById('parts');
  if (!parts) return;
  if (!markEls) {
    markEls = {};
    const G = window.GEO;
    for (const key of Object.keys(MARKS)) {
      markEls[key] = [];
      for (const knob of Object.keys(MARKS[key])) {
        const a = (-150 + 300 * MARKS[key][knob]) * Math.PI / 180;
        const [cx, cy] = G.knob_top[knob];
        const dot = document.createElement('div');
        dot.className = 'mark gone';
        dot.style.left = (cx + G.knob_rim * Math.sin(a) - 6) + 'px';
        dot.style.top = (cy - G.knob_rim * Math.cos(a) * 0.94 - 5) + 'px';
        dot.style.transform = 'rotate(' + (a * 180 / Math.PI).toFixed(1) + 'deg)';
        parts.appendChild(dot);
        markEls[key].push(dot);
      }
    }
  }
  const shownKeys = [circuitOn('left'), circuitOn('right')];
  for (const key of Object.keys(markEls))
    for (const dot of markEls[key]) dot.classList.toggle('gone', !shownKeys.includes(key));
}

// ---- recoloured lights -----------------------------------------------------------

function hueSat(colour) {
  const r = parseInt(colour.slice(1, 3), 16) / 255;
  const g = parseInt(colour.slice(3, 5), 16) / 255;
  const b = parseInt(colour.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  let h = 0;
  if (d > 0) {
    if (max === r) h = 60 * (((g - b) / d) % 6);
    else if (max === g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
  return { H: h, S: max > 0 ? d / max : 0 };
}

function hsvRgb(H, s, v) {
  const k = ((Math.floor(H / 60) % 6) + 6) % 6;
  const f = H / 60 - Math.floor(H / 60);
  const p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  return [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][k];
}

// Turns the hue of every pixel (RGBA bytes) to H, keeping brightness and alpha, so the
// highlights and the glow on the paint stay as rendered.
function tintPixels(data, H, S) {
  const gain = Math.min(1, 1.15 * S);
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i] / 255, g = data[i + 1] / 255, b = data[i + 2] / 255;
    const max = Math.max(r, g, b);
    if (max <= 0) continue;
    const s = (max - Math.min(r, g, b)) / max * gain;
    const rgb = hsvRgb(H, s, max);
    data[i] = Math.round(rgb[0] * 255);
    data[i + 1] = Math.round(rgb[1] * 255);
    data[i + 2] = Math.round(rgb[2] * 255);
  }
  return data;
}

const tints = new Map();

function tint(file, colour) {
  const cacheKey = file + '|' + colour.toLowerCase();
  if (!tints.has(cacheKey)) {
    tints.set(cacheKey, new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => {
        try {
          const canvas = document.createElement('canvas');
          canvas.width = img.naturalWidth;
          canvas.height = img.naturalHeight;
          const c = canvas.getContext('2d');
          c.drawImage(img, 0, 0);
          const pixels = c.getImageData(0, 0, canvas.width, canvas.height);
          const { H, S } = hueSat(colour);
          tintPixels(pixels.data, H, S);
          c.putImageData(pixels, 0, 0);
          resolve(canvas.toDataURL('image/png'));
        } catch (e) { reject(e); }
      };
      img.onerror = () => reject(new Error('no picture ' + file));
      img.src = file;
    }));
    tints.get(cacheKey).catch(() => tints.delete(cacheKey));
  }
  return tints.get(cacheKey);
}

function drawLights() {
  for (const tape of TAPES) {
    const id = LIGHT[tape];
    const el = document.getElementById(id);
    if (!el) continue;
    const want = ledOf(circuitOn(tape));
    if (el._want === want) continue;
    el._want = want;
    if (!want) { el.src = LIGHT_FILE[id]; continue; }
    tint(LIGHT_FILE[id], want).then(url => { if (el._want === want) el.src = url; }, () => {});
  }
}

// ---- the Customize sheet ---------------------------------------------------------

let sheet = null;
let supplyEls = {};

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function sheetOpen() {
  return !!sheet && !sheet.hidden;
}

function makeSheet() {
  sheet = el('div');
  sheet.id = 'qb';
  sheet.setAttribute('role', 'dialog');
  sheet.setAttribute('aria-labelledby', 'qbtitle');
  sheet.hidden = true;
  sheet.addEventListener('pointerdown', e => e.stopPropagation());
  sheet.addEventListener('click', e => e.stopPropagation());
  document.getElementById('stage').appendChild(sheet);
  document.getElementById('scrim').addEventListener('pointerdown', () => {
    if (sheetOpen()) closeNames();
  });
}

function shake(input) {
  input.classList.remove('shake');
  void input.offsetWidth;
  input.classList.add('shake');
  setTimeout(() => input.classList.remove('shake'), 400);
}

function supplyNote(key) {
  if (!SUPPLY_MOD[key] || supplyOf(key) !== 18) return '';
  const m = MODS[SUPPLY_MOD[key]];
  return ' \u00b7 18 V: ' + (m && m.note ? m.note : '');
}

function setSupply(key, volts) {
  const mod = SUPPLY_MOD[key];
  const v = volts === 18 ? 1 : 0;
  if (MODS[mod]) MODS[mod].value = v;
  syncSupply();
  nat.mods('set', mod, v).then(loadMods);
  nat.log('supply ' + key + ' ' + volts + ' V');
}

function syncSupply() {
  if (!sheetOpen()) return;
  for (const key of Object.keys(supplyEls)) {
    const s = supplyEls[key];
    const volts = supplyOf(key);
    s.b9.classList.toggle('sel', volts === 9);
    s.b18.classList.toggle('sel', volts === 18);
    s.b9.setAttribute('aria-checked', String(volts === 9));
    s.b18.setAttribute('aria-checked', String(volts === 18));
    s.note.textContent = supplyNote(key);
  }
}

function fitBar(bar, f) {
  bar.firstChild.style.width = Math.min(100, f.use * 100) + '%';
  bar.classList.toggle('tight', f.fits && f.tight);
  bar.classList.toggle('over', !f.fits);
}

function nameField(c, line, msg, bar) {
  const input = el('input', 'namefield ' + (line === 0 ? 'l1' : 'l2'));
  input.type = 'text';
  input.maxLength = MAXLEN;
  input.value = nameOf(c.key)[line];
  input.dataset.key = c.key;
  input.setAttribute('aria-label', c.what + (line === 0 ? ', first line' : ', name'));
  input.addEventListener('input', () => {
    const text = input.value.replace(/\s+/g, ' ').replace(/^ /, '');
    const old = nameOf(c.key);
    const pair = old.slice();
    pair[line] = text;
    const f = fits(pair, c.tape);
    if (!f.fits && text.length > old[line].length) {
      input.value = old[line];
      msg.textContent = ' \u00b7 That is as much as fits on the tape.';
      shake(input);
      return;
    }
    if (input.value !== text) input.value = text;
    msg.textContent = '';
    setName(c.key, pair);
    fitBar(bar, f);
    saveNames();
    relayTapes();
    redraw();
  });
  input.addEventListener('keydown', e => {
    if (e.key === 'Enter') { e.preventDefault(); closeNames(); }
  });
  return input;
}

function lightCell(c) {
  const cell = el('div', 'lights');
  const current = (ledOf(c.key) || DEFAULT_LED[c.tape]).toLowerCase();
  const buttons = [];
  const pick = colour => {
    setLed(c.key, colour);
    const now = (ledOf(c.key) || DEFAULT_LED[c.tape]).toLowerCase();
    let any = true;
    for (const [b, col] of buttons) {
      const sel = col === now;
      b.classList.toggle('sel', sel);
      if (sel) any = false;
    }
    anyWrap.classList.toggle('sel', any);
    saveNames();
    drawLights();
  };
  for (const [title, colour] of SWATCHES) {
    const b = el('button', 'swatch');
    b.type = 'button';
    b.title = title;
    b.setAttribute('aria-label', title);
    b.style.background = colour;
    b.classList.toggle('sel', colour === current);
    b.addEventListener('click', () => pick(colour));
    buttons.push([b, colour]);
    cell.appendChild(b);
  }
  const anyWrap = el('label', 'swatch any');
  anyWrap.title = 'Any colour';
  const input = el('input');
  input.type = 'color';
  input.value = current;
  input.setAttribute('aria-label', 'Any colour');
  input.addEventListener('input', () => { if (LED_RE.test(input.value)) pick(input.value); });
  anyWrap.appendChild(input);
  anyWrap.classList.toggle('sel', !SWATCHES.some(s => s[1] === current));
  cell.appendChild(anyWrap);
  return cell;
}

function supplyCell(c, note) {
  if (SUPPLY_MOD[c.key]) {
    const group = el('div', 'supply');
    group.setAttribute('role', 'radiogroup');
    group.setAttribute('aria-label', c.what + ', supply');
    const b9 = el('button', '', '9\u00a0V');
    const b18 = el('button', '', '18\u00a0V');
    for (const [b, volts] of [[b9, 9], [b18, 18]]) {
      b.type = 'button';
      b.setAttribute('role', 'radio');
      b.addEventListener('click', () => setSupply(c.key, volts));
      group.appendChild(b);
    }
    supplyEls[c.key] = { b9, b18, note };
    return group;
  }
  if (c.key === 'kat') {
    const fixed = el('span', 'fixed', '18\u00a0V always');
    fixed.title = 'The board runs it at 18 V. At 9 V it starves and sputters.';
    return fixed;
  }
  const fixed = el('span', 'fixed', '9\u00a0V');
  fixed.title = 'Runs on 9 V, as the real pedal does.';
  return fixed;
}

function keeleyButton() {
  const m = MODS.bd_keeley;
  const b = el('button', 'modbtn', 'Mod: ' + (m.value < 0.5 ? 'on' : 'off (stock)'));
  b.type = 'button';
  b.title = 'The same as DIP switch 6 inside the pedal';
  b.addEventListener('click', () => {
    const v = MODS.bd_keeley.value < 0.5 ? 1 : 0;
    MODS.bd_keeley.value = v;
    drawNames();
    nat.mods('set', 'bd_keeley', v).then(loadMods);
    nat.log('keeley ' + (v === 1 ? 'off' : 'on'));
  });
  return b;
}

function drawNames() {
  if (!sheet) makeSheet();
  sheet.textContent = '';
  supplyEls = {};
  const title = el('div', 'qbtitle', 'Customize');
  title.id = 'qbtitle';
  sheet.appendChild(title);
  sheet.appendChild(el('div', 'qbsub', 'Your names go on the tapes and in the order line. Names and lights are the same in every project. The supply is saved with each project.'));
  const heads = el('div', 'qbrow qbheads');
  for (const h of ['NAME', 'LIGHT', 'SUPPLY']) heads.appendChild(el('div', '', h));
  sheet.appendChild(heads);
  const list = el('div', 'qblist');
  let tape = null;
  for (const c of CIRCUITS) {
    if (c.tape !== tape) {
      tape = c.tape;
      list.appendChild(el('div', 'qbsection', TAPE_HEADING[tape]));
    }
    const row = el('div', 'qbrow');
    const msg = el('span', 'qbmsg');
    const note = el('span', 'qbnote');
    const bar = el('div', 'fitbar');
    bar.title = 'How much of the tape the name uses';
    bar.appendChild(el('i'));
    const nameCell = el('div', 'qbname');
    nameCell.appendChild(nameField(c, 0, msg, bar));
    nameCell.appendChild(nameField(c, 1, msg, bar));
    nameCell.appendChild(bar);
    fitBar(bar, fits(nameOf(c.key), c.tape));
    row.appendChild(nameCell);
    row.appendChild(lightCell(c));
    row.appendChild(supplyCell(c, note));
    list.appendChild(row);
    const under = el('div', 'qbunder');
    under.appendChild(el('span', '', c.what));
    under.appendChild(msg);
    under.appendChild(note);
    note.textContent = supplyNote(c.key);
    if (c.key === 'bd' && MODS.bd_keeley) under.appendChild(keeleyButton());
    list.appendChild(under);
  }
  sheet.appendChild(list);
  const foot = el('div', 'qbfoot');
  const reset = el('button', '', 'Reset to Defaults');
  reset.id = 'qb_reset';
  reset.type = 'button';
  reset.addEventListener('click', () => {
    NAMESTORE = { names: {}, leds: {} };
    saveNames();
    relayTapes();
    drawLights();
    redraw();
    drawNames();
    nat.log('names reset');
  });
  const done = el('button', 'primary', 'Done');
  done.id = 'qb_done';
  done.type = 'button';
  done.addEventListener('click', closeNames);
  foot.appendChild(reset);
  foot.appendChild(done);
  sheet.appendChild(foot);
  syncSupply();
}

function openNames(key) {
  const menu = document.getElementById('ctx');
  if (menu) menu.hidden = true;
  const settings = document.getElementById('settings');
  if (settings) settings.hidden = true;
  if (!sheet) makeSheet();
  sheet.hidden = false;
  document.getElementById('scrim').hidden = false;
  drawNames();
  const want = key && CIRCUIT.has(key) ? sheet.querySelector('input.l1[data-key="' + key + '"]') : null;
  const field = want || sheet.querySelector('input.namefield');
  if (field) { field.focus(); field.select(); }
  nat.log('names opened' + (key ? ' at ' + key : ''));
}

function closeNames() {
  if (!sheetOpen()) return;
  sheet.hidden = true;
  document.getElementById('scrim').hidden = true;
  nat.log('names closed');
}

document.addEventListener('keydown', e => {
  if (sheetOpen() && e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    closeNames();
  }
}, true);
