// MIDI learn on the page: the right-click menu of every learnable control, the learn
// banner, the badges and the preset arrows' tooltips, in headless Chromium against the
// real editor and processor. The controller's presses come through the processor's audio
// path (the rig's "midi" command: one block, then the processor's timer).
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, handled, ofKind, pauseClock } from "./panel_rig.mjs";

const panel = panelForTests();
let page;

// 800 x 950 shows the 1600 x 1900 frame at half size.
const VIEW = { viewport: { width: 800, height: 950 } };
const CC = 0xb0;
const NOTE_ON = 0x90;

// [target, where it is clicked, menu heading, banner name, has a button mode, has a tape]
const TARGETS = [
  ["ts_on", "s_ts", "Left Footswitch", "the left footswitch", true, true],
  ["kat_on", "s_kk", "Middle Footswitch", "the middle footswitch", true, true],
  ["s1_on", "s_bb", "Right Footswitch", "the right footswitch", true, true],
  ["logo_on", "d_switch", "Drawer Footswitch", "the drawer's footswitch", true, true],
  ["kat_boost", "t_boost", "Boost", "Boost", true, false],
  ["ts_pre", "t_ts", "TS-Pre / TS-Post", "TS-Pre / TS-Post", true, false],
  ["kb_pre", "t_kb", "KB-Pre / KB-Post", "KB-Pre / KB-Post", true, false],
  ["s1_phat", "t_phat", "Fat", "Fat", true, false],
  ["ts_ver", "tape_left", "Left Tape", "the left tape (next circuit)", false, true],
  ["s1_model", "tape_right", "Right Tape", "the right tape (next circuit)", false, true],
  ["drawer", "logo", "Logo (Drawer)", "the logo (open or shut the drawer)", false, false],
  ["preset_prev", "#pprev", "Previous Preset", "the previous preset", false, false],
  ["preset_next", "#pnext", "Next Preset", "the next preset", false, false],
];

/** Where a part of the face (a HIT name) or an element ("#id") is, in the page's pixels. */
function centreOf(part) {
  return page.evaluate((p) => {
    const el = p.startsWith("#") ? document.querySelector(p) : HIT[p];
    const r = el.getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  }, part);
}

async function rightClick(part, offset = [0, 0]) {
  const [x, y] = await centreOf(part);
  await page.mouse.click(x + offset[0], y + offset[1], { button: "right" });
}

/** The open menu as text lines: "# heading", "i info", "- " separator, "> sub-heading",
    items as "[x] text" (ticked) or "[ ] text", "*" after the selected one; null when shut. */
function menuLines() {
  return page.evaluate(() => {
    const ctx = document.getElementById("ctx");
    if (ctx.hidden)
      return null;
    return [...ctx.children].map((line) => {
      if (line.classList.contains("head")) return "# " + line.textContent;
      if (line.classList.contains("info")) return "i " + line.textContent;
      if (line.classList.contains("sep")) return "-";
      if (line.classList.contains("sub")) return "> " + line.textContent;
      const tick = line.querySelector(".tick").textContent;
      return (tick ? "[x] " : "[ ] ") + line.lastChild.textContent + (line.classList.contains("sel") ? " *" : "");
    });
  });
}

/** Clicks the menu item of that text. */
async function choose(text) {
  const item = page.locator("#ctx .item", { hasText: text });
  await item.click();
  await handled(page);
}

/** What the page shows of MIDI learn. */
function shownState() {
  return page.evaluate(() => ({
    banner: document.getElementById("learnmsg").hidden ? null : document.getElementById("learntext").textContent,
    learning: [...document.querySelectorAll(".learning")].map((e) => e.dataset.hit || e.id),
    badges: Object.fromEntries([...document.querySelectorAll(".mbadge")].filter((b) => !b.hidden)
      .map((b) => [b.parentElement.dataset.hit, b.textContent])),
    tips: [document.getElementById("pprev").title, document.getElementById("pnext").title],
  }));
}

/** A controller's messages through the audio path; then the events reach the page. */
async function press(...messages) {
  await panel.drive({ midi: messages });
  await panel.tick(page);
}

test("every learnable control opens its own menu, and MIDI Learn arms it with its banner", async () => {
  page = await panel.open(VIEW);
  // The drawer's footswitch is only there with the drawer out.
  await page.evaluate(() => showFrame(G.drawer.frames - 1));

  for (const [target, part, heading, banner, , tape] of TARGETS) {
    await rightClick(part);
    const circuit = tape ? ["-", "[ ] Name and Light Colour\u2026"] : [];
    assert.deepEqual(await menuLines(), ["# " + heading, "[ ] MIDI Learn\u2026", ...circuit], target);

    await choose("MIDI Learn");
    assert.equal(await menuLines(), null, "choosing closes the menu");
    assert.equal(await panel.drive({ property: "midi" }), null, "nothing learned yet");
    const shown = await shownState();
    assert.equal(shown.banner, `Press a button or move a control on your MIDI controller for ${banner}.`);
    assert.deepEqual(shown.learning, [part.replace("#", "")], target);
  }

  // The banner's Cancel disarms.
  await page.locator("#learncancel").click();
  await handled(page);
  assert.equal((await shownState()).banner, null);
  assert.deepEqual((await shownState()).learning, []);
  await page.evaluate(() => showFrame(0));
});

test("a press learns the control; the menu then offers to learn again, the button's mode and removing the link", async () => {
  await rightClick("s_ts");
  await choose("MIDI Learn");
  await press([CC, 80, 127]);

  assert.equal(await panel.drive({ property: "midi" }), "ts_on:1:1:80:0");
  let shown = await shownState();
  assert.equal(shown.banner, null, "the learned press ends the learn");
  assert.deepEqual(shown.learning, []);
  assert.deepEqual(shown.badges, { s_ts: "CC 80" });

  await rightClick("s_ts");
  assert.deepEqual(await menuLines(), [
    "# Left Footswitch",
    "i Linked to CC 80 ch 1",
    "[ ] Learn Again\u2026",
    "-",
    "> Controller button",
    "[x] Momentary (each press switches)",
    "[ ] Latching (follows the button)",
    "-",
    "[ ] Remove MIDI Link",
    "-",
    "[ ] Name and Light Colour\u2026",
  ]);
  await choose("Latching");
  assert.equal(await panel.drive({ property: "midi" }), "ts_on:1:1:80:1");
  await rightClick("s_ts");
  assert.deepEqual((await menuLines()).slice(5, 7),
    ["[ ] Momentary (each press switches)", "[x] Latching (follows the button)"]);

  // Latching: the switch follows the button.
  await page.keyboard.press("Escape");
  await press([CC, 80, 127]);
  assert.equal(await panel.drive({ param: "ts_on" }), 1);
  await press([CC, 80, 0]);
  assert.equal(await panel.drive({ param: "ts_on" }), 0);

  // A selector has no button mode; a note shows by its name, without the channel.
  await rightClick("tape_right");
  await choose("MIDI Learn");
  await press([NOTE_ON + 1, 61, 100]);
  await rightClick("tape_right");
  assert.deepEqual(await menuLines(), [
    "# Right Tape",
    "i Linked to C#3 ch 2",
    "[ ] Learn Again\u2026",
    "-",
    "[ ] Remove MIDI Link",
    "-",
    "[ ] Name and Light Colour\u2026",
  ]);
  await choose("Remove MIDI Link");
  shown = await shownState();
  assert.deepEqual(shown.badges, { s_ts: "CC 80" });
  assert.equal(await panel.drive({ property: "midi" }), "ts_on:1:1:80:1");

  await rightClick("s_ts");
  await choose("Remove MIDI Link");
  assert.deepEqual((await shownState()).badges, {});
  assert.equal(await panel.drive({ property: "midi" }), "");
});

test("the preset arrows are learned from their menus and name their control in the tooltip", async () => {
  assert.deepEqual((await shownState()).tips, ["Previous preset", "Next preset"]);
  await rightClick("#pnext");
  await choose("MIDI Learn");
  assert.deepEqual((await shownState()).learning, ["pnext"]);
  await press([0xc3, 4, 0]);

  const shown = await shownState();
  assert.deepEqual(shown.tips, ["Previous preset", "Next preset (PC 5 ch 4)"]);
  assert.deepEqual(shown.badges, {}, "the arrows carry no badge");
  await rightClick("#pnext");
  assert.deepEqual(await menuLines(),
    ["# Next Preset", "i Linked to PC 5 ch 4", "[ ] Learn Again\u2026", "-", "[ ] Remove MIDI Link"]);
  await choose("Remove MIDI Link");
});

test("the keys: arrows move the selection round the menu, Enter runs it, Escape shuts it or cancels a learn", async () => {
  await rightClick("t_kb");
  const items = async () => (await menuLines()).filter((l) => l.startsWith("["));
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026"]);

  await rightClick("s_bb");
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026", "[ ] Name and Light Colour\u2026"]);
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026", "[ ] Name and Light Colour\u2026 *"], "Up selects the last");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026 *", "[ ] Name and Light Colour\u2026"], "and wraps");
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026", "[ ] Name and Light Colour\u2026 *"], "round again");

  // Keys other than the menu's stay in the menu: D does not open the diagnostics.
  await page.keyboard.press("d");
  assert.ok(await page.evaluate(() => document.getElementById("diag").hidden));
  await page.keyboard.press("Escape");
  assert.equal(await menuLines(), null);

  await rightClick("s_bb");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await handled(page);
  assert.equal(await menuLines(), null);
  assert.deepEqual((await shownState()).learning, ["s_bb"]);

  // Escape with no menu open cancels the learn; the page hears it from the answer.
  const logged = (await panel.log()).length;
  await page.keyboard.press("Escape");
  await handled(page);
  assert.deepEqual((await shownState()).learning, []);
  assert.equal((await shownState()).banner, null);
  assert.match((await panel.log()).slice(logged), /  midi cancel \r\n/);

  // Hovering selects; a press elsewhere shuts the menu.
  await rightClick("s_bb");
  await page.locator("#ctx .item", { hasText: "Name and Light" }).hover();
  assert.deepEqual(await items(), ["[ ] MIDI Learn\u2026", "[ ] Name and Light Colour\u2026 *"]);
  await page.mouse.click(20, 300);
  assert.equal(await menuLines(), null);
});

test("the middle tape's menu is its circuit's name menu; Name and Light Colour opens the names sheet", async () => {
  await rightClick("tape_mid");
  const lines = await menuLines();
  assert.deepEqual(lines, [lines[0], "[ ] Name and Light Colour\u2026"]);
  assert.equal(lines[0], "# " + (await page.evaluate(() => fullName(circuitOn("mid")))));

  await choose("Name and Light Colour");
  assert.ok(await page.evaluate(() => sheetOpen()));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), "kat");
  await page.keyboard.press("Escape");

  await rightClick("tape_left");
  await choose("Name and Light Colour");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key),
    await page.evaluate(() => circuitOn("left")));
  await page.keyboard.press("Escape");
});

test("the menu opens at the pointer, inside the stage, upwards near its bottom, and hides the settings box", async () => {
  const box = () => page.evaluate(() => {
    const r = document.getElementById("ctx").getBoundingClientRect();
    const s = document.getElementById("stage").getBoundingClientRect();
    return { left: (r.left - s.left) * 2, top: (r.top - s.top) * 2, right: (r.right - s.left) * 2,
      bottom: (r.bottom - s.top) * 2, width: r.width * 2 };
  });
  const at = (part) => page.evaluate((p) => {
    const r = HIT[p].getBoundingClientRect();
    const s = document.getElementById("stage").getBoundingClientRect();
    return [(r.x + r.width / 2 - s.left) * 2, (r.y + r.height / 2 - s.top) * 2];
  }, part);

  await page.locator("#gear").click();
  assert.ok(!(await page.evaluate(() => document.getElementById("settings").hidden)));
  await rightClick("s_ts");
  assert.ok(await page.evaluate(() => document.getElementById("settings").hidden));
  let [x, y] = await at("s_ts");
  let r = await box();
  assert.ok(Math.abs(r.left - x) <= 2 && Math.abs(r.top - y) <= 2, JSON.stringify({ r, x, y }));
  assert.ok(r.width >= 380);

  // Near the right edge it stays 8 px inside (a screen pixel is two page pixels here).
  await rightClick("logo", [290, 0]);
  r = await box();
  assert.ok(Math.abs(r.right - 1592) <= 2, JSON.stringify(r));

  // Near the bottom it opens upwards, its bottom at the pointer.
  await page.mouse.click(700, 900, { button: "right" }); // the desk: no menu of its own
  assert.equal(await menuLines(), null);
  await page.evaluate(() => showFrame(G.drawer.frames - 1));
  await panel.drive({ learn: 3 }); // logo_on: bound, its menu is a long one
  await press([CC, 90, 127]);
  await rightClick("d_switch");
  [x, y] = await at("d_switch");
  r = await box();
  assert.ok(y + (r.bottom - r.top) > 1692, "the case needs a menu that would reach the bottom");
  assert.ok(Math.abs(r.bottom - y) <= 2, JSON.stringify({ r, y }));
  await choose("Remove MIDI Link");
  await page.evaluate(() => showFrame(0));
});

test("a target armed elsewhere, the claiming press and a binding from a loaded state reach the page by events", async () => {
  await panel.drive({ learn: 5 }); // ts_pre
  await panel.drive({ count: "midi" });
  await panel.tick(page);
  assert.deepEqual((await shownState()).learning, ["t_ts"]);

  const events = await (async () => {
    await panel.drive({ midi: [[CC + 2, 33, 100]] });
    return panel.tick(page);
  })();
  assert.deepEqual(ofKind(events, "midi").at(-1), {
    learning: "",
    bindings: [{ target: "ts_pre", label: "CC 33 ch 3", mode: 0 }],
  });
  const shown = await shownState();
  assert.deepEqual(shown.learning, []);
  assert.deepEqual(shown.badges, { t_ts: "CC 33" });

  await rightClick("t_ts");
  await choose("Remove MIDI Link");
  assert.deepEqual((await shownState()).badges, {});
  assert.deepEqual(page.errors, []);
});

test("of two bindings of one target the page shows the first; a state without bindings changes nothing", async () => {
  await page.evaluate(() => setMidi({ learning: "", bindings: [
    { target: "kat_on", label: "CC 1 ch 1", mode: 0 },
    { target: "kat_on", label: "CC 2 ch 0", mode: 1 },
  ] }));
  await page.evaluate(() => setMidi({ learning: "kat_on" }));
  const shown = await shownState();
  assert.deepEqual(shown.badges, { s_kk: "CC 1" });
  assert.deepEqual(shown.learning, []);
  await rightClick("s_kk");
  assert.deepEqual((await menuLines()).slice(1, 7), ["i Linked to CC 1 ch 1", "[ ] Learn Again\u2026", "-",
    "> Controller button", "[x] Momentary (each press switches)", "[ ] Latching (follows the button)"]);
  await page.keyboard.press("Escape");
  await page.evaluate(() => setMidi({ learning: "", bindings: [] }));
  assert.deepEqual(page.errors, []);
});

test("the learn banner and a preset's note share the bar: the later one shows, and the banner outlasts the note", async () => {
  const shared = page;
  page = await panel.open(VIEW);
  await pauseClock(page);
  // The rig's preset root is empty: each arrow click gives the note "No presets yet.".
  const bar = () => page.evaluate(() => (learnmsg.hidden ? null
    : { text: learntext.textContent, cancel: getComputedStyle(learncancel).display !== "none" }));
  const asking = (name) => ({ text: `Press a button or move a control on your MIDI controller for ${name}.`, cancel: true });
  const note = { text: "No presets yet.", cancel: false };

  try {
    await rightClick("s_ts");
    await choose("MIDI Learn");
    assert.deepEqual(await bar(), asking("the left footswitch"));
    await page.click("#pnext");
    await handled(page);
    assert.deepEqual(await bar(), note, "a note during a learn");
    await page.clock.runFor(4001);
    assert.deepEqual(await bar(), asking("the left footswitch"), "the note gone, the learn still asks");
    await page.keyboard.press("Escape");
    await handled(page);
    assert.equal(await bar(), null);

    await page.click("#pprev");
    await handled(page);
    assert.deepEqual(await bar(), note);
    await rightClick("s_bb");
    await choose("MIDI Learn");
    assert.deepEqual(await bar(), asking("the right footswitch"), "a learn armed during a note asks at once");
    await page.clock.runFor(4001);
    assert.deepEqual(await bar(), asking("the right footswitch"), "the note's end leaves the banner");
    await page.locator("#learncancel").click();
    await handled(page);
    assert.equal(await bar(), null);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    page = shared;
  }
});
