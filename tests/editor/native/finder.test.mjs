// The amp button and the "Your Amp" sheet as a player uses them: the real page in
// headless Chromium against the standalone program's processor and editor, with a private
// home whose ~/.vst3 holds bundles of descriptions only and a copy of the tests' mono
// effect described as an amp of another maker (so the finder lists it and it loads).
// The plug-in's page hides the amp controls. Screenshots of the sheet at two window
// sizes go to QB_FINDER_SHOTS (default: the test's folder).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { cp, mkdir, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { startPanel, handled } from "./panel_rig.mjs";

const shots = process.env.QB_FINDER_SHOTS || process.cwd();
const mono = resolve(process.env.QB_TEST_MONO_BUNDLE || "");
const MARKUP = '<img src=x onerror="document.title=1"> & Co';
const SIZES = [{ width: 800, height: 950 }, { width: 1200, height: 1425 }];

let panel, plugin, page, vst3;

function moduleInfo(name, vendor) {
  return JSON.stringify({ Name: name, "Factory Info": { Vendor: vendor },
    Classes: [{ Category: "Audio Module Class", Name: name, Vendor: vendor, "Sub Categories": ["Fx"] }] });
}

async function describedBundle(file, name, vendor) {
  const resources = join(vst3, file + ".vst3", "Contents", "Resources");
  await mkdir(resources, { recursive: true });
  await writeFile(join(resources, "moduleinfo.json"), moduleInfo(name, vendor));
}

/** What the sheet shows: which parts are visible, their texts and the list line by line
    (section titles as "# TITLE", rows as "name | maker" with "✓ " when ticked). */
function sheet(target = page) {
  return target.evaluate(() => {
    const shown = (id) => {
      const e = document.getElementById(id);
      return !!e && !e.hidden && e.getClientRects().length > 0;
    };
    const list = [...document.getElementById("pf_list").children].map((e) => {
      if (e.classList.contains("pfrow")) {
        const [tick, name, maker] = e.children;
        return (tick.textContent ? tick.textContent + " " : "") + name.textContent + " | " + maker.textContent;
      }
      return (e.classList.contains("pfsec") ? "# " : "") + e.textContent;
    });
    return {
      open: shown("pf"), scrim: shown("scrim"), intro: shown("pf_intro"), search: shown("pf_q"), cur: shown("pf_cur"),
      find: shown("pf_find"), file: shown("pf_file"), done: shown("pf_done"), find1: shown("pf_find1"),
      err: shown("pf_err") ? document.getElementById("pf_err").textContent : null,
      now: document.getElementById("pf_cur").textContent, list,
    };
  });
}

function ampButton(target = page) {
  return target.evaluate(() => {
    const b = document.getElementById("amp");
    return { shown: !b.hidden && b.getClientRects().length > 0, text: b.textContent, title: b.title,
      none: b.parentElement.classList.contains("none"), audio: !document.getElementById("audio").hidden };
  });
}

async function shot(name) {
  await page.screenshot({ path: join(shots, `finder_${name}_${page.viewportSize().width}.png`) });
}

async function openSheet() {
  await page.click("#amp");
  await page.waitForFunction(() => !document.getElementById("pf").hidden);
  await handled(page);
}

before(async () => {
  panel = await startPanel({ QB_RIG_STANDALONE: "1" });
  vst3 = join(panel.home, ".vst3");
  await mkdir(vst3, { recursive: true });
  await describedBundle("Amp Room", "Amp Room", "Fixture Audio");
  await describedBundle("Lampshade", "Lampshade Delay", "Fixture Audio");
  await describedBundle("Reverb", "Reverb", "Neural DSP");
  await describedBundle("Markup", MARKUP, "Fixture Audio");
  // The mono effect's own code under its own name, with a description of another maker.
  await cp(mono, join(vst3, "QbTestMono.vst3"), { recursive: true });
  await writeFile(join(vst3, "QbTestMono.vst3", "Contents", "Resources", "moduleinfo.json"),
    moduleInfo("Mono Amp Sim", "Fixture Audio"));
  plugin = await startPanel();
});

after(async () => {
  if (panel) await panel.stop();
  if (plugin) await plugin.stop();
});

test("in the plug-in the amp and audio controls stay hidden", async () => {
  const p = await plugin.open({ viewport: SIZES[0] });
  assert.deepEqual(await ampButton(p), { shown: false, text: "AMPLOAD PLUGIN \u25be", title: "Load an amp plugin",
    none: true, audio: false });
  await p.close();
});

test("first opening: the intro and its button, the file button and Done only", async () => {
  page = await panel.open({ viewport: SIZES[0] });
  assert.deepEqual(await ampButton(), { shown: true, text: "AMPLOAD PLUGIN \u25be", title: "Load an amp plugin",
    none: false, audio: true });

  await openSheet();
  const first = await sheet();
  assert.deepEqual(first, { open: true, scrim: true, intro: true, search: false, cur: false, find: false, file: true,
    done: true, find1: true, err: null, now: "", list: [] });
  assert.match(await panel.log(), /amp sheet opened/);
  await shot("intro");

  // Escape, a press on the dimming layer and Done each close it.
  await page.keyboard.press("Escape");
  assert.equal((await sheet()).open, false);
  await openSheet();
  await page.mouse.click(20, 900);
  assert.deepEqual([(await sheet()).open, (await sheet()).scrim], [false, false]);
  await openSheet();
  await page.click("#pf_done");
  assert.equal((await sheet()).open, false);
});

test("after a search: amps first, the other effects folded with their count, search by name and maker", async () => {
  await openSheet();
  await page.click("#pf_find1");
  await page.waitForFunction(() => document.querySelectorAll("#pf_list .pfrow").length > 0);
  let shown = await sheet();
  assert.equal(shown.intro, false);
  assert.equal(shown.search, true);
  assert.equal(shown.find, true);
  assert.equal(shown.now, "Nothing after the pedal yet. Pick your amp below.");

  // Sorted by maker and name; Reverb is an amp by its maker, Lampshade Delay is none.
  const amps = shown.list.slice(0, shown.list.findIndex((line) => line.startsWith("# \u25b8")));
  assert.deepEqual(amps, ["# AMPS", "Amp Room | Fixture Audio", "Mono Amp Sim | Fixture Audio", "Reverb | Neural DSP"]);
  const folded = shown.list.at(-1);
  assert.match(folded, /^# \u25b8 OTHER EFFECTS \((\d+)\)$/);
  const count = Number(folded.match(/\((\d+)\)/)[1]);
  assert.ok(count >= 3, "Lampshade Delay, the markup name and the zam-plugins");
  await shot("list");

  await page.click("#pf_list .pfmore");
  shown = await sheet();
  assert.match(shown.list[4], /^# \u25be OTHER EFFECTS/);
  assert.equal(shown.list.length, 5 + count);
  assert.ok(shown.list.includes(MARKUP + " | Fixture Audio"), "the markup name is text");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#pf_list img").length), 0);
  assert.notEqual(await page.title(), "1");

  await page.fill("#pf_q", "  NEURAL ");
  assert.deepEqual((await sheet()).list, ["Reverb | Neural DSP"]);
  await page.fill("#pf_q", "delay");
  assert.ok((await sheet()).list.includes("Lampshade Delay | Fixture Audio"));
  await page.fill("#pf_q", "no such thing");
  assert.deepEqual((await sheet()).list, ["Nothing called that. Try part of the name or the maker."]);
  await page.fill("#pf_q", "");
});

test("a row loads its plug-in: ticked, recently used, in now, and the amp button names it", async () => {
  const row = page.locator("#pf_list .pfrow", { hasText: "Mono Amp Sim" }).first();
  await row.click();
  await page.waitForFunction(() => document.getElementById("pf_cur").textContent.includes("In now"));
  let shown = await sheet();
  assert.equal(shown.err, null);
  assert.match(shown.now, /^In now QbTestMono/);
  assert.deepEqual(shown.list.slice(0, 3), ["# RECENTLY USED", "\u2713 Mono Amp Sim | Fixture Audio", "# AMPS"]);
  assert.ok(shown.list.includes("\u2713 Mono Amp Sim | Fixture Audio", 3), "also ticked in its own section");
  assert.deepEqual(await ampButton(), { shown: true, text: "AMPQBTESTMONO \u25be", title: "Amp: QbTestMono",
    none: false, audio: true });
  assert.equal((await panel.drive({ slot: true })).window, "QbTestMono");
  await shot("loaded");

  await page.click("#pf_cur button[data-act=bypass]");
  await page.waitForFunction(() => document.getElementById("pf_cur").textContent.includes("bypassed"));
  assert.match((await sheet()).now, /In now QbTestMono bypassed.*Turn On/);
  assert.deepEqual(await ampButton(), { shown: true, text: "AMPQBTESTMONO \u25beBYPASSED",
    title: "Amp: QbTestMono (bypassed)", none: false, audio: true });
  await page.click("#pf_cur button[data-act=bypass]");
  await page.waitForFunction(() => !document.getElementById("pf_cur").textContent.includes("bypassed"));

  await page.click("#pf_cur button[data-act=remove]");
  await page.waitForFunction(() => !document.getElementById("pf_cur").textContent.includes("In now"));
  shown = await sheet();
  assert.equal(shown.list[0], "# RECENTLY USED");
  assert.equal(shown.list[1], "Mono Amp Sim | Fixture Audio");
  assert.equal((await ampButton()).text, "AMPLOAD PLUGIN \u25be");
});

test("a row that cannot be opened shows the sentence", async () => {
  await page.locator("#pf_list .pfrow", { hasText: "Amp Room" }).first().click();
  await page.waitForFunction(() => !document.getElementById("pf_err").hidden);
  assert.equal((await sheet()).err, "Quillarbet couldn't open it.");
  await shot("error");
});

test("the texts of an empty search and of a list without amps", async () => {
  await page.evaluate(() => drawFinder({ finding: false, slot: "", slotId: "", bypass: false, list: [], recent: [] }));
  let shown = await sheet();
  assert.deepEqual(shown.list, ["No plugins found. If yours are kept somewhere unusual, use Add a Plugin File."]);
  assert.deepEqual([shown.intro, shown.find, shown.file, shown.search], [false, true, true, false]);

  const effect = (name) => ({ id: "vst3|/x/" + name + ".vst3", name, maker: "M", format: "VST3", amp: false });
  await page.evaluate((list) => (pfMore = false) || drawFinder({ finding: false, slot: "", slotId: "", bypass: false, list, recent: [] }),
    [effect("Delay"), effect("Chorus")]);
  shown = await sheet();
  assert.deepEqual(shown.list, ["# AMPS", "None of your plugins look like amps. Your amp may be under Other Effects.",
    "# \u25b8 OTHER EFFECTS (2)"]);
});

test("the sheet at a larger window", async () => {
  await page.setViewportSize(SIZES[1]);
  await page.click("#pf_find");
  await page.waitForFunction(() => document.querySelectorAll("#pf_list .pfrow").length > 0);
  await shot("list");
  assert.deepEqual(page.errors, []);
});
