// The amp button in the bottom bar and the "Your Amp" sheet (standalone program only):
// what is in the amp slot, the effect plug-ins found on this computer, amps first, and
// loading one. Every action goes through the native function `plugins` and the sheet is
// drawn again from the state it answers with.

let SLOT = { standalone: false, name: '', bypass: false };
let PF = { list: [], recent: [] };
let pfMore = false;
let pfSearched = false;

const pfSheet = document.getElementById('pf');
const pfSearch = document.getElementById('pf_q');
const ampButton = document.getElementById('amp');

// ---- the amp button ------------------------------------------------------------------

function setSlot(state) {
  if (state && typeof state === 'object') SLOT = state;
  const standalone = !!SLOT.standalone;
  ampButton.hidden = !standalone;
  ampButton.parentElement.classList.toggle('none', !standalone);
  const name = typeof SLOT.name === 'string' ? SLOT.name : '';
  ampButton.innerHTML = '<small>AMP</small><b>' + (name ? esc(name.toUpperCase()) : 'LOAD PLUGIN') +
    ' \u25be</b>' + (SLOT.bypass ? '<i>BYPASSED</i>' : '');
  ampButton.title = (name ? 'Amp: ' + name : 'Load an amp plugin') + (SLOT.bypass ? ' (bypassed)' : '');
  redraw();
}

function setSlotName(state) {
  if (!state || typeof state !== 'object') return;
  setSlot(Object.assign({}, SLOT, { name: state.slot, bypass: state.bypass }));
}

ampButton.addEventListener('pointerdown', e => e.stopPropagation());
ampButton.addEventListener('click', e => {
  e.stopPropagation();
  openFinder();
});

// ---- opening and closing --------------------------------------------------------------

function finderOpen() {
  return !pfSheet.hidden;
}

function openFinder() {
  closeCtx();
  closeSettings();
  pfSheet.hidden = false;
  document.getElementById('scrim').hidden = false;
  pfSearch.value = '';
  pfMore = false;
  nat.plugins('state').then(drawFinder);
  nat.log('amp sheet opened');
}

function closeFinder() {
  pfSheet.hidden = true;
  document.getElementById('scrim').hidden = true;
}

// ---- drawing ---------------------------------------------------------------------------

function pfShow(id, shown) {
  document.getElementById(id).hidden = !shown;
}

function drawFinder(state) {
  if (!state || typeof state !== 'object') return;
  PF = state;
  const list = Array.isArray(state.list) ? state.list : [];
  const has = typeof state.slot === 'string' && state.slot !== '';
  const any = list.length > 0;
  const cur = document.getElementById('pf_cur');

  if (has) {
    cur.innerHTML = '<div class="pfnow"><span class="pflabel">In now</span> <b>' + esc(state.slot) + '</b>' +
      (state.bypass ? ' <span class="pfbyp">bypassed</span>' : '') + '</div>' +
      '<div class="pfacts"><button type="button" data-act="show">Show Window</button>' +
      '<button type="button" data-act="bypass">' + (state.bypass ? 'Turn On' : 'Bypass') + '</button>' +
      '<button type="button" data-act="remove">Remove</button></div>';
  } else {
    cur.innerHTML = any ? '<div class="pfempty">Nothing after the pedal yet. Pick your amp below.</div>' : '';
  }

  pfShow('pf_intro', !any && !pfSearched);
  pfShow('pf_q', any);
  pfShow('pf_cur', has || any);
  pfShow('pf_find', any || pfSearched);
  const error = typeof state.error === 'string' ? state.error : '';
  const err = document.getElementById('pf_err');
  err.textContent = error;
  err.hidden = !error;
  drawList();
}

function pfRow(entry, current) {
  const on = entry.id === current;
  return '<button type="button" class="pfrow' + (on ? ' on' : '') + '" data-id="' + esc(entry.id) + '">' +
    '<span class="pftick">' + (on ? '\u2713' : '') + '</span><span class="pfname">' + esc(entry.name) +
    '</span><span class="pfmaker">' + esc(entry.maker) + '</span></button>';
}

function pfNote(text) {
  return '<div class="pfnote">' + text + '</div>';
}

function drawList() {
  const box = document.getElementById('pf_list');
  const list = (Array.isArray(PF.list) ? PF.list : []).filter(e => e && typeof e === 'object');
  const current = typeof PF.slotId === 'string' ? PF.slotId : '';
  const q = pfSearch.value.trim().toLowerCase();

  if (list.length === 0) {
    box.innerHTML = pfSearched ? pfNote('No plugins found. If yours are kept somewhere unusual, use Add a Plugin File.') : '';
    return;
  }

  const text = v => (typeof v === 'string' ? v : '');
  const sorted = list.slice().sort((a, b) =>
    (text(a.maker) + text(a.name)).localeCompare(text(b.maker) + text(b.name)));
  const rows = entries => entries.map(e => pfRow(e, current)).join('');

  if (q) {
    const hits = sorted.filter(e => (text(e.name) + ' ' + text(e.maker)).toLowerCase().includes(q));
    box.innerHTML = hits.length ? rows(hits) : pfNote('Nothing called that. Try part of the name or the maker.');
    return;
  }

  let html = '';
  const recent = [];
  for (const id of Array.isArray(PF.recent) ? PF.recent : []) {
    const entry = list.find(e => e.id === id);
    if (entry) recent.push(entry);
  }
  if (recent.length) html += '<div class="pfsec">RECENTLY USED</div>' + rows(recent);

  const amps = sorted.filter(e => e.amp);
  html += '<div class="pfsec">AMPS</div>' +
    (amps.length ? rows(amps) : pfNote('None of your plugins look like amps. Your amp may be under Other Effects.'));

  const others = sorted.filter(e => !e.amp);
  if (others.length) {
    html += '<button type="button" class="pfsec pfmore">' + (pfMore ? '\u25be' : '\u25b8') +
      ' OTHER EFFECTS (' + others.length + ')</button>';
    if (pfMore) html += rows(others);
  }
  box.innerHTML = html;
}

// ---- actions ---------------------------------------------------------------------------

function pfAfterSlotChange(state) {
  drawFinder(state);
  setSlotName(state);
}

document.getElementById('pf_list').addEventListener('click', e => {
  if (e.target.closest('.pfmore')) {
    pfMore = !pfMore;
    drawList();
    return;
  }
  const row = e.target.closest('.pfrow');
  if (!row) return;
  row.classList.add('opening');
  nat.plugins('load', row.dataset.id).then(pfAfterSlotChange);
});

document.getElementById('pf_cur').addEventListener('click', e => {
  const button = e.target.closest('button[data-act]');
  if (button) nat.plugins(button.dataset.act).then(pfAfterSlotChange);
});

for (const id of ['pf_find1', 'pf_find']) {
  document.getElementById(id).addEventListener('click', () => {
    pfSearched = true;
    nat.plugins('find').then(drawFinder);
  });
}

document.getElementById('pf_file').addEventListener('click', () => nat.plugins('file').then(drawFinder));
document.getElementById('pf_done').addEventListener('click', closeFinder);
pfSearch.addEventListener('input', drawList);

for (const type of ['pointerdown', 'click']) pfSheet.addEventListener(type, e => e.stopPropagation());
document.getElementById('scrim').addEventListener('pointerdown', () => {
  if (finderOpen()) closeFinder();
});
document.addEventListener('keydown', e => {
  if (finderOpen() && e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    closeFinder();
  }
}, true);

setSlot();
