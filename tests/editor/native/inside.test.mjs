// The inside view as a player works it: the real page in headless Chromium against the
// real editor, every part pressed, dragged and zoomed with the mouse. What the
// processor holds afterwards (its mods, its parameters, what the host heard) is read
// from the rig. Screenshots of each view stay in the test's folder (inside_*.png).
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { panelForTests, call, handled, waitForStart, openTheInside, closeTheInside } from "./panel_rig.mjs";

const panel = panelForTests();
const shots = process.cwd();

// 800 x 950 shows the 1600 x 1900 frame at half size.
const VIEW = { viewport: { width: 800, height: 950 } };
const SCALE = 0.5;

const near = (a, b, what, tolerance = 1e-4) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a}, not ${b}`);

/** Every mod's value, by id, as the processor holds them. */
async function mods(page) {
  await handled(page);
  return Object.fromEntries((await call(page, "mods")).map((m) => [m.id, m.value]));
}

/** The ids whose values differ between two readings of the mods. */
const changed = (before, after) => Object.keys(after).filter((id) => after[id] !== before[id]);

async function param(page, id) {
  await handled(page);
  return panel.drive({ param: id });
}

async function heard(page) {
  await handled(page);
  return panel.drive({ host: true });
}

/** Back to a pedal with every mod stock and the parameters at their defaults. */
async function stockPedal(page) {
  for (const m of await call(page, "mods"))
    await call(page, "mods", "set", m.id, m.trim ? m.def : 0);
  for (const [id, value] of [["ts_ver", 0], ["s1_model", 0], ["logo_bias", 0.907]])
    await panel.drive({ set: id, value });
  await panel.tick(page, 3);
  await page.evaluate(() => nat.mods().then(loadMods));
  await heard(page);
}

/** A page with the inside open and the welcome, if it shows, put away. */
async function openInside(viewport = VIEW) {
  const page = await panel.open(viewport);
  await panel.tick(page);
  await page.waitForFunction(() => Object.keys(MODS).length === 28);
  await openTheInside(page);
  if (await page.isVisible("#gutwelcome"))
    await page.click("#gutwelcome .ok");
  return page;
}

/** The centre of a board point's hit (or ring), a DIP rocker ("dip3") or any selector, in page pixels. */
async function where(page, part) {
  return page.evaluate((p) => {
    const rocker = /^dip(\d)$/.exec(p);
    const e = rocker ? gut.rockers[Number(rocker[1]) - 1].el : gut.hits[p] || gut.rings[p] || document.querySelector(p);
    const r = e.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  }, part);
}

async function press(page, part) {
  const [x, y] = await where(page, part);
  await page.mouse.click(x, y);
}

async function drag(page, part, dy, { shift = false } = {}) {
  const [x, y] = await where(page, part);
  await page.mouse.move(x, y);
  if (shift)
    await page.keyboard.down("Shift");
  await page.mouse.down();
  await page.mouse.move(x, y + dy / 2, { steps: 4 });
  await page.mouse.move(x, y + dy, { steps: 4 });
  await page.mouse.up();
  if (shift)
    await page.keyboard.up("Shift");
}

const card = (page) => page.evaluate(() => gut.card.hidden ? null : {
  title: gut.card.querySelector(".title").textContent,
  choices: Array.from(gut.card.querySelectorAll(".choice")).map((b) => b.firstChild.textContent),
  selected: Array.from(gut.card.querySelectorAll(".choice")).findIndex((b) => b.classList.contains("sel")),
  hear: Array.from(gut.card.querySelectorAll(".head.hear + .text")).filter((e) => !e.closest("[hidden]"))
    .map((e) => e.textContent).join(""),
  hold: gut.card.querySelector(".hold") ? !gut.card.querySelector(".hold").disabled : null,
  back: gut.card.querySelector(".back") ? !gut.card.querySelector(".back").disabled : null,
  value: (gut.card.querySelector(".value") || {}).textContent || null,
});

async function choose(page, k) {
  await page.click(`#gc .choice[data-k="${k}"]`);
}

async function shot(page, name) {
  await page.waitForTimeout(400); // the fades and the zoom's ease
  await page.screenshot({ path: join(shots, `inside_${name}.png`) });
}

test("every DIP switch, jumper and trimmer changes exactly its own mod or parameter", async () => {
  const page = await openInside();
  await stockPedal(page);
  const cases = [
    // part, how it is worked, what changes: [mod or parameter, value] (a parameter normalised)
    ["dip1", "press", ["ts_drive_pot", 1]],
    ["dip2", "press", ["bb_gain_pot", 1]],
    ["dip3", "press", ["bd_vcc", 1]],
    ["dip4", "press", ["klon_gain_r", 1]],
    ["dip5", "press", ["fuzz_vcc", 1]],
    ["dip6", "press", ["bd_keeley", 1]],
    ["dip7", "press", ["klon_blend", 1]],
    ["dip8", "press", ["bb_hard", 1]],
    ["bb_early", "choice 2", ["bb_early", 2]],
    ["ts_ver", "choice 1", ["param ts_ver", 0.5]],
    ["trim1", "drag -100", ["kat_drain1", 2 + 0.9 * 14]],  // up 100 frame pixels: 0.4 of the turn
    ["trim2", "drag 100", ["kat_drain2", 2 + 0.1 * 14]],
    ["fuzz_sag", "drag -100", ["fuzz_sag", 0.4]],
    ["bias", "drag 100", ["param logo_bias", 0.907 - 0.4]],
  ];

  for (const [part, how, [what, value]] of cases) {
    const before = await mods(page);
    const bias = await param(page, "logo_bias"), version = await param(page, "ts_ver");
    if (how === "press") {
      await press(page, part);
    } else if (how.startsWith("choice")) {
      await press(page, part);
      await choose(page, Number(how.split(" ")[1]));
    } else {
      await drag(page, part, Number(how.split(" ")[1]) * SCALE);
    }
    const after = await mods(page);
    if (what.startsWith("param ")) {
      assert.deepEqual(changed(before, after), [], `${part}: no mod moves`);
      const id = what.slice(6);
      near(await param(page, id), value, `${part}: ${id}`);
      const other = id === "ts_ver" ? ["logo_bias", bias] : ["ts_ver", version];
      near(await param(page, other[0]), other[1], `${part}: ${other[0]} stays`);
    } else {
      assert.deepEqual(changed(before, after), [what], part);
      near(after[what], value, part);
      near(await param(page, "logo_bias"), bias, `${part}: the bias stays`);
      near(await param(page, "ts_ver"), version, `${part}: the version stays`);
    }
    await page.keyboard.press("Escape"); // the card
  }

  // A second press of a switch puts its mod back; the rocker shows where it is.
  for (const n of [3, 6]) {
    const id = n === 3 ? "bd_vcc" : "bd_keeley";
    await press(page, "dip" + n);
    assert.equal((await mods(page))[id], 0, id);
    await page.keyboard.press("Escape"); // its card lies over the switches to its right
  }
  const rockers = await page.evaluate(() => gut.rockers.map((r) => r.el.classList.contains("up")));
  // 6 ships up (the mod is in); the others are up when they are not stock.
  assert.deepEqual(rockers, [true, true, false, true, true, true, true, true]);
  await page.close();
});

test("DIP switch 6 takes the Fat switch off the face, DIP switch 3 shows 18 V in Customize", async () => {
  const page = await openInside();
  await stockPedal(page);
  await panel.drive({ set: "s1_model", value: 0.5 }); // the Blues Courier on the right tape
  await panel.tick(page);
  assert.equal(await page.evaluate(() => PART.phat.classList.contains("gone")), false);

  await press(page, "dip6");
  assert.equal((await mods(page)).bd_keeley, 1);
  assert.equal(await page.evaluate(() => PART.phat.classList.contains("gone")), true, "no Fat switch with the mod out");
  assert.equal(await page.evaluate(() => gut.rockers[5].el.classList.contains("up")), false, "the rocker is down");
  const c = await card(page);
  assert.equal(c.title, "The mod (Blues Courier)");
  assert.equal(await page.textContent("#gc .hint"), "DIP switch 6 is Down (off). Click the switch or a choice to change it.");
  await press(page, "dip6");
  assert.equal((await mods(page)).bd_keeley, 0);
  assert.equal(await page.evaluate(() => PART.phat.classList.contains("gone")), false);

  await press(page, "dip3");
  assert.equal((await mods(page)).bd_vcc, 1);
  await page.keyboard.press("Escape");
  await page.evaluate(() => openNames("bd"));
  assert.equal(await page.evaluate(() => supplyEls.bd.b18.classList.contains("sel")), true, "the sheet's bd supply is 18 V");
  await page.keyboard.press("Escape");

  // The mod note beside the Blues Courier opens DIP switch 6's card and flashes its rocker.
  await press(page, "#gutview .note");
  assert.equal((await card(page)).title, "The mod (Blues Courier)");
  assert.equal(await page.evaluate(() => gut.rockers[5].el.classList.contains("flash")), true);
  await page.close();
});

test("a socket's card: its choices, what each sounds like, hold to hear stock and back to stock", async () => {
  const page = await openInside();
  await stockPedal(page);

  await press(page, "ts_clip");
  let c = await card(page);
  assert.equal(c.title, "Clipping diodes (Ten Screamer)");
  assert.deepEqual(c.choices, ["1S1588 (stock)", "Red LED", "1N34A germanium", "Uneven", "2 + 1", "None"]);
  assert.equal(c.selected, 0);
  assert.equal(c.hear, "Stock 1S1588: the original diode. Smooth, compressed, mid-forward.");
  assert.deepEqual([c.hold, c.back], [false, false], "both disabled at stock");

  // Hovering a choice tells what it sounds like; leaving tells the current one again.
  await page.hover('#gc .choice[data-k="2"]');
  assert.match((await card(page)).hear, /^Germanium \(1N34A\) turns on early/);
  await page.mouse.move(5, 5);
  assert.match((await card(page)).hear, /^Stock 1S1588/);

  await choose(page, 3);
  assert.equal((await mods(page)).ts_diodes, 3);
  c = await card(page);
  assert.equal(c.selected, 3);
  assert.deepEqual([c.hold, c.back], [true, true]);
  assert.equal(await page.evaluate(() => gut.tags.ts_clip.textContent), "Uneven", "the board's tag");

  // Held, the socket is stock; let go, it is the fourth choice again.
  const [hx, hy] = await where(page, "#gc .hold");
  await page.mouse.move(hx, hy);
  await page.mouse.down();
  assert.equal((await mods(page)).ts_diodes, 0, "while held");
  assert.equal(await page.evaluate(() => gut.card.classList.contains("holding")), true);
  await page.mouse.up();
  assert.equal((await mods(page)).ts_diodes, 3, "after release");
  assert.equal((await card(page)).selected, 3);

  await page.click("#gc .back");
  assert.equal((await mods(page)).ts_diodes, 0);
  assert.deepEqual([(await card(page)).hold, (await card(page)).back], [false, false]);
  const log = await panel.log();
  for (const line of ["mod ts_diodes 3", "mod ts_diodes hold stock", "mod ts_diodes stock"])
    assert.ok(log.includes("  " + line + "\r\n"), line);

  // A press on the bare board closes the card.
  await page.mouse.click(400, 650);
  assert.equal(await card(page), null);
  await page.close();
});

test("before the mods state arrives, a socket or trimmer opens its plain card, a switch does nothing, no tag shows", async () => {
  const page = await openInside();
  await stockPedal(page);
  await page.evaluate(() => loadMods([])); // the page's mods as before the first answer
  const before = await mods(page);

  for (const [part, title, note] of [["ts_clip", "CLIP", "The clipping diodes in a socket"],
    ["trim1", "TRIM1", "First stage's drain voltage (TP1): sets the boost's gain"],
    ["bb_early", "GAIN NET", "Stage 1's network on a jumper block: late, early, or mid"]]) {
    await press(page, part);
    const c = await card(page);
    assert.deepEqual([c.title, c.choices, c.hold], [title, [], null], part);
    assert.equal(await page.textContent("#gc .what"), note, part);
    await page.keyboard.press("Escape");
  }
  await press(page, "dip3");
  assert.equal(await card(page), null, "a switch opens nothing");
  assert.deepEqual(await mods(page), before, "and changes nothing");
  assert.equal(await page.evaluate(() => Object.values(gut.tags).some((t) => !t.hidden)), false);

  // The version jumper and the bias trimmer are parameters: they work without the mods.
  await press(page, "ts_ver");
  assert.deepEqual((await card(page)).choices, ["Ten Screamer", "Eight Screamer", "Nine Screamer"]);
  await page.close();
});

test("the version card moves the left tape and lights the marks that differ", async () => {
  const page = await openInside();
  await stockPedal(page);
  await press(page, "ts_ver");
  assert.deepEqual((await card(page)).choices, ["Ten Screamer", "Eight Screamer", "Nine Screamer"]);
  const marks = () => page.evaluate(() => Object.keys(gut.values).map((k) =>
    [gut.values[k].hidden ? null : gut.values[k].textContent, gut.rings[k].classList.contains("diff")]));
  assert.deepEqual(await marks(), [["IN: 220 Ω", false], ["OUT: 470 Ω", false], ["LOAD: 100k", false]]);

  await choose(page, 1);
  near(await param(page, "ts_ver"), 0.5, "ts_ver");
  assert.deepEqual(await marks(), [["IN: none", true], ["OUT: 100 Ω", true], ["LOAD: 10k", true]]);
  assert.equal(await page.evaluate(() => tapeEls.left.textContent), "Eight Screamer");
  assert.equal(await page.evaluate(() => gut.jumpers.ts_ver.img.getAttribute("src")), "gut_jumper_ts_ver_1.png");
  await shot(page, "version");

  // A host change while the card is open redraws it in place; its marks follow.
  await panel.drive({ set: "ts_ver", value: 1 });
  await panel.tick(page);
  assert.equal((await card(page)).selected, 2);
  assert.deepEqual(await marks(), [["IN: none", true], ["OUT: 470 Ω", false], ["LOAD: 100k", false]]);

  // The marks are the version card's: opened from a mark too, and gone with the card.
  await page.keyboard.press("Escape");
  assert.deepEqual((await marks()).map(([text]) => text), [null, null, null]);
  await press(page, "ts_ver");
  await press(page, "ts_mark_out");
  assert.equal((await card(page)).title, "Which circuit (left tape)");
  await page.close();
});

test("a trimmer: a press opens its card, a drag turns it, Shift finely, a double-click puts it back", async () => {
  const page = await openInside();
  await stockPedal(page);

  // Two frame pixels or less is a press: the card, and nothing changed.
  await drag(page, "trim1", 2 * SCALE);
  assert.equal((await mods(page)).kat_drain1, 9);
  assert.equal((await card(page)).value, "9.0 V");
  assert.equal((await card(page)).title, "Trimmer 1 (Klean Boost)");

  await drag(page, "trim1", -100 * SCALE, { shift: true });
  near((await mods(page)).kat_drain1, 9 + 0.08 * 14, "with Shift, 0.0008 a pixel");
  assert.equal((await card(page)).value, "10.1 V");
  const turned = await page.evaluate(() => gut.rotors.trim1.style.transform);
  assert.match(turned, /rotate\(21\.60?deg\)/, "0.08 of the turn is 21.6 degrees");

  await page.mouse.dblclick(...await where(page, "trim1"));
  assert.equal((await mods(page)).kat_drain1, 9);

  // The bias trimmer is the fuzz's bias parameter: one host gesture from press to release.
  await heard(page);
  await drag(page, "bias", -50 * SCALE);
  near(await param(page, "logo_bias"), 1, "logo_bias, clamped");
  const entries = await heard(page);
  assert.deepEqual(entries[0], { gesture: "logo_bias", begin: true });
  assert.deepEqual(entries.at(-1), { gesture: "logo_bias", begin: false });
  assert.ok(entries.slice(1, -1).every((e) => e.changed === "logo_bias") && entries.length >= 3, JSON.stringify(entries));
  assert.equal((await card(page)).value, "100%");
  await page.close();
});

test("zoom stays between 1 and 3, pans only zoomed, and the parts answer where they are shown", async () => {
  const page = await openInside();
  await stockPedal(page);
  const zoom = () => page.evaluate(() => ({ ...Z }));

  // At zoom 1 a drag on the board moves nothing.
  await page.mouse.move(300, 700);
  await page.mouse.down();
  await page.mouse.move(400, 800, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await zoom(), { z: 1, tx: 0, ty: 0, max: 3 });

  // The wheel zooms about the pointer, never beyond 3.
  await page.mouse.move(400, 500);
  for (let i = 0; i < 12; ++i)
    await page.mouse.wheel(0, -300);
  await page.waitForFunction(() => Z.z === 3);
  // The pointer is at stage point (800, 888): the stage starts 112 frame pixels down.
  let z = await zoom();
  assert.equal(z.z, 3);
  near(z.tx, 800 - 800 * 3, "tx keeps the point under the pointer", 1);
  near(z.ty, 888 - 888 * 3, "ty keeps the point under the pointer", 1);
  await shot(page, "zoomed");

  // Zoomed, a drag pans (in frame pixels) within the board's edges.
  await page.mouse.move(400, 500);
  await page.mouse.down();
  await page.mouse.move(450, 530, { steps: 4 });
  await page.mouse.up();
  z = await zoom();
  near(z.tx, 800 - 800 * 3 + 100, "panned right", 1);
  near(z.ty, 888 - 888 * 3 + 60, "panned down", 1);

  // A double-click on the bare board zoomed beyond 1.3 goes back to 1; at 1 it goes to 2.5.
  const bare = () => page.evaluate(() => onBareBoard({ target: document.elementFromPoint(60, 600) }));
  for (const want of [1, 2.5, 1]) {
    assert.equal(await bare(), true, "the double-click lands on the bare board");
    await page.mouse.dblclick(60, 600);
    await page.waitForFunction((w) => Z.z === w, want);
  }

  // Zoomed in about a socket, what lies under its hit is the hit, and a click there opens it.
  const [bx, by] = await page.evaluate(() => [GUT.mods.bb_bass.x, GUT.mods.bb_bass.y]);
  await page.evaluate(([x, y]) => zoomAt(2.5, x, y), [bx, by]);
  const [hx, hy] = await where(page, "bb_bass");
  assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y) === gut.hits.bb_bass, [hx, hy]), true);
  near(hx, bx * SCALE, "the socket stays where it was zoomed about", 1);
  await page.mouse.click(hx, hy);
  assert.equal((await card(page)).title, "Bass into stage 2 (Blues Buster)");
  await choose(page, 2);
  assert.equal((await mods(page)).bb_bass, 2);
  await shot(page, "zoomed_card");

  // Escape: the card, then the zoom, then the inside itself.
  await page.keyboard.press("Escape");
  assert.equal(await card(page), null);
  assert.equal((await zoom()).z, 2.5);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => Z.z === 1);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => stage === "front");
  await page.close();
});

test("zoomed anywhere, every part is hit where it is drawn and works there; zoom and pan stop at their limits", async () => {
  const page = await openInside();
  await stockPedal(page);
  const zoom = () => page.evaluate(() => ({ z: Z.z, tx: Z.tx, ty: Z.ty }));

  // The limits: z in 1..3, the board's edges never inside the view.
  const limits = [
    // asked z, tx, ty -> kept
    [[0.5, 100, 100], { z: 1, tx: 0, ty: 0 }],
    [[5, -200, -100], { z: 3, tx: -200, ty: -100 }],
    [[2, -5000, -5000], { z: 2, tx: -1600, ty: -1436 }],
    [[2, 300, 300], { z: 2, tx: 0, ty: 0 }],
    [[3, -3200, -2872], { z: 3, tx: -3200, ty: -2872 }],
  ];
  for (const [asked, kept] of limits) {
    await page.evaluate(([z, tx, ty]) => zoomTo(z, tx, ty), asked);
    assert.deepEqual(await zoom(), kept, `zoomTo(${asked})`);
  }
  await page.evaluate(() => zoomTo(1, 0, 0));
  await page.mouse.move(400, 500);
  await page.mouse.wheel(0, 800); // out, at 1 already
  assert.deepEqual(await zoom(), { z: 1, tx: 0, ty: 0 });
  // Zoomed, a drag far past the edge stops at it.
  await page.evaluate(() => zoomTo(2, -800, -700));
  const from = await page.evaluate(() => {
    for (let y = 100; y < 300; y += 10)
      for (let x = 20; x < 300; x += 10)
        if (onBareBoard({ target: document.elementFromPoint(x, y) })) return [x, y];
    return null;
  });
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(790, 940, { steps: 6 });
  await page.mouse.up();
  assert.deepEqual(await zoom(), { z: 2, tx: 0, ty: 0 });

  // Every DIP rocker and point hit whose centre is in view is what lies under that
  // spot, at several zooms about several places.
  const views = [[3, 800, 636], [3, 300, 500], [3, 1250, 700], [2, 700, 950], [1.5, 1400, 1300], [1, 0, 0]];
  const seen = new Set();
  for (const [z, px, py] of views) {
    await page.evaluate(([z, px, py]) => { zoomTo(1, 0, 0); zoomAt(z, px, py); }, [z, px, py]);
    const found = await page.evaluate(() => {
      const s = document.getElementById("stage").getBoundingClientRect();
      const parts = [...gut.rockers.map((r) => ["dip" + r.position.n, r.el, r.x, r.y]),
        ...Object.entries(gut.hits).map(([name, el]) => [name, el, GUT.mods[name].x, GUT.mods[name].y])];
      const result = { checked: [], wrong: [] };
      for (const [name, el, x, y] of parts) {
        const [sx, sy] = toStage(x, y);
        if (sx < 5 || sx > 1595 || sy < 5 || sy > 1430) continue;
        const under = document.elementFromPoint(s.left + sx * scale, s.top + sy * scale);
        result.checked.push(name);
        if (under !== el) result.wrong.push(name + ": " + (under ? under.id || under.className : "nothing"));
      }
      return result;
    });
    assert.deepEqual(found.wrong, [], `zoom ${z} about (${px}, ${py})`);
    found.checked.forEach((name) => seen.add(name));
  }
  assert.equal(seen.size, 8 + 22, "every rocker and every hit was checked somewhere");

  // Worked while zoomed: a switch flips, a trimmer turns by the frame pixels dragged (the
  // zoom does not gear it), the version jumper's card opens beside it through the zoom.
  // (zoomAt keeps a stage point still: each starts from the whole board, where stage and
  // view points are one)
  const zoomAbout = (z, name) => page.evaluate(([z, name]) => {
    zoomTo(1, 0, 0);
    const p = name === "dip" ? GUT.dip.rockers[3] : [GUT.mods[name].x, GUT.mods[name].y];
    zoomAt(z, p[0], p[1]);
  }, [z, name]);
  await zoomAbout(3, "dip");
  await press(page, "dip4");
  assert.equal((await mods(page)).klon_gain_r, 1);
  await page.keyboard.press("Escape"); // the card
  await zoomAbout(2.5, "trim2");
  await drag(page, "trim2", -100 * SCALE);
  near((await mods(page)).kat_drain2, 9 + 0.4 * 14, "trim2 zoomed");
  await page.keyboard.press("Escape");
  await zoomAbout(2, "ts_ver");
  await press(page, "ts_ver");
  const placed = await page.evaluate(() => {
    const p = GUT.mods.ts_ver;
    const [left] = toStage(p.x - p.r, p.y);
    return { want: Math.max(10, left - 30 - 460), got: parseFloat(gut.card.style.left), title: gut.card.querySelector(".title").textContent };
  });
  assert.equal(placed.title, "Which circuit (left tape)");
  near(placed.got, placed.want, "the version card 30 px left of the jumper as zoomed", 0.01);
  await shot(page, "zoomed_version");
  await page.close();
});

test("the welcome shows the first time only; the guide labels the parts", async () => {
  // Two pages of one browser profile, as the editor's web view is one profile for its life.
  const first = await panel.open(VIEW);
  const profile = await first.context().browser().newContext(VIEW);
  await first.close();
  const openIn = async () => {
    const page = await profile.newPage();
    await page.goto(panel.rig.root);
    await waitForStart(page);
    await panel.drive({ tick: 1 });
    return page;
  };
  const page = await openIn();
  await openTheInside(page);
  assert.equal(await page.isVisible("#gutwelcome"), true, "the first time");
  await shot(page, "welcome");
  await page.click("#gutwelcome .show");
  assert.equal(await page.isVisible("#gutwelcome"), false);
  assert.equal(await page.textContent("#gutguide"), "\u00d7 Hide the labels");
  assert.equal(await page.isVisible("#gutview .glabel"), true);
  assert.equal(await page.isVisible("#gutview .gtag"), false);
  await shot(page, "guide");
  await page.click("#gutguide");
  assert.equal(await page.textContent("#gutguide"), "? What can I change");
  assert.equal(await page.isVisible("#gutview .glabel"), false);

  // Closed and opened again, and in another page of the same profile: no welcome.
  await closeTheInside(page);
  assert.equal(await page.isVisible("#gutguide"), false);
  await openTheInside(page);
  assert.equal(await page.isVisible("#gutwelcome"), false, "the second time");
  const again = await openIn();
  await openTheInside(again);
  assert.equal(await again.isVisible("#gutwelcome"), false, "another page, the same profile");

  // Storage that cannot be used counts as never seen.
  await page.evaluate(() => {
    Object.defineProperty(window, "localStorage", { get() { throw new Error("no storage"); } });
  });
  await closeTheInside(page);
  await openTheInside(page);
  assert.equal(await page.isVisible("#gutwelcome"), true, "no storage");
  await profile.close();
});

test("the closed board and a card at two window sizes", async () => {
  for (const [width, height] of [[800, 950], [1280, 1520]]) {
    const page = await openInside({ viewport: { width, height } });
    await stockPedal(page);
    await shot(page, `board_${width}`);
    await press(page, "klon_clip");
    assert.equal((await card(page)).choices.length, 8);
    await shot(page, `card_${width}`);
    // The card lies inside the stage, right of its socket.
    const box = await page.evaluate(() => {
      const s = document.getElementById("stage").getBoundingClientRect();
      const c = gut.card.getBoundingClientRect();
      const h = gut.hits.klon_clip.getBoundingClientRect();
      return { left: c.left - h.right, inside: c.left >= s.left && c.right <= s.right && c.bottom <= s.bottom };
    });
    assert.ok(box.inside && box.left > 0, JSON.stringify(box));
    await page.close();
  }
});
