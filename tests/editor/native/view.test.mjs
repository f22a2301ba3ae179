// What the player sees of the page as a whole, in headless Chromium against the real
// editor: no browser menu on a right click.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests } from "./panel_rig.mjs";

const panel = panelForTests();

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
