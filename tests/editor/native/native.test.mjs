// The editor's native functions, called by the real page in headless Chromium; the
// host's side (parameter changes and gestures) is what the rig's processor heard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { link, mkdir, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { panelForTests, call } from "./panel_rig.mjs";

const LAYOUT = ["logo_on", "logo_drive", "logo_sustain", "logo_bias", "logo_tone", "logo_vol", "s1_on", "s1_model",
  "s1_a", "s1_gain", "s1_tone", "s1_phat", "kat_on", "kat_level", "kat_boost", "ts_on", "ts_ver", "ts_drive",
  "ts_tone", "ts_vol", "ts_pre", "kb_pre", "in_volts", "out"];

const panel = panelForTests();
let page;

async function logAfter(action) {
  const before = (await panel.log()).length;
  await action();
  return (await panel.log()).slice(before);
}

test("getState gives the panel state: every parameter, the page's settings and the empty states", async () => {
  // Before the real page has stored any settings of its own.
  const bare = await panel.openBare();
  const state = await call(bare, "getState");
  await bare.close();

  assert.deepEqual(Object.keys(state), ["params", "ui", "midi", "slot", "preset", "build", "selftest", "diag"]);
  assert.deepEqual(state.params.map((p) => p.id), LAYOUT);

  const byId = Object.fromEntries(state.params.map((p) => [p.id, p]));
  assert.deepEqual(Object.keys(byId.s1_model), ["id", "name", "n", "def", "kind", "count"]);
  assert.deepEqual(byId.s1_model, { id: "s1_model", name: "Step 1 Circuit", n: 0, def: 0, kind: "choice", count: 3 });
  assert.deepEqual(byId.ts_pre, { id: "ts_pre", name: "Screamer Before Step 1", n: 1, def: 1, kind: "bool" });
  assert.deepEqual(Object.keys(byId.out), ["id", "name", "n", "def", "kind", "min", "max"]);
  assert.equal(byId.out.kind, "float");
  assert.equal(byId.out.min, -24);
  assert.equal(byId.out.max, 24);
  assert.equal(byId.out.def, 0.5);
  assert.ok(Math.abs(byId.in_volts.def - (4.47 - 0.5) / 19.5) < 1e-6);

  assert.equal(state.ui, "{}");
  assert.deepEqual(state.midi, { learning: "", bindings: [] });
  assert.deepEqual(state.slot, { standalone: false, name: "", bypass: false });
  assert.deepEqual(state.preset, { name: "", path: "", edited: false, user: false });
  assert.match(state.build, /^QUILLARBET 1\.1\.0  BUILD [A-Z][a-z]{2} [ 1-3]\d \d{4} \d\d:\d\d:\d\d$/);
  assert.equal(state.selftest, "");
  assert.equal(state.diag, false);

  page = await panel.open();
  assert.deepEqual(page.errors, []);
});

test("setParam clamps to 0..1, takes text that is wholly a number, and leaves the parameter alone otherwise", async () => {
  // [value the page sends, normalised value afterwards (null: unchanged)]
  const cases = [
    [1.5, 1],
    [-3, 0],
    [0.25, 0.25],
    ["0.75", 0.75],
    ["2", 1],
    [Infinity, null], // JSON carries it as null
    [NaN, null],
    ["0.25abc", null],
    ["abc", null],
    ["", null],
    ["inf", null],
    [undefined, null], // one argument only
  ];

  for (const [value, expected] of cases) {
    await panel.drive({ set: "out", value: 0.5 });
    await panel.drive({ host: true });

    const answer = value === undefined ? await call(page, "setParam", "out") : await call(page, "setParam", "out", value);
    assert.equal(answer, null, `every call resolves, with nothing (${value})`);

    const now = await panel.drive({ param: "out" });
    const heard = await panel.drive({ host: true });

    if (expected === null) {
      assert.equal(now, 0.5, `${value} changes nothing`);
      assert.deepEqual(heard, [], `${value}: the host hears nothing`);
    } else {
      assert.equal(now, expected, `${value}`);
      assert.deepEqual(heard, [{ changed: "out" }], `${value}: the host is told`);
    }
  }

  assert.equal(await call(page, "setParam", "no_such_id", 0.5), null);
  assert.deepEqual(await panel.drive({ host: true }), []);
});

test("gestures reach the host paired: a second begin and an end without a begin do nothing", async () => {
  await panel.drive({ host: true });

  await call(page, "gesture", "ts_drive", true);
  await call(page, "gesture", "ts_drive", true);
  await call(page, "gesture", "ts_drive", false);
  await call(page, "gesture", "ts_drive", false);
  await call(page, "gesture", "ts_tone", false);
  await call(page, "gesture", "no_such_id", true);
  await call(page, "gesture", "ts_tone");

  assert.deepEqual(await panel.drive({ host: true }), [
    { gesture: "ts_drive", begin: true },
    { gesture: "ts_drive", begin: false },
  ]);
});

test("a reloaded page's getState ends the gestures its former self left open", async () => {
  const own = await panel.open();
  await panel.drive({ host: true });

  // A drag under way, as the page begins it.
  await call(own, "gesture", "s1_gain", true);
  await call(own, "gesture", "out", true);
  assert.equal((await panel.drive({ host: true })).length, 2);

  await panel.reload(own);

  const heard = await panel.drive({ host: true });
  assert.deepEqual(heard.filter((h) => "gesture" in h), [
    { gesture: "s1_gain", begin: false },
    { gesture: "out", begin: false },
  ]);

  // Ended, not forgotten: a new gesture of the same parameter begins afresh.
  await call(own, "gesture", "s1_gain", true);
  await call(own, "gesture", "s1_gain", false);
  assert.deepEqual(await panel.drive({ host: true }), [
    { gesture: "s1_gain", begin: true },
    { gesture: "s1_gain", begin: false },
  ]);
  await own.close();
});

test("setUi stores the page's settings text, up to a bound, and getState hands it back", async () => {
  await call(page, "setUi", '{"open":true,"desk":2}');
  assert.equal(await panel.drive({ property: "ui" }), '{"open":true,"desk":2}');
  assert.equal((await call(page, "getState")).ui, '{"open":true,"desk":2}');

  const huge = JSON.stringify({ open: false, junk: "x".repeat(20000) });
  assert.equal(await call(page, "setUi", huge), null);
  assert.equal(await panel.drive({ property: "ui" }), '{"open":true,"desk":2}');

  // Only a JSON object within the readers' nesting bound is the page's settings.
  const refused = ["{open", "[1,2]", `{"a":${"[".repeat(9000)}${"]".repeat(9000)}}`];

  for (const text of refused) {
    assert.equal(await call(page, "setUi", text), null);
    assert.equal(await panel.drive({ property: "ui" }), '{"open":true,"desk":2}', text.slice(0, 20));
  }

  await call(page, "setUi");
  assert.equal(await panel.drive({ property: "ui" }), '{"open":true,"desk":2}');
});

test("setDiag switches the diagnostics and stores the switch; no argument means off", async () => {
  let lines = await logAfter(() => call(page, "setDiag", true));
  assert.match(lines, /  diagnostics on\r\n$/);
  assert.equal(await panel.drive({ property: "diag" }), "1");
  assert.equal((await call(page, "getState")).diag, true);

  lines = await logAfter(() => call(page, "setDiag"));
  assert.match(lines, /  diagnostics off\r\n$/);
  assert.equal(await panel.drive({ property: "diag" }), "0");
  assert.equal((await call(page, "getState")).diag, false);
});

test("log writes the page's line, with control characters replaced and a flood cut short", async () => {
  let lines = await logAfter(() => call(page, "log", "clicked\r\n21 Dec 2026 1:00:00am  forged\u2028line"));
  assert.match(lines, /^\d+ [A-Z][a-z]{2} \d{4} \d+:\d\d:\d\d[ap]m  clicked\?\?21 Dec 2026 1:00:00am  forged\?line\r\n$/);

  lines = await logAfter(() => call(page, "log", "y".repeat(100000)));
  assert.equal(lines.split("\r\n").length, 2, "one line");
  assert.ok(lines.includes("  " + "y".repeat(4000) + "...\r\n"));
  assert.ok(!lines.includes("y".repeat(4001)));

  lines = await logAfter(() => call(page, "log"));
  assert.equal(lines, "", "no argument, no line");
});

test("mods: set changes one mod and logs it; unknown ids and non-numbers change nothing; every call answers the mods", async () => {
  const value = (mods, id) => mods.find((m) => m.id === id).value;

  let mods = await call(page, "mods");
  assert.equal(mods.length, 28);
  assert.equal(value(mods, "ts_bass"), 0);

  let lines = await logAfter(async () => { mods = await call(page, "mods", "set", "ts_bass", 2); });
  assert.equal(value(mods, "ts_bass"), 2);
  assert.match(lines, /  mod ts_bass 2\r\n$/);

  lines = await logAfter(async () => { mods = await call(page, "mods", "set", "no_such_mod\r\nforged", 1); });
  assert.equal(mods.length, 28);
  assert.match(lines, /  mod no_such_mod\?\?forged 1\r\n$/);

  mods = await call(page, "mods", "set", "ts_bass", "1");
  assert.equal(value(mods, "ts_bass"), 1, "text that is wholly a number is that number");
  mods = await call(page, "mods", "set", "ts_bass", "2 of them");
  assert.equal(value(mods, "ts_bass"), 1, "any other text is no value");
  mods = await call(page, "mods", "set", "ts_bass", null);
  assert.equal(value(mods, "ts_bass"), 1, "null (what JSON makes of NaN) is no value");
  mods = await call(page, "mods", "set", "ts_bass");
  assert.equal(value(mods, "ts_bass"), 1, "two arguments: no set");
});

test("midi, preset, plugins, slot and audio answer in their empty forms", async () => {
  const lines = await logAfter(async () => {
    assert.deepEqual(await call(page, "midi", "learn", "ts_on\nx"), { learning: "", bindings: [] });
  });
  assert.match(lines, /  midi learn ts_on\?x\r\n$/);

  assert.deepEqual(await call(page, "preset", "state"), { name: "", path: "", edited: false, user: false, list: [] });
  assert.deepEqual(await call(page, "preset", "next"),
    { name: "", path: "", edited: false, user: false, message: "No presets yet." });
  assert.deepEqual(await call(page, "plugins", "state"),
    { finding: false, slot: "", slotId: "", bypass: false, list: [], recent: [] });
  assert.deepEqual(await call(page, "slot", "menu"), { standalone: false, name: "", bypass: false });
  assert.equal(await call(page, "audio", "meter"), 0);
  assert.equal(await call(page, "audio", "rate", 48000), null, "no audio settings in the plug-in");
});

test("setNames writes names.json in place of the old file, only for a JSON object text short enough", async () => {
  await mkdir(dirname(panel.namesFile), { recursive: true });
  await writeFile(panel.namesFile, '{"names":{},"leds":{"kat":"#ff0000"}}');
  assert.equal(await call(page, "getNames"), '{"names":{},"leds":{"kat":"#ff0000"}}');

  // A second name for the old file: it must keep the old content, because the new one
  // arrives as a new file renamed over the name, never written into the old one.
  const keep = panel.namesFile + ".keep";
  await link(panel.namesFile, keep);

  const text = '{"names":{"bb":["Blues","Mine"]},\n"leds":{}}';
  const lines = await logAfter(() => call(page, "setNames", text));
  assert.match(lines, /  names saved\r\n$/);
  assert.equal(await readFile(panel.namesFile, "utf8"), '{"names":{"bb":["Blues","Mine"]},\r\n"leds":{}}');
  assert.equal(await readFile(keep, "utf8"), '{"names":{},"leds":{"kat":"#ff0000"}}');
  assert.equal(await call(page, "getNames"), '{"names":{"bb":["Blues","Mine"]},\r\n"leds":{}}');
  await rm(keep);
  assert.deepEqual(await readdir(dirname(panel.namesFile)), ["names.json"], "no temporary file left");

  const written = await readFile(panel.namesFile, "utf8");
  const refused = [
    ["an array", "[1,2]"],
    ["a number", "42"],
    ["no JSON", "{names"],
    ["20,000 characters", JSON.stringify({ names: {}, leds: {}, pad: "p".repeat(20000 - 31) })],
    ["not a text", { names: {}, leds: {} }],
    ["nested 9,000 deep", `{"names":${"[".repeat(9000)}${"]".repeat(9000)}}`],
  ];
  assert.equal(refused[3][1].length, 20000);

  for (const [what, value] of refused) {
    const logged = await logAfter(async () => assert.equal(await call(page, "setNames", value), null));
    assert.equal(logged, "", `${what}: nothing logged`);
    assert.equal(await readFile(panel.namesFile, "utf8"), written, `${what}: nothing written`);
  }

  const longest = JSON.stringify({ names: {}, leds: {}, pad: "p".repeat(20000 - 32) });
  assert.equal(longest.length, 19999);
  await call(page, "setNames", longest);
  assert.equal(await readFile(panel.namesFile, "utf8"), longest);
});

test("setNames that cannot write logs the path; getNames gives an empty text for a missing or oversized file", async () => {
  const folder = dirname(panel.namesFile);
  await rm(folder, { recursive: true, force: true });
  assert.equal(await call(page, "getNames"), "");

  // The folder is made when missing.
  await call(page, "setNames", '{"names":{},"leds":{}}');
  assert.equal(await readFile(panel.namesFile, "utf8"), '{"names":{},"leds":{}}');

  // Far larger than anything setNames writes: not handed to the page.
  await writeFile(panel.namesFile, JSON.stringify({ pad: "q".repeat(200000) }));
  assert.equal(await call(page, "getNames"), "");

  // A folder in the file's place cannot be replaced.
  await rm(panel.namesFile);
  await mkdir(join(panel.namesFile, "inside"), { recursive: true });
  const lines = await logAfter(() => call(page, "setNames", '{"names":{},"leds":{}}'));
  assert.ok(lines.endsWith("  names: could not write " + panel.namesFile + "\r\n"), lines);
  assert.equal(await call(page, "getNames"), "");
  await rm(panel.namesFile, { recursive: true });
});
