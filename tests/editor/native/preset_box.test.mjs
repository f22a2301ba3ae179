// The page's preset box, its menu and the save dialog as a player uses them: the real page
// in headless Chromium, driven by mouse and keyboard, against the real editor over a
// preset root of the test's own. Screenshots of the box, the menu and the dialog at two
// window sizes go to QB_PRESET_SHOTS (default: the test's folder).
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { access, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { panelForTests, call, handled, pauseClock } from "./panel_rig.mjs";

const scratch = mkdtempSync(join(tmpdir(), "qb-preset-box-"));
const root = join(scratch, "Presets");
const shots = process.env.QB_PRESET_SHOTS || process.cwd();
const panel = panelForTests({ QB_PRESET_DIR: root });
after(() => rm(scratch, { recursive: true, force: true }));

let page;
const VIEW = { viewport: { width: 800, height: 950 } };
const PRESET = `<?xml version="1.0" encoding="UTF-8"?>\r\n<params>\r\n  <PARAM id="ts_drive" value="0.25"/>\r\n</params>\r\n`;
const exists = (file) => access(file).then(() => true, () => false);

async function place(relative) {
  const file = join(root, relative);
  await mkdir(dirname(file), { recursive: true });
  await writeFile(file, PRESET);
}

/** A fresh root with these presets and none current, the page brought up to date. */
async function presets(...relatives) {
  await rm(root, { recursive: true, force: true });
  for (const relative of relatives)
    await place(relative);
  await page.evaluate(() => nat.preset("scratch").then(setPreset));
  await handled(page);
}

/** What the name tag shows: its text, the name's class and the tooltip. */
function tag(target = page) {
  return target.evaluate(() => {
    const b = document.querySelector("#pname b");
    const i = document.querySelector("#pname i");
    return { name: b.textContent, cls: b.className, mark: i ? i.textContent : null, title: pname.title,
      elements: document.querySelectorAll("#pname *").length };
  });
}

/** The open menu, line by line: headings as "# text", items as their text (a tick as "✓ "),
    the selected one marked "> ", separators as "--". Null when it is closed. */
function menu(target = page) {
  return target.evaluate(() => {
    const ctx = document.getElementById("ctx");
    if (ctx.hidden) return null;
    return [...ctx.children].map((line) => {
      if (line.classList.contains("head")) return "# " + line.textContent;
      if (line.classList.contains("info")) return "i " + line.textContent;
      if (line.classList.contains("sep")) return "--";
      const [tick, label] = line.children;
      return (line.classList.contains("sel") ? "> " : "") + (tick.textContent ? "✓ " : "") + label.textContent;
    });
  });
}

async function openMenu(target = page) {
  await target.click("#pname");
  await target.waitForFunction(() => !document.getElementById("ctx").hidden);
}

function dialogShown(target = page) {
  return target.evaluate(() => {
    const d = document.getElementById("pdlg");
    if (d.hidden) return null;
    const ok = document.getElementById("pdok");
    return { title: pdtitle.textContent, field: pdname.hidden ? null : pdname.value, msg: pdmsg.textContent,
      ok: ok.textContent, cls: ok.className, scrim: !document.getElementById("scrim").hidden };
  });
}

async function shot(name, target = page) {
  await target.screenshot({ path: join(shots, `preset_${name}.png`) });
}

test("the name tag shows the name in three sizes and marks an edited preset", async () => {
  page = await panel.open(VIEW);
  await presets();
  assert.deepEqual(await tag(), { name: "No Preset", cls: "", mark: null, title: "Presets", elements: 1 });

  const cases = [
    ["a".repeat(18), ""],
    ["b".repeat(19), "long"],
    ["c".repeat(26), "long"],
    ["d".repeat(27), "longer"],
  ];

  for (const [name, cls] of cases) {
    await call(page, "preset", "saveas", name);
    await page.evaluate(() => nat.preset("state").then(setPreset));
    assert.deepEqual(await tag(), { name, cls, mark: null, title: name, elements: 1 }, name);
  }

  // A knob moved: the next periodic check tells the page.
  await panel.drive({ set: "ts_drive", value: 0.9 });
  await panel.tick(page, 15);
  assert.deepEqual(await tag(), { name: "d".repeat(27), cls: "longer", mark: "EDITED",
    title: "d".repeat(27) + " (changed since it was loaded)", elements: 2 });
  await shot("box_edited_800");
});

test("a preset named with markup shows as text in the box and the menu", async () => {
  const name = `<img src=x onerror="window.pwned=1">&amp;<b>`;
  await presets(`User/${name}.xml`);
  await call(page, "preset", "load", `User/${name}.xml`);
  await page.evaluate(() => nat.preset("state").then(setPreset));
  await handled(page);

  assert.equal((await tag()).name, name);
  assert.equal((await tag()).elements, 1, "no element made of the name");
  await openMenu();
  assert.deepEqual(await menu(), ["# User", `> ✓ ${name}`, "--", "Save As…", "Rename…", "Delete…", "--",
    "Start From Scratch", "Show Presets Folder"]);
  assert.equal(await page.evaluate(() => document.querySelectorAll("#ctx img, #ctx b, #pname img").length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await page.keyboard.press("Escape");
});

test("the menu groups the list, ticks the current preset and offers what it may", async () => {
  await presets("z.xml", "Extra/y.xml", "User/x.xml", "User/Lead 10.xml", "User/Lead 2.xml", "Factory/b.xml",
    "Factory/A2.xml", "Factory/a10.xml");

  await openMenu();
  assert.deepEqual(await menu(), ["# Factory", "A2", "a10", "b", "# User", "Lead 2", "Lead 10", "x", "# Presets", "z",
    "# Extra", "y", "--", "Save As…", "--", "Start From Scratch", "Show Presets Folder"]);
  await shot("menu_800");

  // Keys: down from nothing is the first item, up wraps to the last.
  await page.keyboard.press("ArrowDown");
  assert.equal((await menu())[1], "> A2");
  await page.keyboard.press("ArrowUp");
  assert.equal((await menu()).at(-1), "> Show Presets Folder");
  await page.keyboard.press("ArrowDown");
  assert.equal((await menu())[1], "> A2", "and down wraps to the first");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#pname b").textContent === "a10");
  assert.equal(await menu(), null, "running an item closes the menu");

  // A factory preset: no Save, Rename or Delete, even when edited.
  await panel.drive({ set: "ts_drive", value: 0.9 });
  await panel.tick(page, 15);
  await openMenu();
  assert.deepEqual((await menu()).slice(0, 4), ["# Factory", "A2", "> ✓ a10", "b"]);
  assert.deepEqual((await menu()).slice(-5), ["--", "Save As…", "--", "Start From Scratch", "Show Presets Folder"]);

  // The name tag closes the menu it opened; a press elsewhere does too.
  await page.click("#pname");
  assert.equal(await menu(), null);
  await openMenu();
  await page.mouse.click(5, 70); // the plate's empty corner
  assert.equal(await menu(), null);

  // An edited user preset offers Save, Rename and Delete.
  await page.hover("#pname");
  await page.evaluate(() => nat.preset("load", "User/x.xml").then(setPreset));
  await panel.drive({ set: "ts_drive", value: 0.8 });
  await panel.tick(page, 15);
  await openMenu();
  assert.deepEqual((await menu()).slice(-8), ["--", "Save", "Save As…", "Rename…", "Delete…", "--", "Start From Scratch",
    "Show Presets Folder"]);
  await page.click('#ctx .item >> text="Save"');
  await handled(page);
  assert.equal((await tag()).mark, null, "saved: no longer edited");
  assert.match(await readFile(join(root, "User/x.xml"), "utf8"), /"ts_drive" value="0\.8/);

  await presets();
  await openMenu();
  assert.deepEqual(await menu(), ["i No presets yet. Dial in a sound, then Save As.", "--", "Save As…", "--",
    "Start From Scratch", "Show Presets Folder"]);
  await page.keyboard.press("Escape");
  assert.equal(await menu(), null);
});

test("save as asks before replacing a preset of that name, and typing takes the question back", async () => {
  await presets("User/B.xml");
  await openMenu();
  await page.click('#ctx .item >> text="Save As…"');
  assert.deepEqual(await dialogShown(), { title: "Save Preset", field: "", msg: "", ok: "Save", cls: "primary", scrim: true });
  assert.equal(await page.evaluate(() => document.activeElement.id), "pdname");

  await page.keyboard.press("Enter");
  assert.equal((await dialogShown()).msg, "Give the preset a name.");

  await page.keyboard.type("B");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => pdok.textContent === "Replace");
  assert.deepEqual(await dialogShown(), { title: "Save Preset", field: "B", msg: "There’s already a preset called “B”. Replace it?",
    ok: "Replace", cls: "primary", scrim: true });
  await shot("dialog_replace_800");

  await page.keyboard.type("x");
  assert.deepEqual(await dialogShown(), { title: "Save Preset", field: "Bx", msg: "", ok: "Save", cls: "primary", scrim: true });
  await page.keyboard.press("Backspace");
  await page.click("#pdok");
  await page.waitForFunction(() => pdok.textContent === "Replace");
  const before = await readFile(join(root, "User/B.xml"), "utf8");
  assert.equal(before, PRESET, "asked, not written");

  await page.click("#pdok");
  await page.waitForFunction(() => document.getElementById("pdlg").hidden);
  assert.equal(await dialogShown(), null);
  assert.equal((await tag()).name, "B");
  assert.notEqual(await readFile(join(root, "User/B.xml"), "utf8"), PRESET, "replaced");

  // Save As of the current user preset starts from its name; Escape and the scrim close.
  await openMenu();
  await page.click('#ctx .item >> text="Save As…"');
  assert.equal((await dialogShown()).field, "B");
  await page.keyboard.press("Escape");
  assert.equal(await dialogShown(), null);
  await openMenu();
  await page.click('#ctx .item >> text="Save As…"');
  await page.mouse.click(100, 1500 * 0.5);
  assert.equal(await dialogShown(), null);
});

test("rename and delete go through the dialog; a refusal stays in it", async () => {
  await presets("User/A.xml", "User/B.xml");
  await page.evaluate(() => nat.preset("load", "User/A.xml").then(setPreset));

  await openMenu();
  await page.click('#ctx .item >> text="Rename…"');
  assert.deepEqual(await dialogShown(), { title: "Rename Preset", field: "A", msg: "", ok: "Rename", cls: "primary", scrim: true });
  await page.keyboard.type("B");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => pdmsg.textContent !== "");
  assert.equal((await dialogShown()).msg, "There's already a preset called B.");

  await page.fill("#pdname", "Crunch");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("pdlg").hidden);
  assert.equal((await tag()).name, "Crunch");
  assert.equal(await exists(join(root, "User/Crunch.xml")), true);

  await openMenu();
  await page.click('#ctx .item >> text="Delete…"');
  assert.deepEqual(await dialogShown(), { title: "Delete Preset", field: null, msg: "Move “Crunch” to the Trash?",
    ok: "Move to Trash", cls: "danger", scrim: true });
  assert.equal(await page.evaluate(() => document.activeElement.id), "pdok");
  await shot("dialog_delete_800");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("pdlg").hidden);
  assert.equal((await tag()).name, "No Preset");
  assert.equal(await exists(join(root, "User/Crunch.xml")), false);
  assert.equal(await exists(join(panel.home, ".local/share/Trash/files/Crunch.xml")), true);
});

test("a note shows an operation's message for 4 s; the codes are never shown", async () => {
  const own = await panel.open(VIEW);
  await pauseClock(own);
  await rm(root, { recursive: true, force: true });
  const note = () => own.evaluate(() => (learnmsg.hidden ? null : learntext.textContent));

  await own.click("#pnext");
  await own.waitForFunction(() => !learnmsg.hidden);
  assert.equal(await note(), "No presets yet.");
  await shot("note_800", own);
  await own.clock.runFor(3000);
  await own.click("#pprev");
  await handled(own);
  await own.clock.runFor(3999);
  assert.equal(await note(), "No presets yet.", "4 s after the last note");
  await own.clock.runFor(2);
  assert.equal(await note(), null);

  await own.evaluate(() => nat.preset("save").then(setPreset));
  await handled(own);
  assert.equal(await note(), null, "name is a code");
  await own.evaluate(() => setPreset({ message: "exists" }));
  assert.equal(await note(), null, "exists is a code");
  await own.close();
});

test("Ctrl+S is left to the host in the plug-in", async () => {
  await presets("User/A.xml");
  await page.evaluate(() => nat.preset("load", "User/A.xml").then(setPreset));
  await panel.drive({ set: "ts_drive", value: 0.66 });
  await page.keyboard.press("Control+s");
  await handled(page);
  assert.equal(await readFile(join(root, "User/A.xml"), "utf8"), PRESET);
  assert.equal(await dialogShown(), null);
});

test("the box, the menu and the dialog at full size", async () => {
  const big = await panel.open({ viewport: { width: 1600, height: 1900 } });
  await presets("Factory/Clean.xml", "Factory/Edge of Breakup.xml", "User/Lead 2.xml", "User/Lead 10.xml",
    "User/A very long name for a sound of mine.xml");
  await big.evaluate(() => nat.preset("load", "User/A very long name for a sound of mine.xml").then(setPreset));
  await panel.drive({ set: "ts_drive", value: 0.4 });
  await panel.tick(big, 15);
  await shot("box_1600", big);
  await openMenu(big);
  await shot("menu_1600", big);
  await big.click('#ctx .item >> text="Save As…"');
  await big.keyboard.type("Lead 2");
  await big.keyboard.press("Enter");
  await big.waitForFunction(() => pdok.textContent === "Replace");
  await shot("dialog_1600", big);
  await big.close();
});
