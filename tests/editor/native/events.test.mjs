// The editor's event pump, ticked by the test (the rig stops the editor's own timer),
// as the real page in headless Chromium receives it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, call, ofKind } from "./panel_rig.mjs";

const panel = panelForTests();
let page;

const kinds = (events) => events.map(([id]) => id);

// A tick event's values, rounded to what the parameters' steps can tell apart.
const rounded = (events) => events.map(([id, values]) => [id, id !== "tick" ? values :
  Object.fromEntries(Object.entries(values).map(([k, v]) => [k, v === null ? null : Math.round(v * 1e5) / 1e5]))]);

// A circuit change brings its knob values on the processor's own timer, every 10 ms:
// ticks until one finds nothing more.
async function knobMemorySettled() {
  for (let i = 0; i < 50; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    if (ofKind(await panel.tick(page), "tick").length === 0)
      return;
  }
}

// Lets the meter hold run out, so that a quiet tick sends nothing.
async function quiet() {
  await panel.tick(page, 46);
}

test("before the page asks for its state nothing is taken; the first tick after it sends midi, slot and mods once", async () => {
  await panel.drive({ peaks: [0.5, 0.25] });
  await panel.drive({ count: "drawer" }); // pressed while no page was there
  await panel.drive({ tick: 5 });
  assert.deepEqual(await panel.drive({ peeks: true }), [0.5, 0.25], "the peaks keep rising in the processor");

  page = await panel.open();
  let events = await panel.tick(page);

  assert.deepEqual(kinds(events), ["midi", "slot", "mods", "meter"]);
  assert.deepEqual(ofKind(events, "midi")[0], { learning: "", bindings: [] });
  assert.deepEqual(ofKind(events, "slot")[0], { standalone: false, name: "", bypass: false });
  assert.equal(ofKind(events, "mods")[0].length, 28);
  assert.deepEqual(ofKind(events, "meter")[0], { in: 0.5, out: 0.25 });
  assert.deepEqual(await panel.drive({ peeks: true }), [0, 0]);

  events = await panel.tick(page);
  assert.deepEqual(kinds(events), ["meter"], "the first-tick events come once");
});

test("meter events go on for 45 quiet ticks after the last peak above 1e-5, then stop", async () => {
  await panel.drive({ peaks: [0.0, 0.75] });
  let events = await panel.tick(page);
  assert.deepEqual(ofKind(events, "meter"), [{ in: 0, out: 0.75 }]);

  await panel.drive({ peaks: [0.000003, 0] });
  events = await panel.tick(page, 45);
  const meters = ofKind(events, "meter");
  assert.equal(meters.length, 45);
  assert.ok(Math.abs(meters[0].in - 0.000003) < 1e-9, "the small values still go out");
  assert.deepEqual(meters.slice(1), Array(44).fill({ in: 0, out: 0 }));

  assert.deepEqual(await panel.tick(page, 5), [], "silence costs no events");

  await panel.drive({ peaks: [0.00001, 0.00001] });
  assert.deepEqual(await panel.tick(page), [], "1e-5 itself is silence");

  await panel.drive({ peaks: [0.00002, 0] });
  assert.equal(ofKind(await panel.tick(page), "meter").length, 1, "above it the meters start again");
  await quiet();
});

test("a preset change is told at the next tick, a change of the edited flag at every fifteenth", async () => {
  await quiet();
  await panel.drive({ edited: true });

  let waited = 0;
  let events = [];

  while (waited < 15 && events.length === 0) {
    events = await panel.tick(page);
    ++waited;
  }

  assert.deepEqual(events, [["preset", { name: "rig", path: "User/rig.xml", edited: true, user: true }]],
    `after ${waited} ticks`);

  await panel.drive({ edited: false });
  assert.deepEqual(await panel.tick(page, 14), [], "not before the fifteenth tick");
  assert.deepEqual(await panel.tick(page), [["preset", { name: "", path: "", edited: false, user: false }]]);
  assert.deepEqual(await panel.tick(page, 15), [], "nothing changed, nothing sent");

  await panel.drive({ count: "preset" });
  assert.deepEqual(kinds(await panel.tick(page)), ["preset"], "a preset operation at once");
});

test("the drawer, MIDI, slot and mods counters: one event for all changes between two ticks", async () => {
  await quiet();
  const logged = (await panel.log()).length;

  await panel.drive({ count: "drawer" });
  await panel.drive({ count: "drawer" });
  assert.deepEqual(await panel.tick(page), [["action", "drawer"]]);
  assert.equal((await panel.log()).slice(logged).match(/  midi: drawer\r\n/g).length, 1);

  await panel.drive({ count: "midi" });
  await panel.drive({ learn: 0 });
  assert.deepEqual(kinds(await panel.tick(page)), ["midi"], "a counter and the learn target: one event");
  await panel.drive({ learn: -1 });
  assert.deepEqual(kinds(await panel.tick(page)), ["midi"], "disarming is a change too");
  assert.deepEqual(await panel.tick(page), []);

  await panel.drive({ count: "slot" });
  assert.deepEqual(kinds(await panel.tick(page)), ["slot"]);

  await panel.drive({ mod: "ts_bass", value: 3 });
  const mods = ofKind(await panel.tick(page), "mods");
  assert.equal(mods.length, 1);
  assert.equal(mods[0].find((m) => m.id === "ts_bass").value, 3);

  await call(page, "mods", "set", "ts_bass", 1);
  assert.deepEqual(await panel.tick(page), [], "the page's own mod change is not echoed");
});

test("at rest a tick sends nothing and builds nothing", async () => {
  await quiet();
  assert.equal(await panel.drive({ allocations: 60 }), 0, "heap allocations in 60 quiet ticks");
  assert.deepEqual(await panel.settle(page), []);

  // A moved value is built and sent, and then there is nothing again.
  await panel.drive({ set: "kat_level", value: 0.3 });
  assert.ok(await panel.drive({ allocations: 1 }) > 0);
  assert.deepEqual(ofKind(await panel.settle(page), "tick").map(Object.keys), [["kat_level"]]);
  assert.equal(await panel.drive({ allocations: 60 }), 0);
});

test("tick carries only the parameters that changed, once each, and a NaN only once", async () => {
  await quiet();

  await panel.drive({ set: "out", value: 0.75 });
  assert.deepEqual(rounded(await panel.tick(page)), [["tick", { out: 0.75 }]]);

  const gain = await panel.drive({ param: "s1_gain" });
  await panel.drive({ set: "s1_gain", value: 0.1 });
  await panel.drive({ set: "s1_gain", value: gain });
  assert.deepEqual(await panel.tick(page), [], "moved back to the same value in between: not sent");

  await call(page, "setParam", "ts_tone", 0.25);
  assert.deepEqual(await panel.tick(page), [], "the page's own change is not sent back to it");
  await panel.drive({ set: "ts_tone", value: 0.5 });
  assert.deepEqual(rounded(await panel.tick(page)), [["tick", { ts_tone: 0.5 }]], "the host's change after it is");
  // A selector takes the nearest of its choices: what it took goes to the page. (The
  // circuit change may bring knob values of its own; those are not the point here.)
  await call(page, "setParam", "ts_ver", 0.3);
  const [snapped] = ofKind(await panel.tick(page), "tick");
  assert.equal(snapped.ts_ver, 0.5, JSON.stringify(snapped));
  await panel.drive({ set: "ts_ver", value: 0 });
  await knobMemorySettled();

  assert.equal(await panel.drive({ set: "out", value: "nan" }), null, "the parameter holds NaN");
  assert.deepEqual(await panel.tick(page), [["tick", { out: null }]]);
  assert.deepEqual(await panel.tick(page, 3), [], "and is not sent again on every tick");

  await panel.drive({ set: "out", value: 0.5 });
  assert.deepEqual(rounded(await panel.tick(page)), [["tick", { out: 0.5 }]]);
});

test("a reloaded page gets its state from getState and only later changes from the ticks", async () => {
  await quiet();
  await panel.drive({ set: "kat_level", value: 0.9 });
  await panel.drive({ count: "drawer" });
  await panel.reload(page);

  const values = await page.evaluate(() => P.kat_level.n);
  assert.equal(Math.round(values * 1000) / 1000, 0.9);
  assert.deepEqual(await panel.tick(page), [], "no first-tick events again, no drawer, no stale value");

  await panel.drive({ set: "kat_level", value: 0.4 });
  const ticks = ofKind(await panel.tick(page), "tick");
  assert.equal(ticks.length, 1);
  assert.deepEqual(Object.keys(ticks[0]), ["kat_level"]);
});

test("while the view is hidden events are dropped, not kept for later", async () => {
  await quiet();
  await panel.drive({ visible: false });
  await panel.drive({ peaks: [0.6, 0.6] });
  await panel.drive({ set: "ts_drive", value: 0.3 });
  await panel.drive({ count: "slot" });
  await panel.drive({ tick: 1 });
  await panel.drive({ marker: "hidden" });

  await panel.drive({ visible: true });
  assert.deepEqual(await panel.settle(page), [], "nothing arrives once the view shows again");

  // The pump went on meanwhile: the next tick brings only what follows it.
  assert.deepEqual(await panel.tick(page), [["meter", { in: 0, out: 0 }]]);
});

test("the editor's own timer sends the events by itself", async () => {
  await quiet();
  await panel.drive({ timer: 33 });
  await panel.drive({ peaks: [0.375, 0.625] });
  await page.waitForFunction(() => window.got.some(([id, p]) => id === "meter" && p.in === 0.375 && p.out === 0.625));
  await panel.drive({ timer: 0 });
  await panel.settle(page);
  assert.deepEqual(page.errors, []);
});
