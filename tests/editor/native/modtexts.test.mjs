// The words of the inside view against the processor's own mods, in headless Chromium
// against the real editor: every mod has its words and one line per choice, the
// placeholders carry the player's names, and a name with markup shows as text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, call, handled, openTheInside } from "./panel_rig.mjs";

const panel = panelForTests();
const VIEW = { viewport: { width: 800, height: 950 } };

async function openInside() {
  const page = await panel.open(VIEW);
  await panel.tick(page);
  await page.waitForFunction(() => Object.keys(MODS).length === 28);
  await openTheInside(page);
  return page;
}

/** Every card the board opens (each point, each DIP switch), as its text and the
    elements in it that are not the card's own. */
function everyCard(page) {
  return page.evaluate(() => {
    const own = new Set(["BUTTON", "DIV", "SMALL"]);
    const read = (name) => {
      const title = gut.card.querySelector(".title").textContent;
      const foreign = Array.from(gut.card.querySelectorAll("*")).filter((e) => !own.has(e.tagName)).map((e) => e.tagName);
      return { name, title, text: gut.card.textContent, foreign };
    };
    const cards = [];
    for (const name of Object.keys(GUT.mods)) {
      if (name === "dip") continue;
      openGutCard(name);
      cards.push(read(name));
    }
    gut.rockers.forEach((r, i) => {
      openRockerCard(i);
      cards.push(read("dip" + r.position.n));
    });
    closeCard();
    return cards;
  });
}

test("every mod has its words, with one line for each of the processor's choices", async () => {
  const page = await openInside();
  const mods = await call(page, "mods");
  const info = await page.evaluate(() => MODINFO);
  assert.equal(mods.length, 28);
  assert.deepEqual(Object.keys(info).sort(), [...mods.map((m) => m.id), "ts_ver", "logo_bias"].sort());

  for (const m of mods) {
    const words = info[m.id];
    for (const field of ["title", "part", "what", "try"])
      assert.ok(typeof words[field] === "string" && words[field].length > 0, `${m.id}: ${field}`);
    if (m.options)
      assert.equal(words.opts.length, m.options.length, `${m.id}: one line per choice`);
    else
      assert.ok(words.hear && !words.opts, `${m.id}: a trimmer says what turning it does`);
  }
  assert.equal(info.ts_ver.opts.length, 3);
  assert.ok(info.logo_bias.hear && !info.logo_bias.opts);
  const counts = Object.fromEntries(mods.filter((m) => m.options).map((m) => [m.id, m.options.length]));
  assert.deepEqual([counts.ts_diodes, counts.bb_diodes, counts.klon_diodes, counts.ts_bass], [6, 6, 8, 4]);

  // Texts where a slip is easy to make, word for word.
  const cases = [
    ["bd_vcc", "what", "DIP switch 3 sets the voltage this circuit runs on. Down is 9 V, how it ships. Up is 18 V. More voltage gives the chips more room to swing before they run out, so the signal can get bigger before it distorts on its own. A real one is a 9 V pedal."],
    ["fuzz_vcc", "what", "DIP switch 5 sets the voltage this circuit runs on. Down is 9 V, how it ships. Up is 18 V. More voltage gives the chips more room to swing before they run out, so the signal can get bigger before it distorts on its own. A real one runs on 9 V."],
    ["ts_ver", "opts", ["{ts10}: a 220 Ω resistor at the input, 470 Ω and 100k at the output, and the Volume knob loaded a little more, so it is a touch quieter at the same setting.", "{ts808}: no input resistor, 100 Ω and 10k at the output.", "{ts9}: no input resistor, 470 Ω and 100k at the output."]],
    ["bd_fat_r", "honest", "The 15k is our own addition, not part of the original mod."],
    ["kat_boost_cap", "opts", ["Stock 2.7 µF.", "10 µF: more low end when Boost is on."]],
    ["klon_diodes", "opts", 5, "BAT41 Schottky: about 0.4 V, used in some Klon-type pedals. Turns on a little later than germanium and more suddenly: a bit louder and tighter."],
    ["ts_diodes", "opts", 5, "None: no diodes, so it hardly clips until the chip itself runs out of room. Much louder and cleaner with the Drive low; with the Drive up the chip clips hard and it turns raw."],
    ["klon_gain_r", "what", "A 422k resistor sets how much gain the {klon}'s gain stage can give. Fitting a bigger one is a common way to get more drive out of a Klon-type pedal. DIP switch 4 up swaps in 1M."],
    ["fuzz_sag", "hear", "All the way down is a fresh battery. Up, the notes break up and cut off sooner."],
    ["logo_bias", "try", "Drag it down slowly while you play."],
  ];
  for (const [id, field, ...rest] of cases) {
    const [index, want] = rest.length === 2 ? rest : [null, rest[0]];
    assert.deepEqual(index === null ? info[id][field] : info[id][field][index], want, `${id}.${field}`);
  }
  assert.deepEqual(await page.evaluate(() => MODTAG), {
    ts_tone: "Tone range", ts_clip: "Diodes", ts_bass: "Bass", ts_gain_r: "Gain", ts_fb: "Fizz",
    ts_ver: "Left tape circuit", bb_tone: "Tone range", bb_clip: "Diodes", bb_bass: "Bass", bb_fb_r: "More gain",
    bb_early: "Gain network", klon_gcap: "Edge", klon_clip: "Diodes", klon_treble_cap: "Treble",
    kat_jfet: "Transistors", kat_boost_cap: "Boost cap", trim1: "Trimmer 1", trim2: "Trimmer 2",
    fuzz_cin: "Input cap", fuzz_sag: "Battery", bias: "Bias",
  });
  await page.close();
});

test("every card names the circuits as the player has named them, as text", async () => {
  const page = await openInside();
  const names = {
    bd: ["<b>Big", "\"Blue\" & Co"],
    ts9: ["", "Nine <i>x</i>"],
    klon: ["Gold's", "<img src=x>"],
    kat: ["Klean", "Boost"],
  };
  await page.evaluate((n) => {
    loadNames(JSON.stringify({ names: n, leds: {} }));
    relayTapes();
  }, names);
  await panel.drive({ set: "ts_ver", value: 1 }); // the Nine Screamer on the left tape
  await panel.tick(page);

  const full = (key) => names[key].filter((s) => s).join(" ");
  const cards = await everyCard(page);
  assert.equal(cards.length, 25 + 8, "every point but the DIP block, and its eight switches");
  for (const c of cards) {
    assert.doesNotMatch(c.text, /\{\w+\}/, `${c.name}: a placeholder left`);
    assert.deepEqual(c.foreign, [], `${c.name}: markup taken from a name`);
  }
  const byName = Object.fromEntries(cards.map((c) => [c.name, c]));
  assert.equal(byName.dip3.title, "18 V for the " + full("bd"));
  assert.equal(byName.dip6.title, "The mod (" + full("bd") + ")");
  assert.ok(byName.dip6.text.includes("The " + full("bd") + " is a BD-2-type circuit"));
  assert.equal(byName.dip4.title, "More gain (" + full("klon") + ")");
  assert.ok(byName.dip4.text.includes("gain the " + full("klon") + "'s gain stage"));
  // With the Nine Screamer on the left tape every Screamer text names it.
  for (const point of ["ts_tone", "ts_clip", "ts_bass", "ts_gain_r", "ts_fb"])
    assert.ok(byName[point].title.endsWith("(" + full("ts9") + ")"), byName[point].title);
  assert.ok(byName.ts_bass.text.includes("The " + full("ts9") + " cuts bass before it distorts."));
  assert.equal(byName.dip1.title, "More gain (" + full("ts9") + ")");
  assert.ok(byName.ts_ver.text.includes("The Ten Screamer, Eight Screamer and " + full("ts9") + " share"));

  // The board's names and the switches' tooltips are the player's too.
  assert.equal(await page.evaluate(() => gut.names.bd.el.textContent), full("bd").toUpperCase());
  assert.equal(await page.evaluate(() => gut.names.ts.el.textContent), full("ts9").toUpperCase());
  assert.equal(await page.evaluate(() => gut.names.kat.el.textContent), "KLEAN BOOST  18V ONLY");
  assert.equal(await page.evaluate(() => gut.rockers[2].el.title), "18 V for the " + full("bd"));
  assert.equal(await page.evaluate(() => document.querySelectorAll("#gutnames img, #gutnames b, #gutnames i").length), 0);
  await handled(page);
  await page.close();
});

test("a board name wider than its room is narrowed to it", async () => {
  const page = await openInside();
  await page.evaluate(() => document.fonts.load("700 16px Silk"));
  await page.evaluate(() => {
    loadNames(JSON.stringify({ names: { bb: ["Very", "Long Name Indeed Here"] }, leds: {} }));
    relayTapes();
  });
  const [squeeze, width, room] = await page.evaluate(() => {
    const e = gut.names.bb.el;
    const k = Number(/scaleX\(([\d.]+)\)/.exec(e.style.transform)[1]);
    return [k, e.getBoundingClientRect().width / GUT.board.matrix[0] / scale, 12 * 16 * 0.62];
  });
  assert.ok(squeeze < 1, String(squeeze));
  assert.ok(Math.abs(width - room) < 2, `narrowed to ${width}, room ${room}`);
  await page.close();
});
