// What the player sees of the page as a whole, in headless Chromium against the real
// editor: the captions over the plate at the window sizes the editor allows, the face
// appearing whole at start and after a reload, and no browser menu on a right click.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, faceShown } from "./panel_rig.mjs";

const panel = panelForTests();

const PAGE_BACKGROUND_GREY = 0.299 * 0x2a + 0.587 * 0x1d + 0.114 * 0x14;

/** [mean, max] grey level (0..255) of each box [x, y, w, h] of a PNG screenshot, decoded
    in a blank page of the same browser. */
async function greys(page, png, boxes) {
  const blank = await page.context().browser().newPage();
  try {
    return await blank.evaluate(async ([data, wanted]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const g = canvas.getContext("2d");
      g.drawImage(img, 0, 0);
      return wanted.map(([x, y, w, h]) => {
        const d = g.getImageData(x, y, w, h).data;
        let sum = 0, max = 0;
        for (let i = 0; i < d.length; i += 4) {
          const v = 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
          sum += v;
          max = Math.max(max, v);
        }
        return [sum / (d.length / 4), max];
      });
    }, [png.toString("base64"), boxes]);
  } finally {
    await blank.close();
  }
}

/** A box [left, top, right, bottom] of plate pixels as [x, y, w, h] in the page's pixels. */
function onPage(box, scale) {
  const [l, t, r, b] = box;
  return [Math.round(l * scale), Math.round((t + 112) * scale),
    Math.max(1, Math.round((r - l) * scale)), Math.max(1, Math.round((b - t) * scale))];
}

async function hostSets(page, values) {
  for (const [id, value] of Object.entries(values))
    await panel.drive({ set: id, value });
  await panel.tick(page);
}

test("the LEVEL caption covers the plate's VOLUME at every scale the window takes", async () => {
  // Under LEVEL the plate prints VOLUME, wider: its V and E lie beside LEVEL's letters,
  // where the caption shows only paint. There the face must be as dark as plain paint;
  // a ghost of the old letters is far brighter. (Boxes in plate pixels.)
  const V = [923, 356, 943, 378], E = [1036, 356, 1051, 378], PAINT = [898, 356, 918, 378];
  const sizes = [[533, 633], [800, 950], [960, 1140], [1600, 1900]];

  for (const [width, height] of sizes) {
    const page = await panel.open({ viewport: { width, height } });
    await hostSets(page, { s1_model: 0.5 });
    assert.ok(await page.evaluate(() => !PART.k4_LEVEL.classList.contains("gone")));
    const scale = await page.evaluate(() => scale);
    const [v, e, paint] = await greys(page, await page.screenshot(), [V, E, PAINT].map((b) => onPage(b, scale)));
    for (const [what, [, max]] of [["V", v], ["E", e]])
      assert.ok(max <= paint[1] + 8, `${width} x ${height}: where VOLUME's ${what} was, grey ${max}, plain paint ${paint[1]}`);
    await hostSets(page, { s1_model: 0 });
    await page.close();
  }
});

test("the face shows only once its pictures are in, at start and after a reload, with the page's background before", async () => {
  // Every request for the knobs' picture waits at the gate until the test opens it.
  let release = null;
  let gate = null;
  const closeGate = () => { gate = new Promise((resolve) => { release = resolve; }); };
  const holdKnobs = async (page) => page.route("**/knobs.webp", async (route) => {
    await gate;
    await route.continue();
  });
  closeGate();
  const started = (page) => page.waitForFunction(() => typeof P === "object" && Object.keys(P).length === 24 &&
    document.getElementById("build").textContent !== "" &&
    Array.from(document.querySelectorAll("#frame img[src]")).every((img) => img.complete));

  const page = await panel.openUnstarted({ viewport: { width: 800, height: 950 } }, holdKnobs);

  for (const when of ["at start", "after a reload"]) {
    // The page has started and every other picture is in; only the knobs' is held back.
    await started(page);
    assert.equal(await faceShown(page), false, when);
    const [[mean, max]] = await greys(page, await page.screenshot(), [[0, 0, 800, 950]]);
    assert.ok(Math.abs(mean - PAGE_BACKGROUND_GREY) < 1 && max - PAGE_BACKGROUND_GREY < 1,
      `${when}: the page's background only, grey ${mean} (max ${max})`);

    release();
    await page.waitForFunction(() => getComputedStyle(document.getElementById("frame")).visibility === "visible");
    const knobPicture = await page.evaluate(() => getComputedStyle(HIT.k1).backgroundImage);
    assert.match(knobPicture, /knobs\.webp/, when);

    if (when === "at start") {
      closeGate();
      await page.reload({ waitUntil: "commit" });
    }
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a right click anywhere opens no browser menu; a target's own menu still opens", async () => {
  const page = await panel.open({ viewport: { width: 800, height: 950 } });
  await page.evaluate(() => {
    window.menus = [];
    window.pageMenus = [];
    window.openCtx = (target) => window.pageMenus.push(target);
    // Last in the event's way: what the browser would act on.
    window.addEventListener("contextmenu", (e) => window.menus.push(e.defaultPrevented));
  });
  const at = (name) => page.evaluate((hit) => {
    const r = (HIT[hit] || document.getElementById(hit)).getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  }, name);

  // The plate, the desk, controls of every kind, the middle tape (which has a menu of
  // its own), the bars, and a number field of the settings box.
  const places = [[100, 400], [400, 900], await at("k3"), await at("t_boost"), await at("s_kk"),
    await at("tape_mid"), await at("logo"), await at("pname"), await at("order"), await at("gear")];
  for (const [x, y] of places)
    await page.mouse.click(x, y, { button: "right" });

  await page.click("#gear");
  await page.click("#sv", { button: "right" });
  await page.focus("#sv");
  await page.keyboard.press("ContextMenu");

  const menus = await page.evaluate(() => window.menus);
  assert.ok(menus.length >= places.length + 1, JSON.stringify(menus));
  assert.ok(menus.every((prevented) => prevented), JSON.stringify(menus));
  assert.deepEqual(await page.evaluate(() => window.pageMenus), ["name:mid"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});
