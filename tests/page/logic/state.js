// A panel state as getState gives it: the 24 parameters with their ranges and
// defaults, and the other members, overridable per test.
'use strict';

const FLOATS = { logo_drive: 0.5, logo_sustain: 0.5, logo_bias: 0.907, logo_tone: 0.5, logo_vol: 0.66,
  s1_a: 0.8, s1_gain: 0.7, s1_tone: 0.8, kat_level: 0.23, ts_drive: 0.57, ts_tone: 0.5, ts_vol: 0.6 };
const BOOLS = { logo_on: 0, s1_on: 0, s1_phat: 0, kat_on: 0, kat_boost: 0, ts_on: 0, ts_pre: 1, kb_pre: 1 };
const ORDER = ['logo_on', 'logo_drive', 'logo_sustain', 'logo_bias', 'logo_tone', 'logo_vol', 's1_on', 's1_model',
  's1_a', 's1_gain', 's1_tone', 's1_phat', 'kat_on', 'kat_level', 'kat_boost', 'ts_on', 'ts_ver', 'ts_drive',
  'ts_tone', 'ts_vol', 'ts_pre', 'kb_pre', 'in_volts', 'out'];

function record(id) {
  if (id in FLOATS) return { id, name: id, n: FLOATS[id], def: FLOATS[id], kind: 'float', min: 0, max: 1 };
  if (id in BOOLS) return { id, name: id, n: BOOLS[id], def: BOOLS[id], kind: 'bool' };
  if (id === 's1_model' || id === 'ts_ver') return { id, name: id, n: 0, def: 0, kind: 'choice', count: 3 };
  if (id === 'in_volts') {
    const def = (4.47 - 0.5) / 19.5;
    return { id, name: id, n: def, def, kind: 'float', min: 0.5, max: 20 };
  }
  return { id, name: id, n: 0.5, def: 0.5, kind: 'float', min: -24, max: 24 };
}

// values: parameter id -> normalised value; the rest: members of the state.
function panelState(overrides = {}) {
  const { values = {}, ...rest } = overrides;
  const params = ORDER.map(record);
  for (const p of params) if (p.id in values) p.n = values[p.id];
  return Object.assign({
    params,
    ui: '{}',
    midi: { learning: '', bindings: [] },
    slot: { standalone: false, name: '', bypass: false },
    preset: { name: '', path: '', edited: false, user: false },
    build: 'QUILLARBET 1.1.0  BUILD Dec 21 2026 21:00:00',
    selftest: '',
    diag: false
  }, rest);
}

module.exports = { panelState };
