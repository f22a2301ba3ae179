// Circuit names and light colours: names.json written and read back through the real
// native side, and names of any text shown as text, never taken as markup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { dirname } from "node:path";
import { panelForTests, handled, pauseClock } from "./panel_rig.mjs";

const panel = panelForTests();
const VIEW = { viewport: { width: 800, height: 950 } };

/** The lines lettered on each tape, as text. */
const lettering = (page) => page.evaluate(() => Object.fromEntries(["left", "mid", "right"]
  .map((tape) => [tape, Array.from(tapeEls[tape].children).map((line) => line.textContent)])));

const orderLine = (page) => page.evaluate(() => Array.from(document.querySelectorAll("#order > span:not(.sep)"))
  .map((s) => s.textContent));

/** Elements that only markup taken from a name could have made. */
const injected = (page) => page.evaluate(() => ({
  elements: document.querySelectorAll("#parts img[src='x'], #parts b, #parts i, #order b, #order i, #order img, #qb b, #qb img").length,
  ran: window.__owned === undefined ? null : window.__owned,
}));

async function openCustomize(page) {
  await page.click("#gear");
  await page.click("#names");
  await page.waitForSelector("#qb:not([hidden])");
}

const fieldValues = (page, key) => page.evaluate((k) =>
  Array.from(document.querySelectorAll(`#qb input.namefield[data-key="${k}"]`)).map((f) => f.value), key);

test("names from names.json with markup, quotes and too much text show as text", async () => {
  const hostile = {
    names: {
      bb: ["<img src=x onerror=__owned=1>", "\"><b>bold</b>"],
      kat: ["Tom's \"amp\"", "&amp; <i>it</i>"],
      ts10: ["", "W".repeat(30)],
    },
    leds: { bb: "#FF0000" },
  };
  await mkdir(dirname(panel.namesFile), { recursive: true });
  await writeFile(panel.namesFile, JSON.stringify(hostile));

  const page = await panel.open(VIEW);
  const cut = "W".repeat(24);

  assert.deepEqual(await lettering(page), {
    left: [cut],
    mid: ["Tom's \"amp\"", "&amp; <i>it</i>"],
    right: ["<img src=x onerror=__own", "\"><b>bold</b>"], // 24 characters a line at most
  });
  assert.deepEqual((await orderLine(page)).sort(),
    [cut, "<IMG SRC=X ONERROR=__OWN \"><B>BOLD</B>", "TOM'S \"AMP\" &AMP; <I>IT</I>"].sort());

  await openCustomize(page);
  assert.deepEqual(await fieldValues(page, "bb"), ["<img src=x onerror=__own", "\"><b>bold</b>"]);
  assert.deepEqual(await fieldValues(page, "kat"), ["Tom's \"amp\"", "&amp; <i>it</i>"]);
  assert.deepEqual(await injected(page), { elements: 0, ran: null });
  assert.deepEqual(page.errors, []);
  assert.doesNotMatch(await panel.log(), /  error: /);
  await page.close();
});

test("a name typed in Customize is saved 250 ms after the last key, once, and read back by the next page", async () => {
  await rm(panel.namesFile, { force: true });
  const page = await panel.open(VIEW);
  await pauseClock(page);
  await openCustomize(page);

  const logBefore = (await panel.log()).length;
  const saves = async () => ((await panel.log()).slice(logBefore).match(/  names saved\r\n/g) || []).length;

  await page.click('#qb input.l2[data-key="kat"]');
  await page.keyboard.press("Control+A");
  await page.keyboard.type("Mi<b>\"ne");
  await page.clock.runFor(249);
  await handled(page);
  assert.equal(await saves(), 0, "not before the pause");
  await assert.rejects(readFile(panel.namesFile, "utf8"));

  await page.clock.runFor(1);
  await handled(page);
  assert.equal(await saves(), 1, "one save for all the keys");
  assert.deepEqual(JSON.parse(await readFile(panel.namesFile, "utf8")), { names: { kat: ["Klean", "Mi<b>\"ne"] }, leds: {} });
  assert.deepEqual((await lettering(page)).mid, ["Klean", "Mi<b>\"ne"], "the tape follows at once");

  // A light colour: the same wait, then the whole store.
  await page.click('#qb .lights button[title="Red"] >> nth=3'); // the middle tape's row
  await page.clock.runFor(250);
  await handled(page);
  assert.deepEqual(JSON.parse(await readFile(panel.namesFile, "utf8")),
    { names: { kat: ["Klean", "Mi<b>\"ne"] }, leds: { kat: "#ff3b1f" } });
  await page.close();

  const next = await panel.open(VIEW);
  assert.deepEqual((await lettering(next)).mid, ["Klean", "Mi<b>\"ne"]);
  assert.ok((await orderLine(next)).includes("KLEAN MI<B>\"NE"));
  assert.equal(await next.evaluate(() => ledOf("kat")), "#ff3b1f");
  assert.deepEqual(await injected(next), { elements: 0, ran: null });

  // Reset to Defaults empties the file's store.
  await pauseClock(next);
  await openCustomize(next);
  await next.click("#qb_reset");
  await next.clock.runFor(250);
  await handled(next);
  assert.deepEqual(JSON.parse(await readFile(panel.namesFile, "utf8")), { names: {}, leds: {} });
  assert.deepEqual((await lettering(next)).mid, ["Klean", "Boost"]);
  assert.deepEqual(next.errors, []);
  await next.close();
});
