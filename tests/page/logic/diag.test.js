'use strict';

// The diagnostics overlay: the rows in signal order under the player's names, the bars,
// the level texts and the summary line, built from the diag event's payload; its switch.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('./page');

function stage(over = {}) {
  return Object.assign({ name: '', live: true, resting: false, in: -20, out: -12, cpu: 1.25, resets: 0 }, over);
}

function payload(over = {}) {
  return Object.assign({
    stages: [stage({ name: 'Drawer', live: false }), stage({ name: 'Right tape (1)' }), stage({ name: 'Middle tape' }),
      stage({ name: 'Left tape (1)' })],
    cpu: 12.345, worst: 40.6, late: 0, rate: 48000, block: 128, maxBlock: 512, latency: 80, order: 3,
    hostLatency: 80
  }, over);
}

const rows = page => Array.from(page.document.querySelectorAll('#diag .row:not(.head):not(.levels)'));
const names = page => rows(page).map(r => r.children[0].textContent);

async function shown() {
  const page = await openPage();
  page.ev('showDiag')(true);
  return page;
}

test('the rows follow the signal: the boost and the Screamer where their levers put them, the drawer only when on', async () => {
  const page = await shown();
  const cases = [
    // order (bit 0 kb_pre, bit 1 ts_pre), the drawer live, the rows named
    [0, false, ['Blues Buster', 'Ten Screamer', 'Klean Boost']],
    [1, false, ['Klean Boost', 'Blues Buster', 'Ten Screamer']],
    [2, false, ['Ten Screamer', 'Blues Buster', 'Klean Boost']],
    [3, false, ['Klean Boost', 'Ten Screamer', 'Blues Buster']],
    [2, true, ['Secret Fuzz', 'Ten Screamer', 'Blues Buster', 'Klean Boost']]
  ];
  for (const [order, drawer, want] of cases) {
    const p = payload({ order });
    p.stages[0].live = drawer;
    page.emit('diag', p);
    assert.deepEqual(names(page), want, `order ${order}, drawer ${drawer}`);
  }

  // The payload's own names are not shown: the player's are.
  page.ev('loadNames')(JSON.stringify({ names: { bd: ['My', '<b>Courier</b>'] }, leds: {} }));
  page.emit('tick', { s1_model: 0.5, ts_ver: 1 });
  page.emit('diag', payload({ order: 0 }));
  assert.deepEqual(names(page), ['My <b>Courier</b>', 'Nine Screamer', 'Klean Boost']);
  assert.equal(page.document.querySelectorAll('#diag b').length, 0);
});

test('each row: the state, two bars coloured by level, the CPU, the restarts and the level texts', async () => {
  const page = await shown();
  const p = payload({ order: 0 });
  p.stages[1] = stage({ in: -70, out: -30, cpu: 3.04, resets: 2 });
  p.stages[3] = stage({ resting: true, in: -6, out: -5.99, resets: 0 });
  p.stages[2] = stage({ live: false, in: -1, out: -0.5, cpu: 0 });
  page.emit('diag', p);

  const read = r => {
    const bars = Array.from(r.querySelectorAll('.bar i'));
    return {
      cells: Array.from(r.children).map(c => c.textContent),
      bars: bars.map(b => [parseFloat(b.style.width), b.className]),
      dim: r.classList.contains('dim'),
      red: Array.from(r.querySelectorAll('.bad')).map(c => c.textContent)
    };
  };
  const [bb, ts, kb] = rows(page).map(read);
  assert.deepEqual(bb, { cells: ['Blues Buster', 'on', '', '', '3.0%', '2'], bars: [[0, ''], [50, '']], dim: false, red: ['2'] });
  assert.deepEqual(ts, { cells: ['Ten Screamer', 'rest', '', '', '1.3%', '0'], bars: [[90, ''], [90, 'amber']], dim: false, red: [] });
  assert.deepEqual(kb, { cells: ['Klean Boost', 'off', '', '', '0.0%', '0'], bars: [[98.3, 'amber'], [99.2, 'red']], dim: true, red: [] });

  const levels = Array.from(page.document.querySelectorAll('#diag .row.levels')).map(r =>
    [r.children[2].textContent, r.children[3].textContent]);
  assert.deepEqual(levels, [['-70.0 dB', '-30.0 dB'], ['-6.0 dB', '-6.0 dB'], ['-1.0 dB', '-0.5 dB']]);

  // Silence, and levels at and above full scale.
  p.stages[1] = stage({ in: -120, out: -119, cpu: 0 });
  p.stages[3] = stage({ in: 0, out: 3.26 });
  page.emit('diag', p);
  const again = Array.from(page.document.querySelectorAll('#diag .row.levels')).map(r =>
    [r.children[2].textContent, r.children[3].textContent]);
  assert.deepEqual(again.slice(0, 2), [['  \u2014  ', '  \u2014  '], ['+0.0 dB', '+3.3 dB']]);
});

test('the summary line: rate, blocks, delay, the plug-in\'s share of real time and the late blocks', async () => {
  const page = await shown();
  page.emit('diag', payload({ rate: 44100, block: 128, maxBlock: 512, latency: 217, cpu: 12.345, worst: 40.6, late: 0 }));
  const sum = () => page.document.querySelector('#diag .sum');
  assert.equal(sum().textContent, '44.1 kHz \u00b7 blocks of 128 (up to 512) \u00b7 delay 217 samples (4.92 ms) \u00b7 ' +
    'plugin uses 12.3% of real time, worst block 41% \u00b7 0 late blocks');
  assert.equal(sum().querySelector('.bad'), null);
  page.emit('diag', payload({ late: 3 }));
  assert.match(sum().textContent, /worst block 41% \u00b7 3 late blocks$/);
  assert.equal(sum().querySelector('.bad').textContent, '3 late blocks');
  // No audio yet: no rate, and no division by it.
  page.emit('diag', payload({ rate: 0, block: 0, maxBlock: 0, latency: 0, cpu: 0, worst: 0 }));
  assert.match(sum().textContent, /^0\.0 kHz \u00b7 blocks of 0 \(up to 0\) \u00b7 delay 0 samples \(0\.00 ms\)/);
});

test('D, the check box and the stored switch show and hide it; hidden, it takes no event', async () => {
  const page = await openPage();
  const box = page.$('diag');
  const d = (init = {}) => page.key(page.document.body, 'd', init);
  assert.equal(box.hidden, true);
  page.emit('diag', payload());
  assert.equal(box.textContent, '', 'an event while hidden');

  d();
  assert.equal(box.hidden, false);
  assert.equal(page.$('sd').checked, true);
  assert.equal(box.textContent, 'Waiting for audio\u2026');
  assert.ok(box.querySelector('.dim'));
  page.key(page.document.body, 'D');
  assert.equal(box.hidden, true);
  d({ ctrlKey: true });
  d({ metaKey: true });
  assert.equal(box.hidden, true, 'with Ctrl or Command');
  for (const id of ['sv', 'sd']) {
    page.$(id).focus();
    page.key(page.$(id), 'd');
    assert.equal(box.hidden, true, 'with the focus in ' + id);
    page.$(id).blur();
  }
  page.$('sd').checked = true;
  page.$('sd').dispatchEvent(new page.window.Event('change', { bubbles: true }));
  assert.equal(box.hidden, false);
  assert.deepEqual(page.sent('setDiag'), [[true], [false], [true]]);

  const stored = await openPage({ state: { diag: true } });
  assert.equal(stored.$('diag').hidden, false);
  assert.equal(stored.$('sd').checked, true);
  assert.deepEqual(stored.sent('setDiag'), [[true]]);
});
