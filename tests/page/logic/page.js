// Loads the real page (index.html and its scripts) into jsdom, as the editor's web
// view would, with the native side replaced by a recorder and the clock by one the
// test moves by hand.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');
const { panelState } = require('./state');

const PANEL = path.resolve(__dirname, '../../../panel');
// The page's own scripts in load order; the ones other parts of the page bring are
// left out while they do not exist.
const SCRIPTS = ['geometry3d.js', 'gut_geom.js', 'flip_geom.js', 'unplug_geom.js', 'desk_geom.js',
  'names.js', 'app.js', 'modinfo.js', 'gut.js', 'finder.js'];
const NATIVE = ['getState', 'setParam', 'gesture', 'setUi', 'setDiag', 'midi', 'audio', 'mods',
  'getNames', 'setNames', 'log', 'slot', 'plugins', 'preset'];

function manualClock(window) {
  let now = 1700000000000;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, ms, every) => {
    const id = nextId++;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, every });
    return id;
  };
  window.setTimeout = (fn, ms) => add(fn, ms, 0);
  window.setInterval = (fn, ms) => add(fn, ms, Math.max(1, Number(ms) || 0));
  window.clearTimeout = id => { timers.delete(id); };
  window.clearInterval = id => { timers.delete(id); };
  window.Date.now = () => now;
  return {
    get now() { return now; },
    pending() { return timers.size; },
    // Runs every timer due up to now + ms, in time order.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next.t.at)) next = { id, t };
        if (!next) break;
        now = next.t.at;
        if (next.t.every) next.t.at += next.t.every;
        else timers.delete(next.id);
        next.t.fn();
      }
      now = end;
    }
  };
}

// Text widths in the marker font: a fixed advance per character, wide like the real face.
const ADVANCE = 0.55;

function fakeCanvas(window) {
  window.HTMLCanvasElement.prototype.getContext = function () {
    return {
      font: '',
      measureText(text) {
        const px = parseFloat(/([\d.]+)px/.exec(this.font)[1]);
        return { width: Array.from(text).length * px * ADVANCE };
      }
    };
  };
}

function settle() {
  return new Promise(resolve => setImmediate(resolve)).then(() => new Promise(r => setImmediate(r)));
}

// options: state (overrides of the panel state), names (names.json text), answers
// (native function name -> answer or function of the arguments), size [w, h],
// inside (false: a preview outside the editor), mock (the preview's __MOCK__),
// random (Math.random's stand-in), mods (the mods answer).
async function openPage(options = {}) {
  const html = fs.readFileSync(path.join(PANEL, 'index.html'), 'utf8');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'http://127.0.0.1/' });
  const window = dom.window;
  const [width, height] = options.size || [800, 950];
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
  const clock = manualClock(window);
  fakeCanvas(window);
  // Chance draws come from the test; by default nothing lies on the desk.
  window.Math.random = options.random || (() => 0.9);

  const calls = [];
  const listeners = {};
  const state = panelState(options.state);
  const answers = Object.assign({
    getState: () => JSON.parse(JSON.stringify(state)),
    getNames: options.names || '',
    mods: options.mods || []
  }, options.answers);
  if (options.inside !== false) {
    window.__JUCE__ = {
      initialisationData: { __juce__functions: NATIVE },
      backend: { addEventListener(event, fn) { (listeners[event] = listeners[event] || []).push(fn); } }
    };
    window.getNativeFunction = name => (...args) => {
      calls.push([name, ...args]);
      const a = answers[name];
      return Promise.resolve(typeof a === 'function' ? a(...args) : (a === undefined ? null : a));
    };
  }
  if (options.mock) window.__MOCK__ = options.mock;

  const context = dom.getInternalVMContext();
  for (const file of SCRIPTS) {
    const full = path.join(PANEL, file);
    if (fs.existsSync(full)) new vm.Script(fs.readFileSync(full, 'utf8'), { filename: full }).runInContext(context);
  }
  await settle();

  const page = {
    window,
    document: window.document,
    clock,
    calls,
    settle,
    ev: code => window.eval(code),
    $: id => window.document.getElementById(id),
    emit(event, payload) { for (const fn of listeners[event] || []) fn(payload); },
    // Native calls of one name since the last clear, without the name.
    sent(name) { return calls.filter(c => c[0] === name).map(c => c.slice(1)); },
    logs() { return page.sent('log').map(c => c[0]); },
    clear() { calls.length = 0; },
    n(id) { return window.eval('n')(id); },
    pointer(el, type, init = {}) {
      // jsdom has no PointerEvent; a mouse event of the pointer's type carries what the page reads.
      const Pointer = window.PointerEvent || window.MouseEvent;
      el.dispatchEvent(new Pointer(type, Object.assign({ bubbles: true, cancelable: true, button: 0, pointerId: 1 }, init)));
    },
    mouse(el, type, init = {}) {
      el.dispatchEvent(new window.MouseEvent(type, Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
    },
    key(el, key, init = {}) {
      const e = new window.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true, key }, init));
      el.dispatchEvent(e);
      return e;
    },
    hit(name) { return window.eval('HIT')[name]; }
  };
  return page;
}

module.exports = { openPage, ADVANCE };
