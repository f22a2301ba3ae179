// The diagnostics' native side, ticked by the test against the real processor and
// editor, with the real page in headless Chromium: the "PROBLEM: " and "diag " log
// lines and their rates, the diag event's figures taken from the processor's own load
// statistics (the measure the chain benchmark reports), and the overlay they draw.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, call, handled, ofKind } from "./panel_rig.mjs";

const panel = panelForTests();
const VIEW = { viewport: { width: 800, height: 950 } };
let page;
let logSeen = 0;

/** The log lines written since the last call. */
async function newLines() {
  const lines = (await panel.log()).split("\r\n").filter((l) => l !== "");
  const fresh = lines.slice(logSeen);
  logSeen = lines.length;
  return fresh.map((l) => l.replace(/^.*?(am|pm) {2}/, ""));
}

const silentSummary = "Drawer off -120>-120dB 0.0% | Right tape (1) off -120>-120dB 0.0% | " +
  "Middle tape off -120>-120dB 0.0% | Left tape (1) off -120>-120dB 0.0% | ";

async function diagnostics(on) {
  await call(page, "setDiag", on);
  await panel.tick(page, 3);
  await newLines();
}

test("switched off, blocks that ran late and a restart each give one PROBLEM line, and no diag event", async () => {
  page = await panel.open(VIEW);
  await diagnostics(false);

  await panel.drive({ late: 2, worst: 1.5 });
  let events = await panel.tick(page, 3);
  assert.deepEqual(ofKind(events, "diag"), []);
  assert.deepEqual(await newLines(), ["PROBLEM: 2 blocks late (worst took 150% of its time), 0 stage restarts | " + silentSummary]);

  // Nothing new went wrong: no more lines, however many ticks.
  await panel.tick(page, 90);
  assert.deepEqual(await newLines(), []);

  await panel.drive({ restart: 1 });
  await panel.drive({ restart: 3 });
  events = await panel.tick(page, 3);
  assert.deepEqual(ofKind(events, "diag"), []);
  assert.deepEqual(await newLines(), ["PROBLEM: 0 blocks late (worst took 0% of its time), 2 stage restarts | " + silentSummary]);
});

test("switched on, the event comes on every third tick and the summary line at most once a second", async () => {
  await page.evaluate(() => showDiag(true));
  await handled(page);
  assert.deepEqual(await newLines(), ["diagnostics on"]);
  const events = await panel.tick(page, 9);
  assert.equal(ofKind(events, "diag").length, 3);

  // No audio yet: every row silent, -120 dB, shown as a dash under its bars.
  assert.deepEqual(ofKind(events, "diag")[0].stages.map((s) => [s.in, s.out]), Array(4).fill([-120, -120]));
  const texts = await page.evaluate(() => Array.from(document.querySelectorAll("#diag .row.levels"),
    (r) => r.children[2].textContent + "|" + r.children[3].textContent));
  assert.deepEqual(texts, Array(3).fill("  \u2014  |  \u2014  "));
  const lines = await newLines();
  assert.equal(lines.length, 1, lines.join("\n"));
  assert.equal(lines[0], "diag 0.0% of real time, worst block 0%, late blocks 2 | " + silentSummary);

  await panel.tick(page, 30);
  assert.deepEqual(await newLines(), [], "within the second");
  await new Promise((resolve) => setTimeout(resolve, 1100));
  await panel.tick(page, 3);
  assert.equal((await newLines()).length, 1, "a second later");
  await diagnostics(false);
});

test("the event's figures are the processor's load statistics, and the overlay shows them", async () => {
  await panel.drive({ prepare: [48000, 256] });
  for (const [id, value] of [["s1_model", 0.5], ["s1_on", 1], ["kat_on", 1], ["ts_on", 1], ["logo_on", 0]])
    await panel.drive({ set: id, value });
  await page.evaluate(() => showDiag(true));
  await handled(page);
  assert.equal(await page.textContent("#diag"), "Waiting for audio\u2026");
  await panel.drive({ play: 4, level: 0.3 });
  await panel.tick(page, 3);
  const before = await panel.drive({ stats: true });

  await panel.drive({ play: 40, level: 0.3 });
  const after = await panel.drive({ stats: true });
  const [p] = ofKind(await panel.tick(page, 3), "diag");

  const percent = (used, available) => used * 100 / available;
  const available = after.available - before.available;
  assert.ok(Math.abs(available - 40 * 256 / 48000 * 1e9) < 40, "40 blocks' time");
  assert.ok(Math.abs(p.cpu - percent(after.used - before.used, available)) < 1e-9, `cpu ${p.cpu}`);
  p.stages.forEach((s, row) => assert.ok(Math.abs(s.cpu - percent(after.stages[row] - before.stages[row], available)) < 1e-9,
    `row ${row} cpu ${s.cpu}`));
  const stagesTotal = p.stages.reduce((sum, s) => sum + s.cpu, 0);
  assert.ok(stagesTotal <= p.cpu + 1e-9 && p.cpu > 0, `the rows ${stagesTotal}% within the chain's ${p.cpu}%`);
  assert.equal(p.late, after.late);

  assert.deepEqual(p.stages.map((s) => [s.name, s.live, s.resets]),
    [["Drawer", false, 0], ["Right tape (2)", true, 0], ["Middle tape", true, 0], ["Left tape (1)", true, 0]]);
  assert.deepEqual(Object.keys(p), ["stages", "cpu", "worst", "late", "rate", "block", "maxBlock", "latency", "order", "hostLatency"]);
  assert.deepEqual(Object.keys(p.stages[0]), ["name", "live", "resting", "in", "out", "cpu", "resets"]);
  assert.deepEqual([p.rate, p.block, p.maxBlock, p.latency, p.order, p.hostLatency], [48000, 256, 256, 80, 3, 80]);
  assert.ok(p.stages[1].in > -20 && p.stages[1].in < 0, `a live row hears the sine: ${p.stages[1].in}`);

  // The overlay: the rows in signal order under the player's names, the figures as sent.
  const rows = await page.evaluate(() => Array.from(document.querySelectorAll("#diag .row:not(.head):not(.levels)"),
    (r) => [r.children[0].textContent, r.children[1].textContent, r.children[4].textContent]));
  assert.deepEqual(rows, [["Klean Boost", "on", p.stages[2].cpu.toFixed(1) + "%"],
    ["Ten Screamer", "on", p.stages[3].cpu.toFixed(1) + "%"], ["Blues Courier", "on", p.stages[1].cpu.toFixed(1) + "%"]]);
  assert.match(await page.textContent("#diag .sum"), new RegExp("^48\\.0 kHz · blocks of 256 \\(up to 256\\) · delay 80 " +
    "samples \\(1\\.67 ms\\) · plugin uses " + p.cpu.toFixed(1).replace(".", "\\.") + "% of real time"));

});

test("the D key and the settings box's check box switch it, and the switch is kept in the state", async () => {
  await page.evaluate(() => showDiag(false));
  await page.keyboard.press("d");
  await handled(page);
  assert.equal(await page.isVisible("#diag"), true);
  assert.equal(await panel.drive({ property: "diag" }), "1");
  await page.click("#gear");
  await page.click("#sd");
  await handled(page);
  assert.equal(await page.isVisible("#diag"), false);
  assert.equal(await panel.drive({ property: "diag" }), "0");
  await page.focus("#sv");
  await page.keyboard.press("d");
  assert.equal(await page.isVisible("#diag"), false, "typing in a field");
  await page.close();
});
