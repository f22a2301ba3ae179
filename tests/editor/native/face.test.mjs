// The pedal's face and the bars as a player uses them: the real page in headless Chromium,
// driven by mouse and keyboard, against the real editor. What the host heard (values and
// gestures) comes from the rig's processor. Timers run on Playwright's clock, paused, so
// holds, slides and the names' save wait are stepped by the test, not slept through.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, handled as allHandled, ofKind, pauseClock } from "./panel_rig.mjs";

const panel = panelForTests();
let page;

// 800 x 950 shows the 1600 x 1900 frame at half size.
const VIEW = { viewport: { width: 800, height: 950 } };
const SCALE = 0.5;
const VOLTS = { min: 0.5, max: 20 };

const near = (a, b, what, tolerance = 1e-6) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a}, not ${b}`);

/** Where the named part of the face is, in the page's pixels. */
async function centreOf(target, name) {
  return target.evaluate((hit) => {
    const r = HIT[hit].getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  }, name);
}

/** Sets parameters as the host does and lets the next tick bring them to the page. The
    tick before it sends back what the page itself changed, as the editor's running timer
    would have by then. */
async function hostSets(values, target = page) {
  await handled(target);
  await panel.tick(target);
  for (const [id, value] of Object.entries(values))
    await panel.drive({ set: id, value });
  await panel.tick(target);
  await heard(target);
}

const handled = (target = page) => allHandled(target);

const heard = async (target = page) => {
  await handled(target);
  return panel.drive({ host: true });
};
const param = async (id, target = page) => {
  await handled(target);
  return panel.drive({ param: id });
};
const shown = (id, target = page) => target.evaluate((i) => P[i].n, id);

/** One whole change of one parameter, as the host must hear it. */
function oneGesture(id, entries) {
  assert.ok(entries.length >= 3, `${id}: ${JSON.stringify(entries)}`);
  assert.deepEqual(entries[0], { gesture: id, begin: true });
  assert.deepEqual(entries.at(-1), { gesture: id, begin: false });
  for (const entry of entries.slice(1, -1))
    assert.deepEqual(entry, { changed: id });
}

test("a knob dragged 250 frame pixels runs its whole range, a fifth of it with Shift", async () => {
  page = await panel.open(VIEW);
  assert.equal(await page.evaluate(() => scale), SCALE);

  // [knob, parameter, start value, frame pixels upwards, Shift, value afterwards]
  const cases = [
    ["k5", "s1_gain", 0, 250, false, 1],
    ["k5", "s1_gain", 0, 250, true, 0.2],
    ["k2", "ts_drive", 1, -250, false, 0],
    ["k3", "kat_level", 0.5, 300, false, 1], // clamped
    ["k7", "s1_tone", 0.5, -125, true, 0.4],
  ];

  for (const [knob, id, from, up, shift, to] of cases) {
    const what = `${knob} ${up} px${shift ? " with Shift" : ""}`;
    await hostSets({ [id]: from });
    const [x, y] = await centreOf(page, knob);

    await page.mouse.move(x, y);
    await page.mouse.down();
    if (shift)
      await page.keyboard.down("Shift");
    await page.mouse.move(x, y - up * SCALE, { steps: 8 });
    await page.mouse.up();
    if (shift)
      await page.keyboard.up("Shift");

    near(await param(id), to, what, 1e-5);
    near(await shown(id), to, what + " on the page", 1e-5);
    oneGesture(id, await heard());
  }
});

test("a wheel step is one whole gesture of 0.02, 0.004 with Shift", async () => {
  // [delta x, delta y, Shift, change]
  const cases = [
    [0, -100, false, 0.02],
    [0, 100, false, -0.02],
    [0, -100, true, 0.004],
    [-100, 0, true, 0.004], // a browser that turns a Shift-wheel sideways
  ];

  for (const [dx, dy, shift, change] of cases) {
    await hostSets({ kat_level: 0.5 });
    await page.mouse.move(...(await centreOf(page, "k3")));
    if (shift)
      await page.keyboard.down("Shift");
    await page.mouse.wheel(dx, dy);
    if (shift)
      await page.keyboard.up("Shift");
    await page.waitForFunction(() => P.kat_level.n !== 0.5);

    near(await param("kat_level"), 0.5 + change, `wheel ${dx}, ${dy}${shift ? " with Shift" : ""}`, 1e-5);
    assert.deepEqual(await heard(), [
      { gesture: "kat_level", begin: true },
      { changed: "kat_level" },
      { gesture: "kat_level", begin: false },
    ]);
  }
});

test("each lever, footswitch and tape changes its own parameter in one gesture", async () => {
  // [part, parameter, value before, value after]
  const cases = [
    ["t_boost", "kat_boost", 0, 1],
    ["t_ts", "ts_pre", 1, 0],
    ["t_kb", "kb_pre", 0, 1],
    ["s_ts", "ts_on", 0, 1],
    ["s_kk", "kat_on", 1, 0],
    ["s_bb", "s1_on", 0, 1],
    ["tape_left", "ts_ver", 0, 0.5],
    ["tape_left", "ts_ver", 1, 0], // wraps
    ["tape_right", "s1_model", 0.5, 1],
  ];

  for (const [part, id, before, after] of cases) {
    await hostSets({ [id]: before });
    const others = await page.evaluate((own) => Object.fromEntries(Object.keys(P).filter((k) => k !== own)
      .map((k) => [k, P[k].n])), id);

    await page.mouse.click(...(await centreOf(page, part)));

    assert.equal(await param(id), after, `${part}`);
    const entries = await heard();
    if (part.startsWith("tape")) {
      // A circuit change may bring that circuit's own knob settings (the processor's knob
      // memory, in gestures of its own, whenever its timer runs); of the selector itself
      // the host hears the page's one gesture.
      const own = entries.filter((e) => e.gesture === id || e.changed === id);
      assert.equal(own.length, 3, JSON.stringify(entries));
      oneGesture(id, own);
    } else {
      oneGesture(id, entries);
      const now = await page.evaluate(() => Object.fromEntries(Object.keys(P).map((k) => [k, P[k].n])));
      for (const [k, v] of Object.entries(others))
        assert.equal(now[k], v, `${part} leaves ${k} alone`);
    }
  }
});

test("the Fat lever answers only while the Blues Courier is on the right tape", async () => {
  await hostSets({ s1_model: 0, s1_phat: 0 });
  await page.mouse.click(...(await centreOf(page, "t_phat")));
  assert.equal(await param("s1_phat"), 0);
  assert.deepEqual(await heard(), []);
  assert.ok(await page.evaluate(() => document.getElementById("c_phat").classList.contains("gone")));

  await hostSets({ s1_model: 0.5 });
  assert.ok(!(await page.evaluate(() => document.getElementById("c_phat").classList.contains("gone"))));
  await page.mouse.click(...(await centreOf(page, "t_phat")));
  assert.equal(await param("s1_phat"), 1);
  oneGesture("s1_phat", await heard());
  await hostSets({ s1_model: 0 });
});

test("a tick for the knob being dragged is ignored; a value the host sets shows on the next tick", async () => {
  await hostSets({ s1_gain: 0.5 });
  const [x, y] = await centreOf(page, "k5");
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y - 25 * SCALE, { steps: 2 });
  const dragged = await shown("s1_gain");
  near(dragged, 0.6, "dragged", 1e-5);

  await panel.drive({ set: "s1_gain", value: 0.05 });
  await panel.drive({ set: "ts_tone", value: 0.25 });
  const ticks = ofKind(await panel.tick(page), "tick");
  assert.deepEqual(Object.keys(ticks[0]).sort(), ["s1_gain", "ts_tone"]);
  assert.equal(await shown("s1_gain"), dragged, "the knob under the pointer stays");
  near(await shown("ts_tone"), 0.25, "another knob follows", 1e-5);
  await page.mouse.up();

  // The knob's picture: frame round(value x 127) of the 16-column sheet of 189 x 211 tiles.
  // [parameter, value, knob, background offset]
  const cases = [
    ["s1_gain", 0.3, "k5", "-1134px -422px"], // frame 38
    ["ts_drive", 1, "k2", "-2835px -1477px"], // frame 127
    ["ts_drive", 0, "k2", "0px 0px"],
    ["kat_level", 0.25, "k3", "0px -422px"], // frame 32
  ];
  const offsetOf = (knob) => page.evaluate((k) => HIT[k].style.backgroundPosition, knob);
  for (const [id, value, knob, offset] of cases) {
    await panel.drive({ set: id, value });
    assert.notEqual(await offsetOf(knob), offset, `${id} = ${value}: not before the tick`);
    await panel.tick(page);
    assert.equal(await offsetOf(knob), offset, `${id} = ${value}`);
    near(await shown(id), value, id, 1e-5);
  }

  // Switches and selectors the host moves: lights, lever pictures and captions follow.
  await hostSets({ kat_on: 1, ts_on: 0, kat_boost: 1, s1_model: 1 });
  const face = await page.evaluate(() => ({
    kk: document.getElementById("l_kk").classList.contains("lit"),
    ts: document.getElementById("l_ts").classList.contains("lit"),
    captions: ["k4_LEVEL", "k4_OUTPUT", "k7_TREBLE"].filter((c) => !PART[c].classList.contains("gone")),
    boostUp: !PART.t_boost_up.classList.contains("gone"),
  }));
  assert.deepEqual(face, { kk: true, ts: false, captions: ["k4_OUTPUT", "k7_TREBLE"], boostUp: true });
  await hostSets({ s1_model: 0 });
  await heard();
});

// What a redraw touches is seen in the face's parts and the two bars (a press anywhere
// also closes the settings box, which is no redraw).
test("a knob drag moves only that knob's picture, and the values it sent do not come back", async () => {
  await hostSets({ s1_gain: 0.2, logo_drive: 0.5 });
  const [x, y] = await centreOf(page, "k5");
  await page.evaluate(() => {
    window.touched = new Set();
    window.watcher = new MutationObserver((records) => {
      for (const r of records) window.touched.add(r.target.dataset?.hit || r.target.id || r.target.nodeName);
    });
    window.watch = () => {
      for (const id of ["parts", "topbar", "botbar"])
        window.watcher.observe(document.getElementById(id), { attributes: true, childList: true, characterData: true, subtree: true });
    };
    window.watch();
  });
  const logged = (await panel.log()).length;

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y - 100 * SCALE, { steps: 10 });
  await page.mouse.up();
  const touched = await page.evaluate(() => {
    for (const r of window.watcher.takeRecords()) window.touched.add(r.target.dataset?.hit || r.target.id || r.target.nodeName);
    window.watcher.disconnect();
    return Array.from(window.touched);
  });
  assert.deepEqual(touched, ["k5"], "every move redraws the knob alone");
  near(await param("s1_gain"), 0.6, "dragged", 1e-5);
  oneGesture("s1_gain", await heard());

  assert.deepEqual(ofKind(await panel.tick(page), "tick"), [], "the next tick sends nothing back");
  await handled();
  assert.doesNotMatch((await panel.log()).slice(logged), /host moved/);

  // A knob the host moves is drawn alone too, and still told.
  await page.evaluate(() => { window.touched.clear(); window.watch(); });
  await panel.drive({ set: "logo_drive", value: 0.9 });
  await panel.tick(page);
  const byHost = await page.evaluate(() => {
    for (const r of window.watcher.takeRecords()) window.touched.add(r.target.dataset?.hit || r.target.id || r.target.nodeName);
    window.watcher.disconnect();
    return Array.from(window.touched);
  });
  assert.deepEqual(byHost, ["line"], "the drawer knob's pointer line");
  await handled();
  assert.match((await panel.log()).slice(logged), /host moved logo_drive to 0\.900/);
});

test("the logo held 900 ms slides the drawer out, 899 ms or leaving it early does nothing", async () => {
  const own = await panel.open(VIEW);
  await hostSets({ logo_on: 1 }, own);
  await pauseClock(own);
  const logo = await centreOf(own, "logo");
  const drawerState = () => own.evaluate(() => ({ frame: drawer.frame, busy: drawer.busy, open: UI.open }));
  const idle = { frame: 0, busy: false, open: false };

  await own.mouse.move(...logo);
  await own.mouse.down();
  await own.clock.runFor(899);
  await own.mouse.up();
  await own.clock.runFor(2000);
  assert.deepEqual(await drawerState(), idle, "899 ms");

  await own.mouse.down();
  await own.clock.runFor(600);
  await own.mouse.move(logo[0], 20); // off the logo, the button still down
  await own.clock.runFor(2000);
  await own.mouse.up();
  assert.deepEqual(await drawerState(), idle, "left the logo");

  await own.mouse.move(...logo);
  await own.mouse.down();
  await own.clock.runFor(900);
  assert.deepEqual(await drawerState(), { frame: 0, busy: true, open: true }, "900 ms");
  assert.ok(await own.evaluate(() => PART.glow.classList.contains("flash")));
  assert.equal(JSON.parse(await panel.drive({ property: "ui" })).open, true, "stored when the slide starts");
  await own.mouse.up();

  // The slide, a sixtieth of a second at a time: the light shows from frame 13 on (the
  // first frame at least 14 mm out) and the slide ends after 29 x 1000 / 46 ms.
  const seen = [];
  let elapsed = 0;
  while ((await drawerState()).busy && elapsed < 2000) {
    await own.clock.runFor(1000 / 60);
    elapsed += 1000 / 60;
    seen.push(await own.evaluate(() => [drawer.frame, !document.getElementById("d_lit").classList.contains("gone")]));
  }
  assert.ok(elapsed >= 29 * 1000 / 46 && elapsed < 29 * 1000 / 46 + 20, `the slide took ${elapsed} ms`);
  assert.deepEqual(seen.at(-1), [29, true]);
  assert.ok(seen.some(([frame]) => frame === 13), JSON.stringify(seen));
  for (const [frame, lit] of seen)
    assert.equal(lit, frame >= 13, `frame ${frame}`);
  assert.ok(!(await own.evaluate(() => PART.glow.classList.contains("lit"))), "no glow with the drawer out");
  assert.match(await panel.log(), /  drawer out\r\n/);

  // Out, its knobs take presses; back in with the fuzz off, its light never shows.
  const [dx, dy] = await centreOf(own, "d5");
  await heard(own);
  await own.mouse.move(dx, dy);
  await own.mouse.down();
  await own.mouse.move(dx, dy - 50 * SCALE, { steps: 4 });
  await own.mouse.up();
  oneGesture("logo_drive", await heard(own));

  await hostSets({ logo_on: 0 }, own);
  await own.mouse.move(...logo);
  await own.mouse.down();
  await own.clock.runFor(900);
  await own.mouse.up();
  for (let i = 0; i < 60 && (await drawerState()).busy; ++i) {
    await own.clock.runFor(1000 / 60);
    assert.ok(await own.evaluate(() => document.getElementById("d_lit").classList.contains("gone")));
  }
  assert.deepEqual(await drawerState(), idle);
  assert.equal(JSON.parse(await panel.drive({ property: "ui" })).open, false);
  assert.deepEqual(own.errors, []);
  await own.close();
});

test("the chain line runs in all four orders, with the pedals that are off struck through", async () => {
  const TS = "TEN SCREAMER", S1 = "BLUES BUSTER", KB = "KLEAN BOOST", FUZZ = "SECRET FUZZ";
  // [ts_pre, kb_pre, fuzz on, items in order as [name, struck through]]
  const cases = [
    [1, 1, 1, [[FUZZ, false], [KB, true], [TS, false], [S1, true]]],
    [1, 0, 0, [[TS, false], [S1, true], [KB, true]]],
    [0, 1, 0, [[KB, true], [S1, true], [TS, false]]],
    [0, 0, 1, [[FUZZ, false], [S1, true], [TS, false], [KB, true]]],
  ];

  for (const [tsPre, kbPre, fuzz, items] of cases) {
    await hostSets({ ts_pre: tsPre, kb_pre: kbPre, logo_on: fuzz, ts_on: 1, s1_on: 0, kat_on: 0, ts_ver: 0, s1_model: 0 });
    const line = await page.evaluate(() => Array.from(document.querySelectorAll("#order > span")).map((s) => {
      const style = getComputedStyle(s);
      return [s.textContent, s.className, style.textDecorationLine, style.textDecorationColor];
    }));

    const names = line.filter(([, cls]) => cls !== "sep");
    assert.deepEqual(names.map(([text, , decoration]) => [text, decoration === "line-through"]), items,
      `ts_pre ${tsPre}, kb_pre ${kbPre}, fuzz ${fuzz}`);
    for (const [, , decoration, colour] of names.filter(([, , d]) => d === "line-through"))
      assert.equal(colour, "rgb(106, 98, 91)");
    const seps = line.filter(([, cls]) => cls === "sep");
    assert.equal(seps.length, items.length - 1);
    assert.ok(seps.every(([text]) => text === "\u203a"));
  }
  await hostSets({ ts_pre: 1, kb_pre: 0, logo_on: 0, s1_on: 1, kat_on: 1 });
});

test("the level faders show the dB the parameters stand for, and dragging one is one gesture", async () => {
  const volts = (v) => (v - VOLTS.min) / (VOLTS.max - VOLTS.min);
  // [parameter, normalised value, fader, its text, its position]
  const cases = [
    ["in_volts", volts(4.47), "in", "0.0 dB", "0"],
    ["in_volts", volts(8.94), "in", "+6.0 dB", "6"],
    ["in_volts", volts(0.5), "in", "-19.0 dB", "-19"],
    ["in_volts", 1, "in", "+13.0 dB", "13"],
    ["out", 0.75, "out", "+12.0 dB", "12"],
    ["out", 0, "out", "-24.0 dB", "-24"],
    ["out", 0.5 + 0.04 / 48, "out", "0.0 dB", "0"], // within 0.05 dB of 0
  ];

  for (const [id, n, side, text, position] of cases) {
    await hostSets({ [id]: n });
    const fader = await page.evaluate((s) => ({
      text: document.getElementById("f" + s + "_v").textContent,
      value: document.getElementById("f" + s).value,
      field: document.getElementById(s === "in" ? "sv" : "so").value,
    }), side);
    assert.equal(fader.text, text, `${id} = ${n}`);
    assert.equal(fader.value, position, `${id} = ${n}`);
    assert.equal(fader.field, text.replace(" dB", "").replace("+", ""), `${id} = ${n}: the settings box`);
  }

  // A drag along the output fader: one begin, the values, one end.
  await hostSets({ out: 0.5 });
  const track = await page.evaluate(() => {
    const r = document.getElementById("fout").getBoundingClientRect();
    return { x: r.x, y: r.y + r.height / 2, w: r.width };
  });
  await page.mouse.move(track.x + track.w / 2, track.y);
  await page.mouse.down();
  await page.mouse.move(track.x + track.w * 0.75, track.y, { steps: 6 });
  await page.mouse.up();
  oneGesture("out", await heard());
  const db = Number(await page.evaluate(() => document.getElementById("fout").value));
  assert.ok(db > 6, `dragged to ${db} dB`);
  near(await param("out"), (db + 24) / 48, "the parameter", 1e-5);
  assert.equal(await page.evaluate(() => document.getElementById("fout_v").textContent), "+" + db.toFixed(1) + " dB");

  // An arrow key is a whole gesture per step of half a dB.
  await hostSets({ out: 0.5 });
  await page.focus("#fout");
  await page.keyboard.press("ArrowRight");
  assert.deepEqual(await heard(), [{ gesture: "out", begin: true }, { changed: "out" }, { gesture: "out", begin: false }]);
  near(await param("out"), 24.5 / 48, "one step up", 1e-5);
  assert.equal(await page.evaluate(() => document.getElementById("fout_v").textContent), "+0.5 dB");

  // A double-click puts the input back at 0 dB: 4.47 V.
  await hostSets({ in_volts: volts(10) });
  await page.dblclick("#fin");
  near(await param("in_volts"), volts(4.47), "double-click", 1e-5);
  assert.equal(await page.evaluate(() => document.getElementById("fin_v").textContent), "0.0 dB");
  await heard();
});

test("the meters take their classes from the peaks the processor saw", async () => {
  // [input peak, output peak, input class, output class]
  const cases = [
    [1.0, 0.6, "clip", "hot"],
    [0.5, 0.99, "", "clip"], // 0.5 is just under -6 dB
    [0.6, 0.1, "hot", ""],
  ];

  for (const [peakIn, peakOut, classIn, classOut] of cases) {
    await panel.drive({ peaks: [peakIn, peakOut] });
    const meters = ofKind(await panel.tick(page), "meter");
    assert.equal(meters.length, 1);
    const classes = await page.evaluate(() => [document.getElementById("m_in").className,
      document.getElementById("m_out").className]);
    assert.deepEqual(classes, [classIn, classOut], `peaks ${peakIn}, ${peakOut}`);
  }

  // Full scale fills the output bar; each quiet tick then lowers it by 1.5 dB.
  await panel.drive({ peaks: [0, 1.0] });
  await panel.tick(page);
  const bar = () => page.evaluate(() => new DOMMatrix(getComputedStyle(document.getElementById("m_out")).transform).a);
  near(await bar(), 1, "full scale");
  await panel.tick(page, 4);
  near(await bar(), (60 - 6) / 60, "four quiet ticks later", 1e-3);
  await panel.tick(page, 46);
});
