// The "Audio and MIDI" sheet as a player uses it: the real page in headless Chromium,
// the real editor behind it, and the standalone's audio side scripted by the rig (every
// `audio` action answers with the state the test gives; "meter" takes the rig's peak).
// Screenshots of the sheet at two window sizes go to QB_AUDIO_SHOTS (default: the
// test's folder).
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { panelForTests, pauseClock, handled } from "./panel_rig.mjs";

const panel = panelForTests();
const shots = process.env.QB_AUDIO_SHOTS || process.cwd();
let page;

// A JACK-like device with named channels, as the native side describes it.
const STATE = {
  types: ["ALSA", "JACK"],
  type: "JACK",
  inputs: ["system", "qb-tap"],
  outputs: ["system", "qb-tap"],
  input: "system",
  output: "system",
  inChannels: ["capture_1", "capture_2", " Input 3 ", "  "],
  outChannels: ["playback_1", "playback_2", "playback_3", "playback_4"],
  guitar: "s:1",
  outPair: 2,
  rates: [44100, 48000],
  rate: 48000,
  buffers: [64, 128, 256],
  buffer: 128,
  delayMs: 7.43,
  open: true,
  panel: false,
  bluetooth: false,
  feedback: false,
  midi: [{ id: "20:0", name: "Foot <b>Pedal</b>", on: true }, { id: "24:0", name: "Keys", on: false }],
  error: "",
  inputsBlocked: false,
};

const state = (changes = {}) => ({ ...STATE, ...changes });

/** Every select of the sheet: its options as "value=text", the selected one marked
    "*", and whether it is disabled. */
function selects() {
  return page.evaluate(() => Object.fromEntries(
    ["am_type", "am_in", "am_out", "am_guitar", "am_outs", "am_rate", "am_buf"].map((id) => {
      const select = document.getElementById(id);
      return [id, { options: [...select.options].map((o) => (o.selected ? "*" : "") + o.value + "=" + o.textContent),
        disabled: select.disabled }];
    })));
}

function shown() {
  return page.evaluate(() => {
    const visible = (id) => !document.getElementById(id).hidden;
    return { sheet: visible("am"), scrim: visible("scrim"), typeRow: visible("am_typerow"), panel: visible("am_panel"),
      typeNote: visible("am_typenote"), warn: visible("am_warn") && am_warn.textContent, mic: visible("am_mic"),
      delay: am_delay.textContent,
      midi: [...am_midi.children].map((c) => c.className === "none" ? "none: " + c.textContent
        : (c.querySelector("input").checked ? "[x] " : "[ ] ") + c.textContent) };
  });
}

/** The audio actions the native side got, once the page's calls so far are handled. */
async function calls() {
  await handled(page);
  return panel.drive({ audioCalls: true });
}

/** Gives the rig a state and draws it as the answer to an action (forced). */
async function draw(changes = {}) {
  await panel.drive({ audioState: state(changes) });
  await page.evaluate(() => nat.audio("state").then((s) => drawAudio(s, true)));
  await calls();
}

async function openSheet() {
  await page.evaluate(() => {
    amLast = "";
    openAudio();
  });
  await page.waitForFunction(() => amLast !== "");
}

test("the Settings box's button opens the sheet, which draws the native side's state", async () => {
  page = await panel.open({ viewport: { width: 800, height: 950 } });
  await pauseClock(page);
  await panel.drive({ audioState: state() });

  // Not in the plug-in: the button stays hidden there.
  assert.equal(await page.evaluate(() => document.getElementById("audio").hidden), true);
  await page.evaluate(() => { document.getElementById("audio").hidden = false; });
  await page.click("#gear");
  await page.click("#audio");
  await page.waitForFunction(() => amLast !== "");

  assert.equal(await page.evaluate(() => document.getElementById("settings").hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "am_done");
  assert.match(await panel.log(), /  audio sheet opened\r\n/);
  assert.deepEqual(await calls(), [["state", null, null]]);

  assert.deepEqual(await selects(), {
    am_type: { options: ["ALSA=ALSA", "*JACK=JACK"], disabled: false },
    am_in: { options: ["=None", "*system=system", "qb-tap=qb-tap"], disabled: false },
    am_out: { options: ["*system=system", "qb-tap=qb-tap"], disabled: false },
    am_guitar: { options: ["s:0=Input 1 (capture_1)", "*s:1=Input 2 (capture_2)", "s:2=Input 3", "s:3=Input 4",
      "p:0=Inputs 1 and 2, mixed (a stereo source)", "p:2=Inputs 3 and 4, mixed (a stereo source)"], disabled: false },
    am_outs: { options: ["0=Outputs 1 and 2", "*2=Outputs 3 and 4"], disabled: false },
    am_rate: { options: ["44100=44.1 kHz", "*48000=48 kHz"], disabled: false },
    am_buf: { options: ["64=64 samples (1.3 ms)", "*128=128 samples (2.7 ms)", "256=256 samples (5.3 ms)"],
      disabled: false },
  });
  assert.deepEqual(await shown(), { sheet: true, scrim: true, typeRow: true, panel: false, typeNote: false, warn: false,
    mic: false, delay: "Delay you\u2019ll feel: about 7 ms from string to ear, with the amp included. " +
      "A smaller buffer is snappier; a bigger one if you hear clicks.",
    midi: ["[x] Foot <b>Pedal</b>", "[ ] Keys"] });
  assert.equal(await page.evaluate(() => document.querySelectorAll("#am b").length), 1, "no markup from a name");

  for (const [width, height] of [[800, 950], [1200, 1425]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(shots, `audio_sheet_${width}.png`) });
  }
  await page.setViewportSize({ width: 800, height: 950 });
});

test("the sheet's rows follow the state: driver row, note, menus, delay, warnings, MIDI", async () => {
  const bt = "Bluetooth headphones add a long delay of their own. Wired headphones or your interface\u2019s outputs will feel much tighter.";
  const howl = "The built-in microphone with the built-in speakers will howl. Use headphones, or plug your guitar into an audio interface.";
  const apart = "Input and output are on different devices. That works, but one interface for both keeps the timing steadiest.";
  const cases = [
    // One driver and no panel of its own: no driver row.
    [{ types: ["JACK"], panel: false }, { typeRow: false, panel: false, typeNote: false }],
    // One driver with a panel: the row, the button, and a menu that cannot change.
    [{ types: ["JACK"], panel: true }, { typeRow: true, panel: true, typeNote: false }, { am_type: { disabled: true } }],
    // Another driver than JACK while JACK is there: the note recommends it.
    [{ type: "ALSA" }, { typeRow: true, typeNote: true }],
    [{ delayMs: 0.4 }, { delay: /^Delay you\u2019ll feel: about 1 ms /u }],
    [{ delayMs: 12.6 }, { delay: /about 13 ms /u }],
    [{ open: false, inChannels: undefined, outChannels: undefined, rates: undefined, buffers: undefined },
      { delay: "The audio device could not be opened." },
      { am_guitar: { options: ["*none=No inputs on this device"], disabled: true }, am_outs: { options: [], disabled: true },
        am_rate: { options: [], disabled: true }, am_buf: { options: [], disabled: true } }],
    // Inputs 2 and 3 mixed: no option carries that value, so the first shows as chosen.
    [{ guitar: "p:1", inChannels: ["a", "b", "c"] }, {},
      { am_guitar: { options: ["*s:0=Input 1 (a)", "s:1=Input 2 (b)", "s:2=Input 3 (c)",
        "p:0=Inputs 1 and 2, mixed (a stereo source)"], disabled: false } }],
    [{ guitar: "other", inChannels: ["a"] }, {},
      { am_guitar: { options: ["*other=Custom (see More audio options)", "s:0=Input 1 (a)"], disabled: false } }],
    // Three outputs: a pair and a last one alone; an odd pair shows the first option.
    [{ outChannels: ["1", "2", "3"], outPair: 0 }, {}, { am_outs: { options: ["*0=Outputs 1 and 2", "2=Output 3"], disabled: false } }],
    [{ outChannels: ["1", "2", "3", "4"], outPair: 1 }, {}, { am_outs: { options: ["*0=Outputs 1 and 2", "2=Outputs 3 and 4"], disabled: false } }],
    [{ bluetooth: true }, { warn: bt }],
    [{ feedback: true, output: "qb-tap", error: "No such device" }, { warn: [howl, apart, "No such device"].join(" ") }],
    [{ input: "", output: "qb-tap" }, { warn: false }, { am_in: { options: ["*=None", "system=system", "qb-tap=qb-tap"], disabled: false } }],
    [{ midi: [] }, { midi: ["none: No MIDI devices found. Plug one in and it shows up here."] }],
    [{ inputsBlocked: true }, { mic: true }],
  ];

  for (const [changes, look, menus = {}] of cases) {
    const what = JSON.stringify(changes);
    await draw(changes);
    const seen = await shown();
    for (const [key, expected] of Object.entries(look)) {
      if (expected instanceof RegExp)
        assert.match(seen[key], expected, what);
      else
        assert.deepEqual(seen[key], expected, what + " " + key);
    }
    const all = await selects();
    for (const [id, expected] of Object.entries(menus)) {
      if (expected.options)
        assert.deepEqual(all[id], expected, what + " " + id);
      else
        assert.equal(all[id].disabled, expected.disabled, what + " " + id);
    }
  }
});

test("every control sends its action and draws the answer; the buttons send theirs", async () => {
  await draw({ types: ["ALSA", "JACK"], panel: true });
  const change = (id, value) => page.selectOption("#" + id, value);

  await change("am_type", "ALSA");
  await change("am_in", "");
  await change("am_out", "qb-tap");
  await change("am_guitar", "p:2");
  await change("am_outs", "0");
  await change("am_rate", "44100");
  await change("am_buf", "256");
  await page.click("#am_midi label:nth-child(2) input");
  await page.click("#am_panel");
  await page.click("#am_test");
  await page.click("#am_more");
  assert.deepEqual(await calls(), [
    ["type", "ALSA", null], ["input", "", null], ["output", "qb-tap", null], ["guitar", "p:2", null],
    ["outputs", 0, null], ["rate", 44100, null], ["buffer", 256, null], ["midi", "24:0", true],
    ["panel", null, null], ["beep", null, null], ["more", null, null],
  ]);
});

test("the refresh redraws only a changed state; an action's answer always redraws", async () => {
  await draw();
  const mark = () => page.evaluate(() => { am_rate.options[0].dataset.mark = "1"; });
  const marked = () => page.evaluate(() => am_rate.options[0].dataset.mark === "1");

  await mark();
  await page.clock.runFor(1500);
  assert.deepEqual(await calls(), [["state", null, null]]);
  assert.equal(await marked(), true, "the same state left the sheet untouched");

  await panel.drive({ audioState: state({ buffer: 256 }) });
  await page.clock.runFor(1500);
  await page.waitForFunction(() => am_buf.value === "256");
  assert.equal(await marked(), false);

  await mark();
  await page.selectOption("#am_buf", "256");
  await page.waitForFunction(() => am_rate.options[0].dataset.mark !== "1");
  await calls();
});

test("the meter shows the guitar input from -60 dB to 0 dB, hot above -6 dB, clipping above -1 dB", async () => {
  const cases = [[1.0, 100, "clip"], [0.6, 92.6, "hot"], [0.5, 89.97, ""], [0.001, 0, ""], [0, 0, ""]];

  for (const [peak, width, cls] of cases) {
    await panel.drive({ inputPeak: peak });
    await page.clock.runFor(60);
    await page.waitForFunction((w) => Math.abs(parseFloat(am_meter.style.width) - w) < 0.1, width);
    assert.equal(await page.evaluate(() => am_meter.className), cls, String(peak));
  }
  // Each ask took the peak: the next one finds silence.
  await page.clock.runFor(60);
  await page.waitForFunction(() => parseFloat(am_meter.style.width) === 0);
});

test("Done, Escape, Enter and the scrim close the sheet and stop its timers; presses stay inside", async () => {
  const isOpen = () => page.evaluate(() => !document.getElementById("am").hidden);
  const reopen = async () => {
    await openSheet();
    await calls();
  };

  await page.evaluate(() => {
    window.pagePresses = 0;
    document.addEventListener("pointerdown", () => window.pagePresses++);
  });
  await page.click("#am .sec");
  assert.equal(await page.evaluate(() => window.pagePresses), 0, "a press inside the sheet stops there");

  // Enter on a menu or a button leaves it open; elsewhere it closes. (On a menu it is
  // sent as an event: a real Enter would open the menu's own pop-up.)
  await page.focus("#am_rate");
  await page.evaluate(() => am_rate.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  assert.equal(await isOpen(), true);
  await page.focus("#am_test");
  await page.keyboard.press("Enter");
  assert.equal(await isOpen(), true);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press("Enter");
  assert.equal(await isOpen(), false);

  await reopen();
  await page.click("#am_done");
  assert.equal(await isOpen(), false);

  // Escape closes the sheet and nothing else sees the key.
  await reopen();
  await page.evaluate(() => {
    window.escapes = 0;
    document.addEventListener("keydown", (e) => { if (e.key === "Escape") window.escapes++; });
  });
  await page.keyboard.press("Escape");
  assert.equal(await isOpen(), false);
  assert.equal(await page.evaluate(() => window.escapes), 0);

  await reopen();
  await page.mouse.click(20, 400); // the scrim, beside the sheet
  assert.equal(await isOpen(), false);
  assert.equal(await page.evaluate(() => document.getElementById("scrim").hidden), true);

  // Closed: no more asks.
  await calls();
  await page.clock.runFor(4000);
  assert.deepEqual(await calls(), []);
  assert.deepEqual(page.errors, []);
});
