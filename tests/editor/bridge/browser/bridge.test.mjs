// juce.js in headless Chromium against the real bridge (qb_bridge_page_server).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { chromium } from "playwright-core";
import { startRig } from "./page_rig.mjs";

const serverPath = process.env.QB_BRIDGE_PAGE_SERVER;
const scriptPath = process.env.QB_JUCE_JS;
const chromiumPath = process.env.QB_CHROMIUM || "/usr/bin/chromium";

let rig;
let browser;

before(async () => {
  assert.ok(serverPath && scriptPath, "QB_BRIDGE_PAGE_SERVER and QB_JUCE_JS must be set");
  rig = await startRig(serverPath, [scriptPath]);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});

after(async () => {
  if (browser)
    await browser.close();

  if (rig)
    assert.equal(await rig.stop(), 0);
});

async function openPage() {
  const page = await browser.newPage();
  await page.goto(rig.root);
  return page;
}

// Collects the payloads of one event id on the page, in arrival order.
async function listen(page, eventId) {
  await page.evaluate((id) => {
    window.received = window.received || {};
    window.received[id] = [];
    window.handles = window.handles || {};
    window.handles[id] = window.__JUCE__.backend.addEventListener(id, (payload) => window.received[id].push(payload));
  }, eventId);
}

// Emits from the native side; a marker event sent after it shows when everything
// before it has arrived (the stream keeps order).
async function emitAndSettle(eventId, payload) {
  await rig.drive({ emit: eventId, payload });
  await rig.drive({ emit: "marker", payload: Date.now() });
}

async function receivedAfterMarker(page, eventId) {
  await page.waitForFunction(() => window.received.marker.length > 0);
  const result = await page.evaluate((id) => window.received[id], eventId);
  await page.evaluate(() => { window.received.marker = []; });
  return result;
}

test("the page finds the native functions and calls them with JSON values", async () => {
  const page = await openPage();

  const found = await page.evaluate(() => ({
    functions: window.__JUCE__.initialisationData.__juce__functions,
    getNativeFunction: typeof getNativeFunction,
    addEventListener: typeof window.__JUCE__.backend.addEventListener,
  }));

  assert.deepEqual(found.functions.slice().sort(), ["echo", "getState", "later", "record"]);
  assert.equal(found.getNativeFunction, "function");
  assert.equal(found.addEventListener, "function");

  const echoed = await page.evaluate(() => getNativeFunction("echo")(1, "two", { three: [true, null, 4.5] }));
  assert.deepEqual(echoed, [1, "two", { three: [true, null, 4.5] }]);
  await page.close();
});

test("concurrent calls run and settle in the order the page made them", async () => {
  const page = await openPage();

  const outcome = await page.evaluate(async () => {
    const record = getNativeFunction("record");
    const later = getNativeFunction("later");
    const settledOrder = [];
    const calls = [];

    // The first answer comes last from the native side; its promise still settles first.
    calls.push(later("slow", 300).then((value) => settledOrder.push(value)));
    calls.push(later("fast", 0).then((value) => settledOrder.push(value)));

    for (let i = 0; i < 30; ++i)
      calls.push(record(i).then(() => settledOrder.push(i)));

    await Promise.all(calls);
    return { settledOrder };
  });

  const numbers = Array.from({ length: 30 }, (_, i) => i);
  assert.deepEqual(outcome.settledOrder, ["slow", "fast", ...numbers]);
  assert.deepEqual((await rig.drive({ recorded: true })).slice(-30), numbers);
  await page.close();
});

test("a call of a missing function rejects, and later calls still answer", async () => {
  const page = await openPage();

  const outcome = await page.evaluate(async () => {
    const missing = getNativeFunction("noSuchFunction")().then(() => "resolved", (error) => "rejected: " + error.message);
    const echoed = getNativeFunction("echo")("after");
    return [await missing, await echoed];
  });

  assert.match(outcome[0], /^rejected: /);
  assert.deepEqual(outcome[1], ["after"]);
  await page.close();
});

test("events reach the page only once it has called getState, and not while hidden", async () => {
  const page = await openPage();
  await listen(page, "ping");
  await listen(page, "marker");

  await emitAndSettle("ping", "before getState");
  // Before getState even the marker is dropped: give the stream a moment instead.
  await page.waitForTimeout(500);
  assert.deepEqual(await page.evaluate(() => window.received.ping), []);

  await page.evaluate(() => getNativeFunction("getState")());
  await emitAndSettle("ping", "ready");
  assert.deepEqual(await receivedAfterMarker(page, "ping"), ["ready"]);

  await rig.drive({ visible: false });
  await rig.drive({ emit: "ping", payload: "hidden" });
  await rig.drive({ visible: true });
  await emitAndSettle("ping", "shown");
  assert.deepEqual(await receivedAfterMarker(page, "ping"), ["ready", "shown"]);

  await page.evaluate(() => window.__JUCE__.backend.removeEventListener(window.handles.ping));
  await emitAndSettle("ping", "removed");
  assert.deepEqual(await receivedAfterMarker(page, "ping"), ["ready", "shown"]);
  await page.close();
});

test("a reloaded page gets events again only after its own getState", async () => {
  const page = await openPage();
  await page.evaluate(() => getNativeFunction("getState")());

  await page.reload();
  await listen(page, "ping");
  await listen(page, "marker");

  await rig.drive({ emit: "ping", payload: "before getState" });
  await page.waitForTimeout(500);
  assert.deepEqual(await page.evaluate(() => window.received.ping), []);

  await page.evaluate(() => getNativeFunction("getState")());
  await emitAndSettle("ping", "after getState");
  assert.deepEqual(await receivedAfterMarker(page, "ping"), ["after getState"]);
  await page.close();
});

test("no other page can frame the bridge's pages", async () => {
  const page = await browser.newPage();
  await page.setContent(`<iframe id="framed" src="${rig.root}"></iframe>`);
  await page.waitForFunction(() => document.getElementById("framed").contentWindow !== null);
  await page.waitForTimeout(500);

  // A frame refused by frame-ancestors shows the browser's error page, not the bridge's.
  const framed = page.frames().find((frame) => frame !== page.mainFrame());
  assert.ok(framed);
  assert.notEqual(framed.url(), rig.root);
  assert.equal(await framed.evaluate(() => typeof window.__JUCE__), "undefined");
  await page.close();
});

test("outside the bridge the page sees no native functions", async () => {
  const page = await browser.newPage();
  await page.goto("about:blank");
  await page.addScriptTag({ content: await readFile(scriptPath, "utf8") });

  const outcome = await page.evaluate(async () => ({
    functions: window.__JUCE__.initialisationData.__juce__functions,
    call: await getNativeFunction("echo")(1).then(() => "resolved", () => "rejected"),
  }));

  assert.deepEqual(outcome, { functions: [], call: "rejected" });
  await page.close();
});
