'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, ADVANCE } = require('./page');

function store(page) {
  return JSON.parse(JSON.stringify(page.ev('NAMESTORE')));
}

function tapeText(page, tape) {
  return Array.from(page.ev('tapeEls')[tape].children).map(d => d.textContent);
}

function field(page, key, line) {
  return page.document.querySelector('#qb input.' + line + '[data-key="' + key + '"]');
}

function type(page, input, text) {
  input.value = text;
  input.dispatchEvent(new page.window.Event('input', { bubbles: true }));
}

test('names.json keeps the good entries and drops the rest', async () => {
  const page = await openPage();
  const cases = [
    ['{"names":{"kat":["a","b","c"]}}', { names: {}, leds: {} }],
    ['{"names":{"kat":["Big","Boost"]}}', { names: { kat: ['Big', 'Boost'] }, leds: {} }],
    ['{"names":{"bb":["a",1]}}', { names: {}, leds: {} }],
    ['{"names":{"amp":["a","b"],"__proto__":["a","b"]}}', { names: {}, leds: {} }],
    ['{"names":{"bb":["' + 'x'.repeat(30) + '","y"]}}', { names: { bb: ['x'.repeat(24), 'y'] }, leds: {} }],
    ['{"leds":{"bb":"#ABCDEF"}}', { names: {}, leds: { bb: '#ABCDEF' } }],
    ['{"leds":{"bb":"red","ts9":"#12345","fuzz":"#00ff00"}}', { names: {}, leds: { fuzz: '#00ff00' } }],
    ['{"names":[["a","b"]],"leds":"#00ff00"}', { names: {}, leds: {} }],
    ['[{"names":{}}]', { names: {}, leds: {} }],
    ['{"names":{"bb":["Bl', { names: {}, leds: {} }],
    ['', { names: {}, leds: {} }]
  ];
  for (const [text, want] of cases) {
    page.ev('loadNames')(text);
    assert.deepEqual(store(page), want, text);
  }
});

test('with nothing stored the tapes carry the stock names', async () => {
  const page = await openPage();
  assert.deepEqual(tapeText(page, 'left'), ['Ten Screamer']);
  assert.deepEqual(tapeText(page, 'mid'), ['Klean', 'Boost']);
  assert.deepEqual(tapeText(page, 'right'), ['Blues', 'Buster']);
  assert.deepEqual(tapeText(page, 'drawer'), ['Secret', 'Fuzz']);
});

test('a stored name goes on its tape and into the chain line as text, never as markup', async () => {
  const hostile = '<img src=x onerror=1>"&';
  const page = await openPage({ names: JSON.stringify({ names: { bb: ['', hostile] }, leds: {} }), state: { values: { s1_on: 1 } } });
  assert.deepEqual(tapeText(page, 'right'), [hostile]);
  assert.equal(page.document.querySelectorAll('#parts img[src="x"], #order img').length, 0);
  assert.ok(page.$('order').textContent.includes(hostile.toUpperCase()));
  page.ev('openNames')('bb');
  assert.equal(field(page, 'bb', 'l2').value, hostile);
  assert.equal(page.document.querySelectorAll('#qb img').length, 0);
});

test('the lettering of the right tape follows the circuit on it', async () => {
  const page = await openPage();
  page.emit('tick', { s1_model: 0.5 });
  assert.deepEqual(tapeText(page, 'right'), ['Blues', 'Courier']);
  page.emit('tick', { s1_model: 1 });
  assert.deepEqual(tapeText(page, 'right'), ['Goldrush', 'Driver']);
  page.emit('tick', { s1_model: 0 });
  assert.deepEqual(tapeText(page, 'right'), ['Blues', 'Buster']);
});

test('a line is fitted to its room: full size, squeezed down to 0.7 of it, or not at all', async () => {
  const page = await openPage();
  const fitLine = page.ev('fitLine');
  const width = (text, size) => text.length * size * ADVANCE;
  const rows = [
    // text, size, room, fits, size used, use
    ['', 40, 100, true, 40, 0],
    ['ABCD', 40, 100, true, 40, width('ABCD', 40) / 100],
    ['ABCDE', 40, 100, true, 40 * 100 / width('ABCDE', 40), 1],
    ['ABCDEFG', 40, 100, false, 28, 1]
  ];
  for (const [text, size, room, fits, used, use] of rows) {
    const f = fitLine(text, size, room);
    assert.equal(f.fits, fits, text);
    assert.ok(Math.abs(f.size - used) < 1e-9 && Math.abs(f.use - use) < 1e-9, text + ' ' + JSON.stringify(f));
  }
});

test('the lettering sits on the tape: its inset, height, tilt and side', async () => {
  const page = await openPage();
  const els = page.ev('tapeEls');
  const h = 102.1;
  const big = 0.53 * 0.86 * h;
  const left = els.left;
  assert.ok(Math.abs(parseFloat(left.style.left) - (408.8 - 442.4 / 2 + 0.16 * h)) < 1e-9);
  assert.ok(Math.abs(parseFloat(left.style.top) - (933.0 - 1.02 * big / 2)) < 1e-9);
  assert.ok(Math.abs(parseFloat(left.firstChild.style.fontSize) - big) < 1e-9);
  assert.equal(left.style.transform, 'rotate(-1.51deg)');
  assert.equal(left.style.textAlign, 'left');
  assert.equal(els.right.style.textAlign, 'right');
  assert.equal(els.right.style.transformOrigin, 'right center');
  // The drawer's lettering rides in the drawer's own layer, placed from the drawer's region.
  assert.equal(els.drawer.parentNode.id, 'dtapeink');
  assert.ok(Math.abs(parseFloat(els.drawer.style.left) - (503.5 - 288.5 / 2 + 0.16 * 94.6 - 240)) < 1e-9);
});

test('the middle tape starts each line just past its crease', async () => {
  const page = await openPage();
  const creaseAt = page.ev('creaseAt');
  // The first point never wins unless nothing beyond it is nearer.
  assert.equal(creaseAt(800), 683);
  assert.equal(creaseAt(881), 683);
  assert.equal(creaseAt(882), 685);
  assert.equal(creaseAt(957), 730);
  assert.equal(creaseAt(2000), 753);
  const lines = page.ev('tapeEls').mid.children;
  const x0 = parseFloat(page.ev('tapeEls').mid.style.left);
  assert.equal(x0, creaseAt(933.7 - 0.25 * 0.86 * 110.3) + 5);
  // The lower line sits further right, where the fold has moved on.
  assert.ok(parseFloat(lines[1].style.paddingLeft) > parseFloat(lines[0].style.paddingLeft));
});

test('a letter that would not fit is refused; shortening a name that does not fit is not', async () => {
  const page = await openPage();
  page.ev('openNames')('klon');
  const input = field(page, 'klon', 'l2');
  let text = '';
  do {
    text += 'W';
    type(page, input, text);
  } while (input.value === text && text.length < 40);
  const kept = input.value;
  assert.equal(kept, text.slice(0, -1), 'the refused letter is taken back');
  assert.ok(kept.length >= 10, 'a name of some length fits');
  assert.deepEqual(store(page).names.klon, ['Goldrush', kept]);
  assert.match(input.closest('.qbrow').nextElementSibling.querySelector('.qbmsg').textContent, /That is as much as fits on the tape\./);
  assert.ok(input.classList.contains('shake'));

  page.ev('loadNames')(JSON.stringify({ names: { kat: ['Klean', 'M'.repeat(24)] } }));
  page.ev('openNames')('kat');
  const mid = field(page, 'kat', 'l2');
  assert.equal(page.ev('fits')(['Klean', 'M'.repeat(23)], 'mid').fits, false);
  type(page, mid, 'M'.repeat(23));
  assert.deepEqual(store(page).names.kat, ['Klean', 'M'.repeat(23)]);
  assert.ok(page.document.querySelectorAll('#qb .fitbar.over').length >= 1);
});

test('typing squeezes white space and drops a leading blank', async () => {
  const page = await openPage();
  page.ev('openNames')('ts9');
  const input = field(page, 'ts9', 'l2');
  type(page, input, '  Nine \t  Lives ');
  assert.equal(input.value, 'Nine Lives ');
  assert.deepEqual(store(page).names.ts9, ['', 'Nine Lives ']);
});

test('ten quick keystrokes save once, 250 ms after the last, and the defaults leave the file', async () => {
  const page = await openPage();
  page.ev('openNames')('bb');
  const input = field(page, 'bb', 'l2');
  page.clear();
  for (const text of ['Buste', 'Bust', 'Bus', 'Bu', 'B', 'Bo', 'Bos', 'Boss', 'Bosse', 'Bosses']) {
    type(page, input, text);
    page.clock.advance(100);
  }
  assert.equal(page.sent('setNames').length, 0);
  page.clock.advance(150);
  assert.deepEqual(page.sent('setNames'), [[JSON.stringify({ names: { bb: ['Blues', 'Bosses'] }, leds: {} })]]);
  assert.deepEqual(tapeText(page, 'right'), ['Blues', 'Bosses']);

  type(page, input, 'Buster');
  page.clock.advance(250);
  assert.deepEqual(JSON.parse(page.sent('setNames')[1][0]), { names: {}, leds: {} });
  assert.deepEqual(tapeText(page, 'right'), ['Blues', 'Buster']);
});

test('light colours: a swatch stores its colour, the tape default removes it', async () => {
  const page = await openPage();
  page.ev('openNames')();
  const rows = page.document.querySelectorAll('#qb .lights');
  const swatch = (row, title) => row.querySelector('button[title="' + title + '"]');
  // Rows follow the circuits table; the drawer's stock colour is none of the six.
  const fuzzRow = rows[7];
  assert.ok(fuzzRow.querySelector('.any').classList.contains('sel'));
  assert.equal(fuzzRow.querySelectorAll('button.sel').length, 0);
  const bbRow = rows[4];
  assert.ok(swatch(bbRow, 'Blue').classList.contains('sel'));
  swatch(bbRow, 'Red').click();
  assert.deepEqual(store(page).leds, { bb: '#ff3b1f' });
  assert.ok(swatch(bbRow, 'Red').classList.contains('sel'));
  assert.ok(!swatch(bbRow, 'Blue').classList.contains('sel'));
  swatch(bbRow, 'Blue').click();
  assert.deepEqual(store(page).leds, {});
  page.clock.advance(250);
  assert.deepEqual(JSON.parse(page.sent('setNames').pop()[0]), { names: {}, leds: {} });
});

test('recolouring turns the hue and keeps brightness and alpha', async () => {
  const page = await openPage();
  const { H, S } = page.ev('hueSat')('#2f6bff');
  assert.ok(Math.abs(H - 222.69) < 0.01 && Math.abs(S - 0.816) < 0.001);
  const tintPixels = page.ev('tintPixels');
  const rows = [
    // [r, g, b, a] in, hue, saturation, expected out
    [[32, 200, 64, 255], 0, 1, [200, 32, 32, 255]],
    [[120, 120, 120, 77], 240, 1, [120, 120, 120, 77]],
    [[0, 0, 0, 200], 120, 1, [0, 0, 0, 200]],
    // A pale target colour pales the pixel: saturation times 1.15 S.
    [[255, 128, 0, 10], 120, 0.5, [108, 255, 108, 10]]
  ];
  for (const [pixel, hue, sat, want] of rows) {
    const out = Array.from(tintPixels(new Uint8ClampedArray(pixel), hue, sat));
    assert.deepEqual(out, want, JSON.stringify(pixel));
  }
});

test('knob marks show for the circuits that have them, on their own tape', async () => {
  const page = await openPage();
  const visible = () => Array.from(page.document.querySelectorAll('#parts .mark')).filter(d => !d.classList.contains('gone')).length;
  assert.equal(visible(), 6); // Ten Screamer and Blues Buster
  page.emit('tick', { s1_model: 0.5 });
  assert.equal(visible(), 3);
  page.emit('tick', { s1_model: 1, ts_ver: 0.5 });
  assert.equal(visible(), 3);
  page.emit('tick', { ts_ver: 1 });
  assert.equal(visible(), 3);
});

test('the supply buttons set the mod and follow the mods from the host', async () => {
  const mods = [{ id: 'bd_vcc', circuit: 'bd', value: 0, note: 'More headroom.' },
    { id: 'bd_keeley', circuit: 'bd', value: 0 }];
  const page = await openPage({ mods });
  page.ev('openNames')('bd');
  const group = page.document.querySelector('#qb [aria-label="Right tape, circuit 2 of 3, supply"]');
  const [b9, b18] = group.querySelectorAll('button');
  assert.ok(b9.classList.contains('sel'));
  page.clear();
  b18.click();
  assert.deepEqual(page.sent('mods'), [['set', 'bd_vcc', 1]]);
  assert.ok(page.logs().includes('supply bd 18 V'));
  assert.ok(b18.classList.contains('sel'));
  assert.match(page.document.querySelector('#qb').textContent, / \u00b7 18 V: More headroom\./);
  page.emit('mods', [{ id: 'bd_vcc', circuit: 'bd', value: 0, note: 'More headroom.' }]);
  assert.ok(b9.classList.contains('sel'));
});

test('Escape, Done and the scrim close the sheet; opening closes the settings box', async () => {
  const page = await openPage();
  page.ev('openSettings')();
  page.ev('openNames')('bd');
  assert.equal(page.$('settings').hidden, true);
  assert.equal(page.document.activeElement, field(page, 'bd', 'l1'));
  assert.ok(page.logs().includes('names opened at bd'));
  const e = page.key(page.document.activeElement, 'Escape');
  assert.equal(e.defaultPrevented, true);
  assert.equal(page.$('qb').hidden, true);
  assert.equal(page.$('scrim').hidden, true);
  page.ev('openNames')();
  page.$('qb_done').click();
  assert.equal(page.$('qb').hidden, true);
  page.ev('openNames')();
  page.pointer(page.$('scrim'), 'pointerdown');
  assert.equal(page.$('qb').hidden, true);
  assert.equal(page.logs().filter(l => l === 'names closed').length, 3);
});

test('Reset to Defaults empties the store and re-letters the tapes', async () => {
  const page = await openPage({ names: JSON.stringify({ names: { ts10: ['My', 'Tube'] }, leds: { bb: '#ff3b1f' } }) });
  assert.deepEqual(tapeText(page, 'left'), ['My', 'Tube']);
  page.ev('openNames')();
  page.$('qb_reset').click();
  assert.deepEqual(store(page), { names: {}, leds: {} });
  assert.deepEqual(tapeText(page, 'left'), ['Ten Screamer']);
  assert.ok(page.logs().includes('names reset'));
});
