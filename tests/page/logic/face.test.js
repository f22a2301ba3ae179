'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('./page');

function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) < 1e-9, (what || '') + ': ' + actual + ' is not ' + expected);
}

async function drag(page, el, frameDy, shiftKey = false) {
  const scale = page.ev('scale');
  page.pointer(el, 'pointerdown', { clientY: 500 });
  page.pointer(el, 'pointermove', { clientY: 500 + frameDy * scale / 2, shiftKey });
  page.pointer(el, 'pointermove', { clientY: 500 + frameDy * scale, shiftKey });
  page.pointer(el, 'pointerup', { clientY: 500 + frameDy * scale });
}

test('a knob drag: 250 frame pixels take it from 0 to 1, a fifth of that with Shift', async () => {
  const rows = [
    // start, frame pixels moved (down is positive), Shift, expected
    [0, -250, false, 1],
    [0, -250, true, 0.2],
    [0.5, 100, false, 0.1],
    [0.5, 500, false, 0],
    [0.3, -1000, false, 1]
  ];
  for (const [from, dy, shift, want] of rows) {
    const page = await openPage({ state: { values: { kat_level: from } } });
    page.clear();
    await drag(page, page.hit('k3'), dy, shift);
    near(page.n('kat_level'), want, JSON.stringify([from, dy, shift]));
    assert.deepEqual(page.sent('gesture'), [['kat_level', true], ['kat_level', false]]);
    // The move past the end sends nothing: the value did not change.
    const sets = page.sent('setParam');
    near(sets[sets.length - 1][1], want);
    assert.equal(new Set(sets.map(s => s[1])).size, sets.length);
  }
});

test('a knob at its end sends nothing more, and a tick for a held knob is ignored', async () => {
  const page = await openPage({ state: { values: { ts_drive: 1 } } });
  const knob = page.hit('k2');
  page.clear();
  page.pointer(knob, 'pointerdown', { clientY: 300 });
  page.pointer(knob, 'pointermove', { clientY: 200 });
  assert.equal(page.sent('setParam').length, 0);
  page.emit('tick', { ts_drive: 0.25, ts_tone: 0.75 });
  assert.equal(page.n('ts_drive'), 1);
  assert.equal(page.n('ts_tone'), 0.75);
  assert.deepEqual(page.logs().slice(-2), ['host moved ts_drive to 0.250', 'host moved ts_tone to 0.750']);
  page.pointer(knob, 'pointerup', { clientY: 200 });
  page.emit('tick', { ts_drive: 0.25 });
  assert.equal(page.n('ts_drive'), 0.25);
});

test('one wheel notch is one whole gesture of 0.02, or 0.004 with Shift', async () => {
  const page = await openPage({ state: { values: { s1_gain: 0.5 } } });
  const knob = page.hit('k5');
  page.clear();
  const wheel = new page.window.WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true });
  knob.dispatchEvent(wheel);
  assert.equal(wheel.defaultPrevented, true);
  near(page.n('s1_gain'), 0.52);
  knob.dispatchEvent(new page.window.WheelEvent('wheel', { deltaY: 3, shiftKey: true, bubbles: true, cancelable: true }));
  near(page.n('s1_gain'), 0.516);
  assert.deepEqual(page.calls.filter(c => c[0] !== 'log').map(c => c[0] + ' ' + c[2]),
    ['gesture true', 'setParam ' + 0.52, 'gesture false', 'gesture true', 'setParam ' + (0.52 - 0.004), 'gesture false']);
});

test('a double-click sets the starting setting of the circuit on the tape, else the default', async () => {
  const rows = [
    // knob, parameter, values before, expected
    ['k2', 'ts_drive', { ts_drive: 0.9, ts_ver: 0 }, 0.57],
    ['k2', 'ts_drive', { ts_drive: 0.9, ts_ver: 0.5 }, 0.5],
    ['k1', 'ts_vol', { ts_vol: 0.9, ts_ver: 1 }, 0.39],
    ['k4', 's1_a', { s1_a: 0.1, s1_model: 0.5 }, 0.41],
    ['k7', 's1_tone', { s1_tone: 0.1, s1_model: 1 }, 0.6],
    ['k3', 'kat_level', { kat_level: 0.9 }, 0.23],
    ['d1', 'logo_vol', { logo_vol: 0.1 }, 0.66]
  ];
  for (const [knob, id, values, want] of rows) {
    const page = await openPage({ state: { values } });
    page.mouse(page.hit(knob), 'dblclick');
    near(page.n(id), want, knob + ' ' + JSON.stringify(values));
  }
});

test('the knob picture shows one of 128 frames of the sprite', async () => {
  const page = await openPage({ state: { values: { ts_vol: 0.5, ts_drive: 1, ts_tone: 0 } } });
  assert.equal(page.hit('k1').style.backgroundPosition, '0px -844px');
  assert.equal(page.hit('k2').style.backgroundPosition, '-2835px -1477px');
  assert.equal(page.hit('k6').style.backgroundPosition, '0px 0px');
});

test('levers flip their parameter; the Fat lever only with the Blues Courier and its mod in', async () => {
  const page = await openPage();
  page.clear();
  page.pointer(page.hit('t_boost'), 'pointerdown');
  assert.equal(page.n('kat_boost'), 1);
  assert.deepEqual(page.sent('gesture'), [['kat_boost', true], ['kat_boost', false]]);
  page.pointer(page.hit('t_kb'), 'pointerdown', { button: 2 });
  assert.equal(page.n('kb_pre'), 1);

  const phatShown = () => !page.$('c_phat').classList.contains('gone');
  page.pointer(page.hit('t_phat'), 'pointerdown');
  assert.equal(page.n('s1_phat'), 0);
  assert.equal(phatShown(), false);
  page.emit('tick', { s1_model: 0.5 });
  assert.equal(phatShown(), true);
  page.pointer(page.hit('t_phat'), 'pointerdown');
  assert.equal(page.n('s1_phat'), 1);
  page.emit('mods', [{ id: 'bd_keeley', circuit: 'bd', value: 1 }]);
  assert.equal(phatShown(), false);
  page.pointer(page.hit('t_phat'), 'pointerdown');
  assert.equal(page.n('s1_phat'), 1);
});

test('a footswitch flips, darkens for 140 ms and lights its light', async () => {
  const page = await openPage();
  const sw = page.hit('s_ts');
  page.pointer(sw, 'pointerdown');
  assert.equal(page.n('ts_on'), 1);
  assert.ok(sw.classList.contains('down'));
  assert.ok(page.$('l_ts').classList.contains('lit'));
  page.clock.advance(139);
  assert.ok(sw.classList.contains('down'));
  page.clock.advance(1);
  assert.ok(!sw.classList.contains('down'));
  page.pointer(sw, 'pointerdown');
  assert.equal(page.n('ts_on'), 0);
  assert.ok(!page.$('l_ts').classList.contains('lit'));
});

test('the left and right tapes step their circuits, wrapping', async () => {
  const page = await openPage();
  const seen = [];
  for (let i = 0; i < 4; i++) {
    page.pointer(page.hit('tape_left'), 'pointerdown');
    seen.push(page.n('ts_ver'));
  }
  assert.deepEqual(seen, [0.5, 1, 0, 0.5]);
  page.pointer(page.hit('tape_right'), 'pointerdown');
  assert.equal(page.n('s1_model'), 0.5);
  page.pointer(page.hit('tape_mid'), 'pointerdown');
  assert.equal(page.n('kat_on'), 0);
});

test('holding the logo 900 ms slides the drawer; 899 ms, letting go or leaving does not', async () => {
  const page = await openPage();
  const logo = page.hit('logo');
  const opened = () => page.ev('UI').open;
  page.pointer(logo, 'pointerdown');
  page.clock.advance(899);
  page.pointer(logo, 'pointerup');
  page.clock.advance(2000);
  assert.equal(opened(), false);

  page.pointer(logo, 'pointerdown');
  page.clock.advance(500);
  page.pointer(logo, 'pointerleave');
  page.clock.advance(2000);
  assert.equal(opened(), false);

  page.clear();
  page.pointer(logo, 'pointerdown');
  page.clock.advance(900);
  assert.equal(opened(), true);
  assert.ok(page.$('glow').classList.contains('flash'));
  assert.deepEqual(page.sent('setUi'), [['{"open":true}']]);
  page.clock.advance(220);
  assert.ok(!page.$('glow').classList.contains('flash'));
});

test('a slide runs at 46 frames a second by the clock and ignores a second request', async () => {
  const page = await openPage();
  const slide = page.ev('slide');
  const drawer = page.ev('drawer');
  page.clear();
  slide(true);
  // The 18th step of the 60 Hz timer, 300 ms in.
  page.clock.advance(301);
  assert.equal(drawer.frame, Math.round(300 * 46 / 1000));
  slide(false);
  assert.equal(page.ev('UI').open, true);
  page.clock.advance(29 * 1000 / 46 - 301 - 5);
  assert.equal(drawer.busy, true);
  page.clock.advance(10);
  assert.equal(drawer.busy, false);
  assert.equal(drawer.frame, 29);
  assert.equal(page.logs().filter(l => l.startsWith('drawer ')).join(), 'drawer out');
  assert.equal(page.sent('setUi').length, 1);
  assert.ok(!page.hit('d1').classList.contains('off'));
  slide(false);
  page.clock.advance(1000);
  assert.equal(drawer.frame, 0);
  assert.ok(page.hit('d1').classList.contains('off'));
  assert.ok(page.logs().includes('drawer in'));
});

test('the drawer light shows from frame 13 with the fuzz on; the logo glows with the drawer shut', async () => {
  const page = await openPage({ state: { values: { logo_on: 1 } } });
  const showFrame = page.ev('showFrame');
  const lit = () => !page.$('d_lit').classList.contains('gone');
  assert.ok(page.$('glow').classList.contains('lit'));
  for (const [frame, want] of [[0, false], [12, false], [13, true], [29, true]]) {
    showFrame(frame);
    assert.equal(lit(), want, 'frame ' + frame);
  }
  page.ev('redraw')();
  assert.ok(!page.$('glow').classList.contains('lit'));
  page.emit('tick', { logo_on: 0 });
  assert.equal(lit(), false);
});

test('the chain line: signal order, pedals off struck through, the fuzz first only while on', async () => {
  const rows = [
    // ts_pre, kb_pre, logo_on, expected items (~ marks a pedal that is off)
    [1, 1, 0, ['KLEAN BOOST', 'TEN SCREAMER', '~BLUES BUSTER']],
    [0, 1, 0, ['KLEAN BOOST', '~BLUES BUSTER', 'TEN SCREAMER']],
    [1, 0, 0, ['TEN SCREAMER', '~BLUES BUSTER', 'KLEAN BOOST']],
    [0, 0, 0, ['~BLUES BUSTER', 'TEN SCREAMER', 'KLEAN BOOST']],
    [1, 1, 1, ['SECRET FUZZ', 'KLEAN BOOST', 'TEN SCREAMER', '~BLUES BUSTER']]
  ];
  for (const [tsPre, kbPre, fuzz, want] of rows) {
    const page = await openPage({ state: { values: { ts_pre: tsPre, kb_pre: kbPre, logo_on: fuzz, ts_on: 1, kat_on: 1 } } });
    const spans = Array.from(page.$('order').children);
    const items = spans.filter(s => s.className !== 'sep').map(s => (s.className === 'off' ? '~' : '') + s.textContent);
    assert.deepEqual(items, want);
    assert.deepEqual(spans.filter(s => s.className === 'sep').map(s => s.textContent), Array(want.length - 1).fill('\u203a'));
  }
});

test('the chain line takes the circuits on the tapes and is rewritten only on change', async () => {
  const page = await openPage();
  page.emit('tick', { ts_ver: 1, s1_model: 1 });
  assert.equal(page.$('order').textContent, 'KLEAN BOOST\u203aNINE SCREAMER\u203aGOLDRUSH DRIVER');
  const first = page.$('order').firstChild;
  page.emit('tick', { ts_drive: 0.1 });
  assert.equal(page.$('order').firstChild, first);
});

test('captions follow the first-stage circuit', async () => {
  const page = await openPage();
  const shown = () => ['c_k4_LEVEL', 'c_k4_OUTPUT', 'c_k7_TREBLE'].filter(id => !page.$(id).classList.contains('gone'));
  assert.deepEqual(shown(), []);
  page.emit('tick', { s1_model: 0.5 });
  assert.deepEqual(shown(), ['c_k4_LEVEL']);
  page.emit('tick', { s1_model: 1 });
  assert.deepEqual(shown(), ['c_k4_OUTPUT', 'c_k7_TREBLE']);
});

test('the drawer action slides the drawer the other way', async () => {
  const page = await openPage({ state: { ui: '{"open":true}' } });
  assert.equal(page.ev('drawer').frame, 29);
  page.emit('action', 'drawer');
  page.clock.advance(1000);
  assert.equal(page.ev('drawer').frame, 0);
  assert.equal(page.ev('UI').open, false);
});
