// The native functions `plugins` and `slot`, called from the real page in headless
// Chromium against the standalone program's processor and editor (it hosts amps). The
// private home's ~/.vst3 holds bundles of descriptions only (for the finder's list) and
// links to the tests' own plug-ins (loadable from a plug-in folder); the same plug-ins
// where they were built lie outside every plug-in folder. On a private screen (with-xvfb),
// for the windows: the plug-in's and the file dialog, which the rig works.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, symlink, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { startPanel, call, ofKind } from "./panel_rig.mjs";

const bundle = (name) => process.env[name] && resolve(process.env[name]);
const built = {
  amp: bundle("QB_TEST_AMP_BUNDLE"),
  mono: bundle("QB_TEST_MONO_BUNDLE"),
  synth: bundle("QB_TEST_SYNTH_BUNDLE"),
  wide: bundle("QB_TEST_WIDE_BUNDLE"),
  crash: bundle("QB_TEST_CRASH_BUNDLE"),
};

const OUTSIDE = "That plugin isn't in a plugin folder. Use Add a Plugin File to pick it.";
const GONE = "That plugin isn't on this computer any more. Click Find New Plugins.";
const INSTRUMENT = "That one is an instrument, not an effect.";
const UNOPENED = "Quillarbet couldn't open it.";

let panel, page, vst3;

function moduleInfo(name, vendor, sub = ["Fx"]) {
  return JSON.stringify({ Name: name, "Factory Info": { Vendor: vendor },
    Classes: [{ Category: "Audio Module Class", Name: name, Vendor: vendor, "Sub Categories": sub }] });
}

async function describedBundle(name, vendor, sub) {
  const resources = join(vst3, name + ".vst3", "Contents", "Resources");
  await mkdir(resources, { recursive: true });
  await writeFile(join(resources, "moduleinfo.json"), moduleInfo(name, vendor, sub));
  return "vst3|" + join(vst3, name + ".vst3");
}

/** The link in ~/.vst3 to the built plug-in. */
function linked(key) {
  return join(vst3, built[key].split("/").at(-1));
}

async function events() {
  return panel.settle(page);
}

async function slot() {
  return panel.drive({ slot: true });
}

before(async () => {
  for (const [key, path] of Object.entries(built))
    assert.ok(path, `QB_TEST_${key.toUpperCase()}_BUNDLE must be set`);

  panel = await startPanel({ QB_RIG_STANDALONE: "1", QB_RIG_SCREEN: "1" });
  vst3 = join(panel.home, ".vst3");
  await mkdir(vst3, { recursive: true });
  // Under their own names: a bundle's code is the file named after it.
  for (const key of ["mono", "synth", "wide"])
    await symlink(built[key], linked(key));
  page = await panel.open();
});

after(() => panel && panel.stop());

test("state: the empty slot and lists, changing nothing and sending nothing", async () => {
  await events();
  const state = await call(page, "plugins", "state");
  assert.deepEqual(Object.keys(state), ["finding", "slot", "slotId", "bypass", "list", "recent"]);
  assert.deepEqual(state, { finding: false, slot: "", slotId: "", bypass: false, list: [], recent: [] });
  assert.deepEqual(await events(), []);

  assert.deepEqual(await call(page, "slot", ""), { standalone: true, name: "", bypass: false });
  assert.deepEqual(await events(), []);
});

test("every other action, an unknown or missing one too, sends one slot event", async () => {
  for (const args of [["bogus"], [""], [], ["State"], ["bypass"], ["bypass"]]) {
    const state = await call(page, "plugins", ...args);
    assert.equal(state.error, undefined);
    const got = await events();
    assert.deepEqual(got.map(([id]) => id), ["slot"], JSON.stringify(args));
    assert.deepEqual(got[0][1], { standalone: true, name: "", bypass: state.bypass });
  }

  // Bypass twice is back where it began.
  assert.equal((await call(page, "plugins", "state")).bypass, false);
});

test("find lists the effects of the plug-in folders, once by name, with the amp flag", async () => {
  await describedBundle("Amp Room", "Fixture Audio");
  await describedBundle("Lampshade Delay", "Fixture Audio");
  await describedBundle("Reverb", "Neural DSP");
  await describedBundle("Big Synth", "Fixture Audio", ["Instrument"]);
  await describedBundle("BIG-AMP 2", "Fixture Audio");
  await describedBundle("Big Amp2", "Other Maker");

  const state = await call(page, "plugins", "find");
  const byName = Object.fromEntries(state.list.map((e) => [e.name, e]));

  assert.deepEqual(byName["Amp Room"], { id: "vst3|" + join(vst3, "Amp Room.vst3"), name: "Amp Room",
    maker: "Fixture Audio", format: "VST3", amp: true });
  assert.equal(byName["Lampshade Delay"].amp, false);
  assert.equal(byName["Reverb"].amp, true);
  assert.equal(byName["Big Synth"], undefined);
  assert.equal(state.list.filter((e) => e.name.toLowerCase().replace(/[^a-z0-9]/g, "") === "bigamp2").length, 1);
  assert.ok(byName["ZamTube"], "the zam-plugins bundles of /usr/lib/vst3 are listed");
  // The tests' own plug-ins carry the product's maker: never listed.
  assert.equal(state.list.some((e) => e.maker === "Harrowgleam"), false);

  assert.deepEqual((await events()).map(([id]) => id), ["slot"]);
  assert.match(await panel.log(), /find plugins: listed/);
});

test("load: an id outside the plug-in folders is refused before anything of it runs", async () => {
  // The crash plug-in ends any process that examines it: the rig answers on.
  for (const key of ["crash", "mono"]) {
    const state = await call(page, "plugins", "load", "vst3|" + built[key]);
    assert.equal(state.error, OUTSIDE, key);
    assert.equal(state.slot, "");
  }

  for (const id of ["vst3|" + join(vst3, "Nothing Here.vst3"), "vst3|relative/Amp.vst3", "lv2|/usr/lib/vst3/ZamTube.vst3"])
    assert.equal((await call(page, "plugins", "load", id)).error, GONE, id);

  assert.equal((await call(page, "plugins", "load", "vst3|" + join(vst3, "Amp Room.vst3"))).error, UNOPENED);
  assert.equal((await call(page, "plugins", "load", "vst3|" + linked("synth"))).error, INSTRUMENT);

  const refused = await call(page, "plugins", "load", "vst3|" + linked("wide"));
  assert.equal(refused.error, "Couldn't open QbTestWide. QbTestWide wants 10 inputs and 2 outputs, which the slot can't feed");
  assert.equal((await slot()).name, null);
  await events();
});

test("load: a plug-in of a plug-in folder loads and shows its window; loading it again only shows it", async () => {
  const id = "vst3|" + linked("mono");
  const state = await call(page, "plugins", "load", id);
  assert.equal(state.error, undefined);
  assert.equal(state.slot, "QbTestMono");
  assert.equal(state.slotId, id);
  assert.deepEqual(state.recent, [id]);

  const after = await slot();
  assert.deepEqual(after, { name: "QbTestMono", changes: after.changes, window: "QbTestMono" });
  assert.deepEqual(ofKind(await events(), "slot"), [{ standalone: true, name: "QbTestMono", bypass: false }]);
  assert.match(await panel.log(), /slot: loaded QbTestMono/);

  const again = await call(page, "plugins", "load", id);
  assert.equal(again.error, undefined);
  assert.deepEqual(await slot(), after, "nothing loaded again, the same window");
  assert.deepEqual(again.recent, [id]);
  await events();

  // Recent but not in the finder's list and not known: listed only once it is known.
  assert.equal(again.list.some((e) => e.id === id), false);
});

test("show, bypass and remove", async () => {
  assert.equal((await call(page, "plugins", "show")).slot, "QbTestMono");
  assert.equal((await slot()).window, "QbTestMono");

  const bypassed = await call(page, "plugins", "bypass");
  assert.equal(bypassed.bypass, true);
  assert.deepEqual(ofKind(await events(), "slot").at(-1), { standalone: true, name: "QbTestMono", bypass: true });
  assert.equal((await call(page, "plugins", "bypass")).bypass, false);

  const before = (await slot()).changes;
  const removed = await call(page, "plugins", "remove");
  assert.equal(removed.slot, "");
  assert.equal(removed.slotId, "");
  assert.equal(removed.recent.length, 1, "removing keeps the recent list");
  assert.deepEqual(await slot(), { name: null, changes: before + 1, window: null });

  // Removing from an empty slot still counts as a change.
  await call(page, "plugins", "remove");
  assert.equal((await slot()).changes, before + 2);
  await events();
});

test("a known plug-in loads from outside the folders, and is listed once, from the finder first", async () => {
  // Known after a scan in a child process, as Add a Plugin File makes it known.
  assert.deepEqual(await panel.drive({ scan: built.mono }), ["QbTestMono"]);
  const id = "vst3|" + built.mono;
  const state = await call(page, "plugins", "load", id);
  assert.equal(state.error, undefined);
  assert.equal(state.slot, "QbTestMono");
  assert.equal(state.slotId, id);
  assert.deepEqual(state.list.filter((e) => e.id === id), [{ id, name: "QbTestMono", maker: "Harrowgleam",
    format: "VST3", amp: false }]);
  assert.deepEqual(state.recent, [id, "vst3|" + linked("mono")]);
  const known = await readFile(join(panel.home, ".config", "Quillarbet", "plugins.xml"), "utf8");
  assert.match(known, /QbTestMono/);

  // ZamTube from the finder's list, then known too: still listed once.
  const tube = "vst3|/usr/lib/vst3/ZamTube.vst3";
  await panel.drive({ scan: "/usr/lib/vst3/ZamTube.vst3" });
  const listed = (await call(page, "plugins", "state")).list.filter((e) => e.name === "ZamTube");
  assert.deepEqual(listed.map((e) => e.id), [tube]);
  await call(page, "plugins", "remove");
  await events();
});

/** Opens the file dialog through "file", picks the path in it (empty: Cancel) and gives
    the events that followed the dialog. */
async function addFile(path) {
  const state = await call(page, "plugins", "file");
  assert.equal(state.error, undefined);
  assert.deepEqual((await events()).map(([id]) => id), ["slot"], "the call's own slot event");
  assert.equal(await panel.drive({ chooser: path }), true, "the dialog is open");
  if (path)
    await page.waitForFunction(() => window.got.some(([id]) => id === "plugins"), null, { timeout: 90000 });
  return events();
}

test("file: the chosen file is examined in a child process, then the plugins and slot events follow", async () => {
  // Cancelled: nothing examined, nothing sent, nothing logged.
  const before = await panel.log();
  assert.deepEqual(await addFile(""), []);
  assert.equal((await panel.log()).slice(before.length).includes("plugin file"), false);

  // A file whose examination crashes: the child goes, the sentence comes.
  let got = await addFile(built.crash);
  assert.deepEqual(got.map(([id]) => id), ["plugins", "slot"]);
  assert.equal(got[0][1].error, "Quillarbet couldn't find a plugin it can use in QbTestCrash.vst3.");
  assert.match(await panel.log(), new RegExp("plugin file: " + built.crash + " - Quillarbet couldn't find"));

  // An instrument: the same sentence, and its type is known from then on.
  got = await addFile(built.synth);
  assert.equal(got[0][1].error, "Quillarbet couldn't find a plugin it can use in QbTestSynth.vst3.");
  const known = await readFile(join(panel.home, ".config", "Quillarbet", "plugins.xml"), "utf8");
  assert.match(known, new RegExp(built.synth));

  // One the slot refuses: the load's sentence.
  got = await addFile(built.wide);
  assert.equal(got[0][1].error, "Couldn't open QbTestWide. QbTestWide wants 10 inputs and 2 outputs, which the slot can't feed");
  // The mono effect from where it was built: loaded, and the most recent.
  got = await addFile(built.mono);
  assert.deepEqual(got.map(([id]) => id), ["plugins", "slot"]);
  const [, state] = got[0];
  assert.equal(state.error, undefined);
  assert.equal(state.slot, "QbTestMono");
  assert.equal(state.recent[0], "vst3|" + built.mono);
  assert.deepEqual(got[1][1], { standalone: true, name: "QbTestMono", bypass: false });
  assert.match(await panel.log(), new RegExp("plugin file: " + built.mono + " loaded"));
  await call(page, "plugins", "remove");
  await events();
});

test("slot: window, audio and anything else answer with the slot state", async () => {
  for (const action of ["window", "audio", "bogus"])
    assert.deepEqual(await call(page, "slot", action), { standalone: true, name: "", bypass: false });
  assert.deepEqual(await events(), []);
});
