// Unplugging, turning over, the screws and the plate, and back: the real page in headless
// Chromium against the real editor, on Playwright's clock, paused, so every step of the
// sequence is timed against the clock the test moves. What the page draws (canvas and
// picture) and logs is recorded with the page's clock.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { panelForTests, pauseClock, waitForStart } from "./panel_rig.mjs";

const panel = panelForTests();
const shots = process.cwd();

const VIEW = { viewport: { width: 800, height: 950 } };
const SCALE = 0.5;
const STAGE_TOP = 112;
const T = 1000 / 30;
const SLACK = 2; // ms: the schedule is absolute, so no step may be later than this

/** A page with every picture of the sequence loaded (missing: pictures answered 404),
    the clock paused, and what it draws and logs recorded in window.seen. */
async function openReady(missing = []) {
  const page = await panel.openUnstarted(VIEW, async (p) => {
    for (const file of missing)
      await p.route("**/" + file, (route) => route.fulfill({ status: 404, body: "" }));
  });
  await waitForStart(page);
  await page.waitForFunction(() => Object.keys(MODS).length === 28);
  await page.evaluate(() => loadFlip());
  await pauseClock(page);
  await page.evaluate(() => {
    window.seen = [];
    const draw = drawPicture;
    window.drawPicture = (canvas, img) => {
      seen.push([performance.now(), canvas.id, img ? img.src.split("/").pop() : null]);
      draw(canvas, img);
    };
    const log = nat.log;
    nat.log = (line) => {
      seen.push([performance.now(), "log", line]);
      return log(line);
    };
  });
  return page;
}

/** What was drawn and logged since the last call, times from `zero` (the first entry
    when not given). */
async function taken(page) {
  return page.evaluate(() => seen.splice(0));
}

const logs = (entries) => entries.filter(([, what]) => what === "log").map(([, , line]) => line);
const at = (entries, line) => {
  const found = entries.find(([, what, l]) => what === "log" && l === line);
  assert.ok(found, `no "${line}" in ${JSON.stringify(logs(entries))}`);
  return found[0];
};
const draws = (entries, canvas) => entries.filter(([, what]) => what === canvas);
const pics = (list) => list.map(([, , file]) => file);
const frames = (prefix, from, to) => {
  const out = [];
  for (let i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
    out.push(prefix + String(i).padStart(2, "0") + ".webp");
  return out;
};

/** The draws of one play: one every T from the first, against the clock. */
function onSchedule(list, what, start = list[0][0]) {
  list.forEach(([time], k) => {
    const due = start + k * T;
    assert.ok(time >= due - 0.5 && time <= due + SLACK, `${what}, step ${k}: at ${time - start} ms, due ${k * T}`);
  });
}

function near(time, due, what) {
  assert.ok(Math.abs(time - due) <= SLACK, `${what}: at ${time}, due ${due}`);
}

/** Page pixels of a point of the inside view. */
const viewPoint = (x, y) => [x * SCALE, (y + STAGE_TOP) * SCALE];

async function insideButton(page) {
  return page.evaluate(() => {
    const r = document.getElementById("inside").getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
}

async function clickAt(page, [x, y]) {
  await page.mouse.click(x, y);
}

const state = (page) => page.evaluate(() => ({
  stage, button: document.getElementById("inside").textContent,
  screws: flipper.screws ? flipper.screws.map((s) => s.out) : [],
  anim: flipper.anim ? !flipper.anim.hidden : false, block: flipper.block ? !flipper.block.hidden : false,
  leads: flipper.leads ? !flipper.leads.hidden : false, view: !gut.view.hidden,
  hint: flipper.hint ? !flipper.hint.hidden : false, desk: !PART.desk.classList.contains("away"),
}));

test("INSIDE unplugs, turns the pedal over and waits for the screws; a screw, then the plate; FRONT runs it all back", async () => {
  // One frame of the turn and one of a screw are missing: a gap in the motion, no stall.
  const page = await openReady(["f_05.webp", "s2_07.webp"]);
  const inside = await insideButton(page);
  await clickAt(page, inside);
  await page.clock.runFor(700);
  await clickAt(page, inside); // during the turn: nothing
  assert.equal((await state(page)).button, "FRONT");
  await page.clock.runFor(1000);
  let seen = await taken(page);
  const opened = at(seen, "inside opening");

  // The leads come out: u_01 to u_19 from the click on, then 60 ms; frame 1 of the turn,
  // 130 ms; frames 2 to 19; then the base and each screw's first frame.
  const leads = draws(seen, "gutleads");
  assert.deepEqual(pics(leads), frames("u_", 1, 19));
  onSchedule(leads, "unplug", opened);
  const anim = draws(seen, "gutanim");
  assert.deepEqual(pics(anim), [...frames("f_", 1, 19), "f_base.webp"]);
  near(anim[0][0], opened + 19 * T + 60, "frame 1");
  onSchedule(anim.slice(1, 19), "the turn", opened + 19 * T + 60 + 130);
  near(anim[19][0], opened + 19 * T + 60 + 130 + 18 * T, "the base");
  for (let i = 0; i < 4; ++i)
    assert.deepEqual(pics(draws(seen, "gutscrew" + i)), [`s${i}_00.webp`]);
  near(at(seen, "inside: screws"), anim[19][0], "inside: screws");
  assert.deepEqual(logs(seen), ["inside opening", "inside: screws"], "the second click did nothing");
  assert.deepEqual(await state(page), {
    stage: "screws", button: "FRONT", screws: [false, false, false, false], anim: true, block: true,
    leads: true, view: true, hint: true, desk: false,
  });
  await page.screenshot({ path: join(shots, "turnover_screws.png") });

  // The first screw, then the plate while it still turns: the other three start 140 ms
  // apart; the plate slides off 150 ms after the last is out.
  await clickAt(page, viewPoint(213.9, 205.8));
  await page.clock.runFor(200);
  assert.equal((await state(page)).hint, false, "the hint goes with the first screw");
  await clickAt(page, viewPoint(800, 700));
  await page.clock.runFor(3000);
  seen = await taken(page);
  const screws = [0, 1, 2, 3].map((i) => draws(seen, "gutscrew" + i));
  screws.forEach((list, i) => {
    assert.deepEqual(pics(list), frames(`s${i}_`, 0, 13));
    onSchedule(list, `screw ${i + 1}`);
  });
  near(screws[1][0][0] + 140, screws[2][0][0], "screw 3 starts 140 ms after screw 2");
  near(screws[2][0][0] + 140, screws[3][0][0], "screw 4 starts 140 ms after screw 3");
  assert.ok(screws[1][0][0] - screws[0][0][0] >= 200, "screw 2 starts with the plate's click");
  assert.deepEqual(logs(seen), ["screw 1 out", "screw 2 out", "screw 3 out", "screw 4 out", "screws all out",
    "inside: plate, stage screws", "inside: plate off", "inside open"]);
  near(at(seen, "screw 4 out"), screws[3][0][0] + 14 * T, "screw 4 out");
  const plate = draws(seen, "gutanim");
  assert.deepEqual(pics(plate), frames("f_", 20, 33));
  onSchedule(plate, "the plate", at(seen, "screws all out") + 150);
  near(at(seen, "inside open"), plate[13][0] + T + 200, "inside open");
  assert.deepEqual(await state(page), {
    stage: "inside", button: "FRONT", screws: [true, true, true, true], anim: false, block: false,
    leads: true, view: true, hint: false, desk: false,
  });

  // Closing: the plate back on, the screws in 120 ms apart, face up, plugged back in.
  await page.clock.runFor(1000);
  await clickAt(page, inside);
  await page.clock.runFor(150);
  await clickAt(page, inside); // while it closes: nothing
  await page.clock.runFor(3500);
  seen = await taken(page);
  const closed = at(seen, "inside closing");
  const back = draws(seen, "gutanim");
  assert.deepEqual(pics(back), ["f_33.webp", ...frames("f_", 33, 20), "f_base.webp", ...frames("f_", 19, 1)]);
  onSchedule(back.slice(1, 15), "the plate back", closed + 20);
  const inAgain = [0, 1, 2, 3].map((i) => draws(seen, "gutscrew" + i));
  inAgain.forEach((list, i) => {
    assert.deepEqual(pics(list), frames(`s${i}_`, 13, 0));
    onSchedule(list, `screw ${i + 1} in`, back[15][0] + 120 * i);
  });
  onSchedule(back.slice(16), "face up", inAgain[3][0][0] + 14 * T + 120);
  const plugged = draws(seen, "gutleads");
  assert.deepEqual(pics(plugged), frames("u_", 19, 1));
  onSchedule(plugged, "plugged back in", back.at(-1)[0] + T + 140 + 60);
  near(at(seen, "inside closed"), plugged.at(-1)[0] + T + 40, "inside closed");
  assert.deepEqual(logs(seen), ["inside closing", "inside closed"]);
  assert.deepEqual(await state(page), {
    stage: "front", button: "INSIDE", screws: [false, false, false, false], anim: false, block: false,
    leads: false, view: false, hint: false, desk: true,
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

/** Opens a fresh page as far as the screws; gives it and the time of its opening. */
async function toScrews() {
  const page = await openReady();
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(1500);
  const seen = await taken(page);
  assert.equal((await state(page)).stage, "screws");
  return { page, opened: at(seen, "inside opening") };
}

test("closed with two screws out, one still turning: it finishes, both go back in 120 ms apart, no plate comes off", async () => {
  const { page } = await toScrews();
  await clickAt(page, viewPoint(213.9, 205.8));
  await page.clock.runFor(600);
  await clickAt(page, viewPoint(1386.1, 1102.5)); // the fourth screw
  await page.clock.runFor(100);
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(3000);
  const seen = await taken(page);
  assert.deepEqual(logs(seen), ["screw 1 out", "inside closing", "inside: plate, stage moving", "screw 4 out",
    "inside closed"]);
  const first = draws(seen, "gutscrew0"), fourth = draws(seen, "gutscrew3");
  assert.deepEqual(pics(first), [...frames("s0_", 0, 13), ...frames("s0_", 13, 0)]);
  assert.deepEqual(pics(fourth), [...frames("s3_", 0, 13), ...frames("s3_", 13, 0)]);
  assert.deepEqual(draws(seen, "gutscrew1"), [], "the screws still in stay as they are");
  assert.deepEqual(draws(seen, "gutscrew2"), []);
  const outAt = at(seen, "screw 4 out");
  assert.ok(first[14][0] >= outAt && first[14][0] <= outAt + 30 + SLACK, "the screws go in once the last is out");
  near(fourth[14][0], first[14][0] + 120, "the second goes in 120 ms after the first");
  const face = draws(seen, "gutanim");
  assert.deepEqual(pics(face), frames("f_", 19, 1), "face up, and no plate");
  onSchedule(face, "face up", fourth.at(-1)[0] + T + 120);
  assert.equal((await state(page)).stage, "front");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("closed while all four screws turn out: they finish with no one waiting for them", async () => {
  const { page } = await toScrews();
  await clickAt(page, viewPoint(800, 700));
  await page.clock.runFor(430);
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(4000);
  const seen = await taken(page);
  assert.deepEqual(logs(seen), ["inside closing", "inside: plate, stage moving", "screw 1 out", "screw 2 out",
    "screw 3 out", "screw 4 out", "screws all out (no one waiting)", "inside closed"]);
  assert.equal((await state(page)).stage, "front");
  await page.close();
});

test("with the drawer out, INSIDE slides it in first and unplugs 900 ms later", async () => {
  const page = await openReady();
  await page.evaluate(() => slide(true));
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => drawer.frame), 29);
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(2500);
  const seen = await taken(page);
  const opened = at(seen, "inside opening");
  assert.equal(await page.evaluate(() => [drawer.frame, UI.open].join()), "0,false");
  near(draws(seen, "gutleads")[0][0], opened + 900, "the first unplug frame");
  near(at(seen, "inside: screws"), opened + 900 + 19 * T + 60 + 130 + 18 * T, "the screws");

  // INSIDE while the drawer is still sliding out: it ends, then slides back in.
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(5000);
  await page.evaluate(() => slide(true));
  await page.clock.runFor(100);
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(3000);
  assert.equal(await page.evaluate(() => [drawer.frame, UI.open, stage].join()), "0,false,screws");
  await page.close();
});

test("a timer that comes late is made up by the next steps: every frame shows and the turn ends on time", async () => {
  const page = await openReady();
  await clickAt(page, await insideButton(page));
  await page.clock.runFor(1000);
  await page.clock.fastForward(150); // as when the page gets no time for a while
  await page.clock.runFor(500);
  const seen = await taken(page);
  const opened = at(seen, "inside opening");
  assert.deepEqual(pics(draws(seen, "gutanim")), [...frames("f_", 1, 19), "f_base.webp"], "no step dropped");
  near(at(seen, "inside: screws"), opened + 19 * T + 60 + 130 + 18 * T, "the screws, on time");
  await page.close();
});

test("with no animation frames and the page hidden, as in a window nobody draws, the opening still ends", async () => {
  const page = await panel.open(VIEW);
  await page.waitForFunction(() => Object.keys(MODS).length === 28);
  await page.evaluate(() => {
    window.frames_asked = 0;
    window.requestAnimationFrame = () => ++window.frames_asked;
    Object.defineProperty(document, "hidden", { value: true });
    Object.defineProperty(document, "visibilityState", { value: "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  // Playwright's own waits poll on animation frames too: these poll on a timer.
  await page.evaluate(() => { setGut(true); }); // not waited for: it ends only once the screws are out
  await page.waitForFunction(() => stage === "screws", null, { polling: 100, timeout: 10000 });
  await page.evaluate(() => pressOn(flipper.block));
  await page.waitForFunction(() => stage === "inside", null, { polling: 100, timeout: 10000 });
  assert.equal(await page.evaluate(() => window.frames_asked), 0);
  await page.close();
});
