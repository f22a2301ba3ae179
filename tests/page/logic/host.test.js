'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('./page');

const IN_0DB = (4.47 - 0.5) / 19.5;

function near(actual, expected, what, tolerance = 1e-9) {
  assert.ok(Math.abs(actual - expected) < tolerance, (what || '') + ': ' + actual + ' is not ' + expected);
}

function input(page, el, value) {
  el.value = String(value);
  el.dispatchEvent(new page.window.Event('input', { bubbles: true }));
}

test('the frame scales to the window, the height limiting too', async () => {
  for (const [size, want] of [[[800, 950], 0.5], [[1600, 950], 0.5], [[1600, 1900], 1], [[400, 1900], 0.25]]) {
    const page = await openPage({ size });
    assert.equal(page.ev('scale'), want, JSON.stringify(size));
    assert.equal(page.$('frame').style.transform, 'scale(' + want + ')');
  }
});

test('start-up: one getState, names, mods, the build line and the log lines', async () => {
  const page = await openPage({ state: { build: 'QUILLARBET 1.1.0  BUILD Dec  1 2026 09:00:00', slot: { standalone: true } } });
  assert.deepEqual(page.calls.filter(c => c[0] !== 'log').map(c => c[0]), ['getState', 'getNames', 'mods']);
  assert.deepEqual(page.logs(), ['geometry loaded: 7 pictures, 30 drawer frames',
    'panel drawn: 24 controls, drawer in, standalone']);
  assert.equal(page.$('build').textContent, 'QUILLARBET 1.1.0  BUILD Dec  1 2026 09:00:00');
});

test('the stored page settings: JSON overlaid on the drawer shut, anything else falls back', async () => {
  const rows = [
    ['{"open":true,"desk":"lead"}', { open: true, desk: 'lead' }, 29],
    ['{"desk":"note"}', { open: false, desk: 'note' }, 0],
    ['not json', { open: false }, 0],
    ['[1,2]', { open: false }, 0],
    ['', { open: false }, 0]
  ];
  for (const [ui, want, frame] of rows) {
    const page = await openPage({ state: { ui } });
    assert.deepEqual(JSON.parse(JSON.stringify(page.ev('UI'))), want, ui);
    assert.equal(page.ev('drawer').frame, frame, ui);
  }
});

test('send, tap, flip and cycle', async () => {
  const page = await openPage();
  const [send, tap, flip, cycle] = ['send', 'tap', 'flip', 'cycle'].map(f => page.ev(f));
  page.clear();
  send('nope', 0.5);
  tap('nope', 0.5);
  send('ts_tone', 1.5);
  send('ts_tone', 1);
  send('ts_tone', Number.NaN);
  assert.deepEqual(page.calls.filter(c => c[0] !== 'log'), [['setParam', 'ts_tone', 1]]);
  page.clear();
  tap('ts_tone', -2);
  flip('ts_on');
  cycle('ts_ver');
  assert.deepEqual(page.calls.filter(c => c[0] !== 'log'), [
    ['gesture', 'ts_tone', true], ['setParam', 'ts_tone', 0], ['gesture', 'ts_tone', false],
    ['gesture', 'ts_on', true], ['setParam', 'ts_on', 1], ['gesture', 'ts_on', false],
    ['gesture', 'ts_ver', true], ['setParam', 'ts_ver', 0.5], ['gesture', 'ts_ver', false]]);
  cycle('ts_ver');
  cycle('ts_ver');
  assert.equal(page.n('ts_ver'), 0);
  assert.equal(page.ev('idx')('ts_ver'), 0);
});

test('a tick moves what is not held, ignores unknown ids and logs every id', async () => {
  const page = await openPage();
  page.clear();
  page.emit('tick', { ts_tone: 0.125, ghost: 0.5 });
  assert.equal(page.n('ts_tone'), 0.125);
  assert.equal(page.ev('P').ghost, undefined);
  assert.deepEqual(page.logs(), ['host moved ts_tone to 0.125', 'host moved ghost to 0.500']);
});

test('level faders show dB and map back to the parameters', async () => {
  const page = await openPage({ state: { values: { in_volts: (8.94 - 0.5) / 19.5, out: (6 + 24) / 48 } } });
  assert.equal(page.$('fin_v').textContent, '+6.0 dB');
  assert.equal(page.$('fout_v').textContent, '+6.0 dB');
  assert.equal(page.$('fin').style.getPropertyValue('--f'), (100 * 25.0206 / 32).toFixed(1) + '%');
  const lvlNorm = page.ev('lvlNorm');
  const rows = [
    ['in', 0, IN_0DB],
    ['in', 13, (4.47 * Math.pow(10, 13 / 20) - 0.5) / 19.5],
    ['in', -40, 0],
    ['out', -24, 0],
    ['out', 12, 0.75]
  ];
  for (const [side, db, want] of rows) near(lvlNorm(side, db), want, side + ' ' + db);
  page.emit('tick', { in_volts: IN_0DB + 0.0001 });
  assert.equal(page.$('fin_v').textContent, '0.0 dB');
});

test('dragging the output fader is one gesture; a tick meanwhile does not move it', async () => {
  const page = await openPage();
  const fader = page.$('fout');
  page.clear();
  page.pointer(fader, 'pointerdown');
  input(page, fader, 3);
  input(page, fader, 6);
  page.emit('tick', { out: 0.25 });
  assert.equal(page.$('fout_v').textContent, '+6.0 dB');
  input(page, fader, 7.5);
  page.pointer(fader, 'pointerup');
  assert.deepEqual(page.sent('gesture'), [['out', true], ['out', false]]);
  assert.deepEqual(page.sent('setParam').map(s => s[1]), [27 / 48, 30 / 48, 31.5 / 48]);
  assert.equal(page.$('fout_v').textContent, '+7.5 dB');
  page.emit('tick', { out: 0.25 });
  assert.equal(page.$('fout_v').textContent, '-12.0 dB');
  assert.equal(page.$('fout').value, '-12');
});

test('arrow keys make a whole gesture per step; a double-click puts the input at 0 dB', async () => {
  const page = await openPage({ state: { values: { in_volts: 0.9 } } });
  const fader = page.$('fin');
  page.clear();
  input(page, fader, 2.5);
  assert.deepEqual(page.sent('gesture'), [['in_volts', true], ['in_volts', false]]);
  page.clear();
  page.pointer(fader, 'pointerdown');
  page.mouse(fader, 'dblclick');
  near(page.n('in_volts'), IN_0DB);
  assert.equal(page.$('fin_v').textContent, '0.0 dB');
  assert.deepEqual(page.sent('gesture'), [['in_volts', true], ['in_volts', false], ['in_volts', true], ['in_volts', false]]);
  assert.equal(page.ev('held').size, 0);
});

test('meters: the peak picks the class, the bar falls 1.5 dB an event', async () => {
  const page = await openPage();
  const bar = page.$('m_out');
  const rows = [[1.0, 'clip'], [0.6, 'hot'], [0.5, ''], [0, '']];
  for (const [peak, cls] of rows) {
    page.emit('meter', { in: 0, out: peak });
    assert.equal(bar.className, cls, String(peak));
  }
  // From 0 dB the falling level went -1.5, -3, -4.5 for the three quieter events.
  assert.equal(bar.style.transform, 'scaleX(' + ((60 - 4.5) / 60).toFixed(3) + ')');
  page.emit('meter', {});
  assert.equal(bar.style.transform, 'scaleX(' + ((60 - 6) / 60).toFixed(3) + ')');
});

test('the input meter shows the level the pedals take: the peak plus the input dB', async () => {
  const page = await openPage({ state: { values: { in_volts: (8.94 - 0.5) / 19.5 } } });
  page.emit('meter', { in: 0.1, out: 0 });
  const level = -20 + 20 * Math.log10(2);
  assert.equal(page.$('m_in').style.transform, 'scaleX(' + ((level + 60) / 60).toFixed(3) + ')');
  assert.equal(page.$('m_in').className, '');
});

test('a meter before the state has come is ignored', async () => {
  const page = await openPage({ answers: { getState: () => new Promise(() => {}) } });
  page.emit('meter', { in: 1, out: 1 });
  assert.equal(page.$('m_out').className, '');
  assert.equal(page.$('m_out').style.transform, '');
});

test('the settings box: SETTINGS toggles it, presses elsewhere close it, faders do not', async () => {
  const page = await openPage();
  const box = page.$('settings');
  page.$('gear').click();
  assert.equal(box.hidden, false);
  assert.ok(page.logs().includes('settings opened'));
  page.pointer(page.$('sv'), 'pointerdown');
  page.pointer(page.$('fin'), 'pointerdown');
  page.pointer(page.$('fin'), 'pointerup');
  assert.equal(box.hidden, false);
  page.pointer(page.hit('logo'), 'pointerdown');
  assert.equal(box.hidden, true);
  page.pointer(page.$('gear'), 'pointerdown');
  page.$('gear').click();
  assert.equal(box.hidden, false);
  page.pointer(page.$('gear'), 'pointerdown');
  page.$('gear').click();
  assert.equal(box.hidden, true);
});

test('Ctrl+comma opens the settings box and closes the menu; Escape closes the box', async () => {
  const page = await openPage();
  page.$('ctx').hidden = false;
  const e = page.key(page.document.body, ',', { ctrlKey: true });
  assert.equal(e.defaultPrevented, true);
  assert.equal(page.$('settings').hidden, false);
  assert.equal(page.$('ctx').hidden, true);
  page.key(page.document.body, 'Escape');
  assert.equal(page.$('settings').hidden, true);
  page.key(page.document.body, ',', { metaKey: true });
  assert.equal(page.$('settings').hidden, false);
});

test('the settings box level fields set the levels in dB and show them', async () => {
  const page = await openPage();
  const sv = page.$('sv');
  const so = page.$('so');
  assert.equal(sv.value, '0.0');
  const change = (el, value) => { el.value = value; el.dispatchEvent(new page.window.Event('change')); };
  change(sv, '6');
  near(page.n('in_volts'), (4.47 * Math.pow(10, 0.3) - 0.5) / 19.5);
  assert.equal(sv.value, '6.0');
  change(sv, 'loud');
  near(page.n('in_volts'), IN_0DB);
  change(so, '30');
  assert.equal(page.n('out'), 1);
  assert.equal(so.value, '24.0');
  sv.focus();
  sv.value = '3';
  page.emit('tick', { in_volts: 1 });
  assert.equal(sv.value, '3');
  assert.equal(page.$('fin_v').textContent, '+13.0 dB');
});

test('Customize opens the names sheet from the settings box', async () => {
  const page = await openPage();
  page.ev('openSettings')();
  page.$('names').click();
  assert.equal(page.$('qb').hidden, false);
  assert.equal(page.$('settings').hidden, true);
});

test('an uncaught page error is logged with its line, in both forms', async () => {
  const page = await openPage();
  page.clear();
  page.window.dispatchEvent(new page.window.ErrorEvent('error', { message: 'boom', lineno: 42 }));
  assert.deepEqual(page.logs(), ['error: boom @42', 'panel error: boom at 42']);
});

test('a promise rejected with nobody handling it logs its stack, else its message, else itself', async () => {
  const page = await openPage();
  page.clear();
  const rejected = reason => {
    const e = new page.window.Event('unhandledrejection');
    e.reason = reason;
    page.window.dispatchEvent(e);
  };
  rejected({ stack: 'Error: late\n    at gut.js:3', message: 'late' });
  rejected({ message: 'no stack' });
  rejected('plain words');
  rejected(undefined);
  assert.deepEqual(page.logs(), ['panel error: Error: late\n    at gut.js:3', 'panel error: no stack',
    'panel error: plain words', 'panel error: undefined']);
});

test('outside the editor a preview starts from __MOCK__ and exposes its hooks', async () => {
  const mock = {
    params: require('./state').panelState({ values: { ts_on: 1 } }).params,
    names: JSON.stringify({ names: { ts10: ['', 'Mock Tube'] } }),
    mods: () => [{ id: 'bd_keeley', value: 0 }]
  };
  const page = await openPage({ inside: false, mock });
  assert.equal(page.$('order').textContent.split('\u203a')[1], 'MOCK TUBE');
  assert.equal(page.ev('MODS').bd_keeley.value, 0);
  page.window.__tick({ ts_on: 0 });
  assert.equal(page.$('order').children[2].className, 'off');
  assert.equal(typeof page.window.__meter, 'function');
  assert.equal(typeof page.window.__slide, 'function');
  assert.equal(typeof page.window.__showFrame, 'function');
});

test('the desk never shows the scene it showed last', async () => {
  const scenes = ['battery', 'lead', 'picks', 'note', 'tape', 'slide', 'battery_pick', 'tape_pick'];
  for (const last of scenes) {
    for (let pick = 0; pick < 1; pick += 0.125) {
      const draws = [0.1, pick, 0.5];
      const page = await openPage({ state: { ui: JSON.stringify({ desk: last }) }, random: () => draws.shift() ?? 0.5 });
      const desk = page.ev('UI').desk;
      assert.notEqual(desk, last);
      assert.ok(scenes.includes(desk));
      assert.equal(page.$('desk').getAttribute('src'), 'desk_' + desk + '.webp');
      assert.deepEqual(page.sent('setUi'), [[JSON.stringify({ open: false, desk })]]);
    }
  }
  const empty = await openPage({ state: { ui: '{"desk":"lead"}' }, random: () => 0.34 });
  assert.ok(empty.$('desk').classList.contains('gone'));
  assert.deepEqual(empty.sent('setUi'), []);
});

test('a note on the desk sets a minor chord\'s m small', async () => {
  // Something on the desk, the note scene (third of the seven left), note 12.
  const draws = [0.1, 2 / 7 + 0.01, 11 / 18 + 0.01];
  const page = await openPage({ state: { ui: '{"desk":"lead"}' }, random: () => draws.shift() ?? 0.5 });
  const ink = page.$('deskink');
  assert.equal(ink.className, 'note');
  assert.equal(ink.children.length, 2);
  assert.equal(ink.children[0].textContent, 'C#m  A  E');
  assert.deepEqual(Array.from(ink.querySelectorAll('.m')).map(s => s.textContent), ['m']);
  assert.match(ink.style.transform, /^matrix\(/);
});
