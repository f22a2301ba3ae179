// The inside view: where every part on the board sits, in the view's pixels (1600 x 1436,
// the front's pixels for the same rows). A box is [left, top, right, bottom] unless said.
// The picture generator reads the same numbers, so pictures and hit areas agree.
window.GUT = {
  size: [1600, 1436],
  dip: {
    rect: [706.0, 620.0, 894.5, 648.0],
    rockers: [
      [720.35, 634.25], [743.25, 634.25], [766.1, 634.25], [789.0, 634.25],
      [811.9, 634.25], [834.8, 634.25], [857.7, 634.25], [880.55, 634.25]
    ],
    // Switch number, the mod it works, and whether the switch is up when the mod is stock.
    positions: [
      { n: 1, mod: 'ts_drive_pot', default: false },
      { n: 2, mod: 'bb_gain_pot', default: false },
      { n: 3, mod: 'bd_vcc', default: false },
      { n: 4, mod: 'klon_gain_r', default: false },
      { n: 5, mod: 'fuzz_vcc', default: false },
      { n: 6, mod: 'bd_keeley', default: true },
      { n: 7, mod: 'klon_blend', default: false },
      { n: 8, mod: 'bb_hard', default: false }
    ]
  },
  jumpers: {
    ts_ver: { rect: [1153.0, 721.5, 1179.0, 785.5] },
    bb_early: { rect: [523.0, 506.5, 549.0, 570.5] }
  },
  // Trimmer rotors: [left, top, width, height].
  rotors: {
    trim1: { box: [665.5, 489.0, 63.0, 63.0] },
    trim2: { box: [871.0, 489.0, 63.0, 63.0] },
    fuzz_sag: { box: [1120.0, 893.5, 46.0, 46.0] },
    bias: { box: [860.0, 900.5, 63.0, 63.0] }
  },
  // Board plane point (x, y) to view (a x + c y + e, b x + d y + f).
  board: { matrix: [0.91555, 0.0, 0.0, 0.86035, 159.1, 226.65] },
  // Lettered on the board, in the board plane.
  names: {
    ts: { x: 1185, y: 225, size: 16, stock: 'TEN SCREAMER' },
    bb: { x: 215, y: 225, size: 16, stock: 'BLUES BUSTER' },
    bd: { x: 240, y: 485, size: 16, stock: 'BLUES COURIER' },
    klon: { x: 300, y: 728, size: 16, stock: 'GOLDRUSH DRIVER' },
    kat: { x: 700, y: 225, size: 16, suffix: '  18V ONLY', stock: 'KLEAN BOOST  18V ONLY' },
    fuzz: { x: 700, y: 736, size: 14, stock: 'SECRET FUZZ' }
  },
  // The board's mod points: centre, radius, kind, label, what it works, and a note for
  // a mod the page does not know.
  mods: {
    ts_tone: { kind: 'socket', x: 1312.7, y: 640.45, r: 42.12, label: 'TONE CAP', mod: 'ts_tone_cap', note: "The tone stage's fixed cap in a socket" },
    ts_clip: { kind: 'socket', x: 1138.75, y: 472.65, r: 42.12, label: 'CLIP', mod: 'ts_diodes', note: 'The clipping diodes in a socket' },
    ts_bass: { kind: 'socket', x: 1266.95, y: 563, r: 42.12, label: 'BASS', mod: 'ts_bass', note: 'The cap that sets how much bass reaches the clipping' },
    ts_gain_r: { kind: 'socket', x: 1138.75, y: 666.25, r: 42.12, label: 'GAIN', mod: 'ts_gain_r', note: 'The resistor that sets the gain range' },
    ts_fb: { kind: 'socket', x: 1248.6, y: 666.25, r: 42.12, label: 'FB', mod: 'ts_fb', note: 'The feedback cap: bigger takes the fizz off' },
    ts_ver: { kind: 'jumper', x: 1166.2, y: 772.5, r: 36.62, label: 'VERSION', mod: 'ts_ver', note: 'Which of the three circuits on the left tape' },
    ts_mark_in: { kind: 'mark', x: 1294.4, y: 746.7, r: 27.47, label: 'R IN', mod: 'ts_ver' },
    ts_mark_out: { kind: 'mark', x: 1294.4, y: 772.5, r: 27.47, label: 'R OUT', mod: 'ts_ver' },
    ts_mark_load: { kind: 'mark', x: 1294.4, y: 798.3, r: 27.47, label: 'R LOAD', mod: 'ts_ver' },
    bb_tone: { kind: 'socket', x: 259.85, y: 429.65, r: 42.12, label: 'TONE CAP', mod: 'bb_tone_cap', note: 'The cap after the Tone pot, in a socket' },
    bb_clip: { kind: 'socket', x: 461.25, y: 472.65, r: 42.12, label: 'CLIP', mod: 'bb_diodes', note: 'The clipping diodes in a socket' },
    bb_fb_r: { kind: 'socket', x: 424.65, y: 558.7, r: 42.12, label: 'GAIN R', mod: 'bb_fb_r', note: "The second stage's feedback resistor in a socket" },
    bb_bass: { kind: 'socket', x: 333.05, y: 563, r: 42.12, label: 'BASS', mod: 'bb_bass', note: 'The cap into the second stage: bigger keeps more bass' },
    bb_early: { kind: 'jumper', x: 536.3, y: 557.45, r: 36.62, label: 'GAIN NET', mod: 'bb_early', note: "Stage 1's network on a jumper block: late, early, or mid" },
    klon_gcap: { kind: 'socket', x: 269, y: 816.8, r: 42.12, label: 'EDGE CAP', mod: 'klon_gain_cap', note: "The cap across the gain stage's feedback, in a socket" },
    klon_clip: { kind: 'socket', x: 523.5, y: 889.95, r: 42.12, label: 'CLIP', mod: 'klon_diodes', note: 'The clipping diodes in a socket' },
    klon_treble_cap: { kind: 'socket', x: 572.95, y: 828.85, r: 42.12, label: 'TREBLE', mod: 'klon_treble_cap', note: 'The cap in the Treble control, in a socket' },
    kat_jfet: { kind: 'socket', x: 697.45, y: 440, r: 42.12, label: 'JFETS', mod: 'kat_jfet', note: 'Both JFETs in sockets' },
    kat_boost_cap: { kind: 'socket', x: 627.9, y: 472.65, r: 42.12, label: 'BOOST CAP', mod: 'kat_boost_cap', note: 'The cap Boost switches in' },
    trim1: { kind: 'trim', x: 697.45, y: 521.25, r: 47.61, label: 'TRIM1', mod: 'kat_drain1', note: "First stage's drain voltage (TP1): sets the boost's gain" },
    trim2: { kind: 'trim', x: 902.55, y: 521.25, r: 47.61, label: 'TRIM2', mod: 'kat_drain2', note: "Second stage's drain voltage (TP2)" },
    dip: { kind: 'dip', x: 800, y: 636.95, r: 0, label: 'MOD SWITCH', mod: 'dip', note: '1, 2, 4 more gain; 3, 5 on 18 V; 6 the mod; 7 clean blend off; 8 hard clip' },
    fuzz_cin: { kind: 'socket', x: 662.65, y: 975.95, r: 42.12, label: 'INPUT CAP', mod: 'fuzz_in_cap', note: 'The input cap in a socket: it sets how much bass reaches the germanium pair' },
    fuzz_sag: { kind: 'trim', x: 1143.35, y: 917, r: 47.61, label: 'BATTERY SAG', mod: 'fuzz_sag', note: "The drawer's supply sags like a dying battery" },
    bias: { kind: 'trim', x: 891.55, y: 932.5, r: 47.61, label: 'BIAS', mod: 'logo_bias', note: 'How open the fuzz is: down, it gates and sputters' },
    bd_fat: { kind: 'socket', x: 273.55, y: 742.8, r: 42.12, label: 'FAT R', mod: 'bd_fat_r', note: 'The last stage\'s feedback resistor in a socket: it sets how much the Fat switch on the front does' }
  }
};
