// The page's own self-tests (QB_GUI_SELFTEST), in headless Chromium against the real
// editor with its timer running as in a host: what they log, and that what the page
// sent is what the processor holds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { startPanel } from "./panel_rig.mjs";

const VIEW = { viewport: { width: 800, height: 950 } };

/** The log's messages (without their dates), once `done` is among them. */
async function logUntil(panel, done, seconds) {
  for (let waited = 0; waited < seconds * 10; ++waited) {
    const lines = (await panel.log()).split("\r\n").filter(Boolean).map((line) => line.split("  ").slice(1).join("  "));
    if (lines.some((line) => line.startsWith(done)))
      return lines;
    await sleep(100);
  }
  assert.fail(`no "${done}" in the log after ${seconds} s:\n${await panel.log()}`);
}

const errors = (lines) => lines.filter((line) => /^(panel )?error: /.test(line));

async function run(value, body) {
  const panel = await startPanel({ QB_GUI_SELFTEST: value });
  try {
    await panel.drive({ timer: 33 });
    const page = await panel.open(VIEW);
    await body(panel, page);
    assert.deepEqual(page.errors, []);
  } finally {
    await panel.stop();
  }
}

test("\"full\" works every control of the face and logs what it sent and what the face shows, then every tick", async () => {
  await run("full", async (panel, page) => {
    const lines = await logUntil(panel, "FT A done ", 30);
    const ft = lines.filter((line) => line.startsWith("FT "));
    const sentIds = (from, to) => ft.slice(from, to).map((line) => line.split(" ")[2]);
    assert.equal(ft[0], "FT start");
    assert.deepEqual(sentIds(1, 17), ["ts_ver", "s1_model", "ts_vol", "ts_drive", "ts_tone", "kat_level", "s1_a",
      "s1_gain", "s1_tone", "kat_boost", "ts_pre", "kb_pre", "ts_on", "kat_on", "s1_on", "s1_phat"]);
    assert.equal(ft[17], "FT drawer frame 29");
    assert.deepEqual(sentIds(18, 24), ["logo_vol", "logo_tone", "logo_bias", "logo_sustain", "logo_drive", "logo_on"]);
    assert.match(ft[24], /^FT A done \{/);

    // What the page sent is what the processor holds: the circuits picked for the first
    // time put their knobs on their starts before the wheel turned them one step.
    const sent = Object.fromEntries(ft.filter((l) => l.startsWith("FT SENT ")).map((l) => l.split(" ").slice(2)));
    const wanted = { ts_ver: 0.5, s1_model: 0.5, ts_vol: 0.41, ts_drive: 0.52, ts_tone: 0.52, kat_level: 0.25,
      s1_a: 0.43, s1_gain: 0.52, s1_tone: 0.52, kat_boost: 1, ts_pre: 0, kb_pre: 0, ts_on: 1, kat_on: 1, s1_on: 1,
      s1_phat: 1, logo_vol: 0.68, logo_tone: 0.52, logo_bias: 0.927, logo_sustain: 0.52, logo_drive: 0.52, logo_on: 1 };
    for (const [id, value] of Object.entries(wanted)) {
      assert.ok(Math.abs(Number(sent[id]) - value) < 1e-3, `${id} sent ${sent[id]}, not ${value}`);
      assert.ok(Math.abs(await panel.drive({ param: id }) - value) < 1e-3, `the processor's ${id}`);
    }

    const face = JSON.parse(ft[24].slice("FT A done ".length));
    assert.deepEqual(Object.keys(face), ["k1", "k2", "k3", "k4", "k5", "k6", "k7", "d1", "d2", "d3", "d4", "d5",
      "labels", "left", "right", "marks", "tapes", "t_boost", "t_ts", "t_kb", "t_phat", "l_ts", "l_kk", "l_bb",
      "phat", "d_lit", "drawer", "order", "fin", "fout", "m_in", "m_out", "frame"]);
    const frame = (v) => Math.round(v * 127);
    assert.deepEqual([face.k1, face.k2, face.k6, face.k3, face.k4, face.k5, face.k7],
      [0.41, 0.52, 0.52, 0.25, 0.43, 0.52, 0.52].map(frame));
    assert.deepEqual([face.d1, face.d2, face.d3, face.d4, face.d5],
      [0.68, 0.52, 0.927, 0.52, 0.52].map((v) => Math.round(-150 + 300 * v)));
    assert.equal(face.labels, "k4_LEVEL");
    assert.deepEqual([face.left, face.right], [1, 1]);
    assert.deepEqual(face.tapes, { left: "Eight Screamer", mid: "Klean Boost", right: "Blues Courier", drawer: "Secret Fuzz" });
    assert.deepEqual([face.t_boost, face.t_ts, face.t_kb, face.t_phat], ["up", "down", "down", "up"]);
    assert.deepEqual([face.l_ts, face.l_kk, face.l_bb, face.phat, face.d_lit, face.drawer], [true, true, true, true, true, 29]);
    assert.equal(face.order, "SECRET FUZZ›BLUES COURIER›EIGHT SCREAMER›KLEAN BOOST");
    assert.deepEqual(face.frame, [800, 950, 56, 850]);

    // From now on every tick logs the face: a host change shows on it.
    await panel.drive({ set: "ts_drive", value: 0.9 });
    const after = await logUntil(panel, "host moved ts_drive to 0.900", 5);
    const state = after.slice(after.indexOf("host moved ts_drive to 0.900")).find((l) => l.startsWith("FT STATE "));
    assert.ok(state, "an FT STATE line after the tick");
    assert.equal(JSON.parse(state.slice("FT STATE ".length)).k2, frame(0.9));
    assert.deepEqual(errors(after), []);
  });
});

test("\"gut\" opens the inside, takes the screws out, works its parts and logs each step", async () => {
  await run("gut", async (panel, page) => {
    const lines = await logUntil(panel, "GT done", 60);
    const gt = lines.filter((line) => line.startsWith("GT "));
    const mods = JSON.parse(gt.find((l) => l.startsWith("GT MODS ")).slice("GT MODS ".length));
    assert.deepEqual(gt.filter((l) => !l.startsWith("GT MODS ")), ["GT shot screws", "GT shot open", "GT TSVER 1",
      "GT CARD " + await page.evaluate(() => gutTitle("klon_blend")), "GT HOLD 0 4", "GT zoom 2.50 hit ok",
      "GT shot card", "GT done"]);
    // Every choice mod is stock at 0; the trimmers were not touched.
    const trimmers = ["kat_drain1", "kat_drain2", "fuzz_sag"];
    const changed = Object.fromEntries(Object.entries(mods).filter(([id, v]) => !trimmers.includes(id) && v !== 0));
    assert.deepEqual(changed, { bb_diodes: 4, bb_early: 2, ts_bass: 2, klon_diodes: 3, bd_fat_r: 1, bd_vcc: 1,
      klon_blend: 1, bb_bass: 2 });
    // The sequence ran whole, in fast mode; the version is back on the first circuit.
    const inside = lines.filter((l) => /^(inside|screw)/.test(l));
    assert.deepEqual(inside, ["inside opening", "inside: screws", "screw 1 out", "screw 2 out", "screw 3 out",
      "screw 4 out", "screws all out", "inside: plate, stage screws", "inside: plate off", "inside open"]);
    assert.equal(await panel.drive({ param: "ts_ver" }), 0);
    assert.equal(await page.isVisible("#gutwelcome"), false, "no welcome in the self-test");
    assert.deepEqual(errors(lines), []);
  });
});

test("any other value steps the first stage and slides the drawer out", async () => {
  await run("1", async (panel) => {
    const lines = await logUntil(panel, "drawer out", 10);
    assert.ok(lines.includes("selftest: step 1 now 1, on true"), lines.join("\n"));
    assert.ok(lines.includes("selftest: logo true, drawer sliding out"));
    assert.ok(lines.indexOf("selftest: step 1 now 1, on true") < lines.indexOf("selftest: logo true, drawer sliding out"));
    assert.equal(await panel.drive({ param: "s1_model" }), 0.5);
    assert.deepEqual([await panel.drive({ param: "s1_on" }), await panel.drive({ param: "logo_on" })], [1, 1]);
    assert.equal(lines.filter((l) => l.startsWith("FT ") || l.startsWith("GT ")).length, 0);
    assert.deepEqual(errors(lines), []);
  });
});
