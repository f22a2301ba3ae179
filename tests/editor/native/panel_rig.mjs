// The page tests' side of qb_editor_rig: the real processor and editor in a program of
// their own, with a private home folder (the application-data folder and the log lie
// there), and the real page opened from it in headless Chromium.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startRig } from "./page_rig.mjs";

const rigPath = process.env.QB_EDITOR_RIG;
const chromiumPath = process.env.QB_CHROMIUM || "/usr/bin/chromium";

export const EVENT_IDS = ["tick", "meter", "midi", "mods", "preset", "slot", "action", "diag", "plugins", "marker"];

/** The panel of one test file: started before its first test, stopped after its last
    (extraEnv: variables for the rig program besides its private home and log). */
export function panelForTests(extraEnv = {}) {
  const panel = {};
  before(async () => Object.assign(panel, await startPanel(extraEnv)));
  after(async () => {
    if (panel.stop)
      await panel.stop();
  });
  return panel;
}

export async function startPanel(extraEnv = {}) {
  assert.ok(rigPath, "QB_EDITOR_RIG must be set");
  const home = await mkdtemp(join(tmpdir(), "qb-panel-"));
  const env = { ...process.env, HOME: home, QB_GUI_LOG: join(home, "log.txt") };
  delete env.QB_GUI_SELFTEST; // only a test that asks for the page's self-test gets it
  Object.assign(env, extraEnv);

  const rig = await startRig(rigPath, [], { env });
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  const root = rig.root;
  let markers = 0;

  const panel = {
    rig,
    home,
    namesFile: join(home, ".config", "Quillarbet", "names.json"),
    logFile: join(home, "log.txt"),

    drive: (command) => rig.drive(command),

    /** Opens the page and waits until it has drawn itself from getState and shows its
        face (options: those of a new page, such as its viewport). */
    async open(options = {}) {
      const page = await panel.openUnstarted(options);
      await waitForStart(page);
      await listen(page);
      return page;
    },

    /** Opens the page without waiting for anything; beforeLoad (page) runs first, to
        route its requests. */
    async openUnstarted(options = {}, beforeLoad = async () => {}) {
      const page = await browser.newPage(options);
      page.errors = [];
      page.on("pageerror", (error) => page.errors.push(error.message));
      await beforeLoad(page);
      await page.goto(root, { waitUntil: "commit" });
      return page;
    },

    /** The page's files without its scripts' start-up: juce.js only, so the test makes
        every native call itself. */
    async openBare() {
      const page = await browser.newPage();
      await page.route("**/app.js", (route) => route.fulfill({ body: "", contentType: "text/javascript" }));
      await page.goto(root);
      return page;
    },

    /** Reloads the page; resolves once the new page has drawn itself and listens. */
    async reload(page) {
      await page.reload();
      await waitForStart(page);
      await listen(page);
    },

    /** The events that reached the page since the last call, in order, as [id, payload]
        (a marker sent behind them shows that all have arrived: the stream keeps order). */
    async settle(page) {
      const marker = ++markers;
      await rig.drive({ marker });
      await page.waitForFunction((m) => window.got.some(([id, p]) => id === "marker" && p === m), marker);
      return page.evaluate(() => {
        const events = window.got.filter(([id]) => id !== "marker");
        window.got = [];
        return events;
      });
    },

    /** Runs the editor's timer n times, then gives what reached the page. */
    async tick(page, n = 1) {
      await rig.drive({ tick: n });
      return panel.settle(page);
    },

    async log() {
      try {
        return await readFile(panel.logFile, "utf8");
      } catch {
        return "";
      }
    },

    async stop() {
      await browser.close();
      assert.equal(await rig.stop(), 0);
      await rm(home, { recursive: true, force: true });
    },
  };

  return panel;
}

/** Collects every event the page gets, in order, in window.got. */
async function listen(page) {
  await page.evaluate((ids) => {
    window.got = [];
    for (const id of ids)
      window.__JUCE__.backend.addEventListener(id, (payload) => window.got.push([id, payload]));
  }, EVENT_IDS);
}

export async function waitForStart(page) {
  await page.waitForFunction(() => typeof P === "object" && Object.keys(P).length === 24 &&
    document.getElementById("build").textContent !== "" &&
    getComputedStyle(document.getElementById("frame")).visibility === "visible");
}

/** Whether the page shows its face, rather than only its background. */
export function faceShown(page) {
  return page.evaluate(() => getComputedStyle(document.getElementById("frame")).visibility === "visible");
}

/** Calls a native function from the page, as the page's scripts do. */
export function call(page, name, ...args) {
  return page.evaluate(([n, a]) => getNativeFunction(n)(...a), [name, args]);
}

/** Waits until the native side has handled every call the page has made: the calls are
    answered in the order they were made, so one more, that changes nothing, comes last. */
export function handled(page) {
  return call(page, "gesture", "", false);
}

/** Puts the page's timers and clock on Playwright's clock, stopped: the test moves time. */
export async function pauseClock(page) {
  await page.clock.install();
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

/** Opens the inside as a player does: INSIDE, then a click on the plate, which takes
    all four screws out; resolves once the plate is off. */
export async function openTheInside(page) {
  await page.click("#inside");
  await page.waitForFunction(() => stage === "screws");
  const plate = await page.locator("#gutblock").boundingBox();
  await page.mouse.click(plate.x + plate.width / 2, plate.y + plate.height / 2);
  await page.waitForFunction(() => stage === "inside");
}

/** FRONT, and the whole way back to the face. */
export async function closeTheInside(page) {
  await page.click("#inside");
  await page.waitForFunction(() => stage === "front");
}

export function ofKind(events, kind) {
  return events.filter(([id]) => id === kind).map(([, payload]) => payload);
}
