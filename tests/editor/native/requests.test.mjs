// The page asks the native side only for what is there and runs without a script error:
// the real page in headless Chromium against the real editor, through a session that
// touches every part of it (the face, the inside with its cards, guide and zoom, the
// diagnostics, the settings and Customize). Any failed request, any answer of 400 or
// more, any console error or uncaught error fails it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { panelForTests, openTheInside, closeTheInside } from "./panel_rig.mjs";

const panel = panelForTests();

test("a whole session asks for nothing that is not there and logs no error", async () => {
  const trouble = [];
  const asked = new Set();
  const page = await panel.openUnstarted({ viewport: { width: 800, height: 950 } }, async (p) => {
    p.on("request", (r) => asked.add(new URL(r.url()).pathname.split("/").pop()));
    p.on("requestfailed", (r) => trouble.push("failed: " + r.url()));
    p.on("response", (r) => { if (r.status() >= 400) trouble.push(r.status() + ": " + r.url()); });
    p.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") trouble.push(m.type() + ": " + m.text()); });
    p.on("pageerror", (e) => trouble.push("uncaught: " + e.message));
  });
  await page.waitForFunction(() => typeof P === "object" && Object.keys(P).length === 24 &&
    getComputedStyle(document.getElementById("frame")).visibility === "visible");

  // Every script the page names is one it gets.
  const scripts = await page.evaluate(() => Array.from(document.scripts, (s) => s.getAttribute("src")).filter(Boolean));
  assert.ok(scripts.length >= 10, scripts.join(" "));
  for (const script of scripts)
    assert.ok(asked.has(script), "asked for " + script);

  // Sound through every row, the diagnostics on.
  await panel.drive({ prepare: [48000, 256] });
  for (const id of ["ts_on", "s1_on", "kat_on", "logo_on"])
    await panel.drive({ set: id, value: 1 });
  await page.keyboard.press("d");
  await panel.drive({ play: 20, level: 0.3 });
  await panel.drive({ tick: 6 });
  await page.waitForFunction(() => document.querySelectorAll("#diag .row").length > 1);

  // The settings box and Customize.
  await page.click("#gear");
  await page.click("#names");
  await page.keyboard.press("Escape");

  // The inside: every card, the guide, the zoom, a trimmer turned, a switch flipped.
  await openTheInside(page);
  await page.click("#gutwelcome .show");
  await page.evaluate(() => {
    for (const name of Object.keys(GUT.mods)) if (name !== "dip") openGutCard(name);
    gut.rockers.forEach((_, i) => openRockerCard(i));
  });
  await page.click("#gc .choice[data-k='1']");
  await page.mouse.move(400, 500);
  await page.mouse.wheel(0, -400); // zooms in, and closes the card
  await page.keyboard.press("Escape"); // zooms out
  await page.click("#gutguide");
  await closeTheInside(page);
  await page.keyboard.press("d");

  await page.waitForTimeout(500);
  assert.deepEqual(trouble, []);
  const errors = (await panel.log()).split("\r\n").filter((line) => / {2}(panel )?error: |refused a request/.test(line));
  assert.deepEqual(errors, []);
  await page.close();
});

// Read from the page's own scripts as served: every name called as a plain function is
// one the page or the browser defines, or one its script defines inside itself (a
// nested function, a parameter, a local). A name none of them defines may only be a hook
// for a script still to come, called behind `typeof name === 'function'`.
test("the page calls no function that no script defines", async (t) => {
  const page = await panel.open({ viewport: { width: 800, height: 950 } });
  const sources = await page.evaluate(() => Promise.all(Array.from(document.scripts, (s) => s.getAttribute("src"))
    .filter(Boolean).map((src) => fetch(src).then((r) => r.text()).then((text) => [src, text]))));
  const keywords = new Set(["if", "for", "while", "switch", "catch", "function", "return", "typeof", "super", "import"]);
  // Comments and string bodies out, so that words in them are not taken for calls.
  const code = (text) => text.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, "")).replace(/\/\/.*$/gm, "")
    .replace(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g, (c) => "''" + c.replace(/[^\n]/g, ""));
  // (Line by line as served, so that a guard is read where it stands.)
  const scripts = sources.map(([src, text]) => [src, code(text), text.split("\n")]);
  const all = scripts.map(([, text]) => text).join("\n");
  const definedInText = (n) => new RegExp(`function\\s*\\*?\\s*${n}\\b|(const|let|var|class)\\s+${n}\\b|` +
    `^\\s*(async\\s+)?${n}\\s*\\([^)]*\\)\\s*\\{|` + // a method of a class
    `[(,]\\s*${n}\\s*[,)=]|\\b${n}\\s*=>|(?<![.\\w$])${n}\\s*=(?!=)|(const|let|var)\\s*\\{[^}]*\\b${n}\\b`, "m").test(all);

  const calls = [];
  for (const [src, text, raw] of scripts) {
    text.split("\n").forEach((line, i) => {
      for (const m of line.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)\s*\(/g))
        if (!keywords.has(m[1])) calls.push({ name: m[1], src, line: i + 1, guarded: [raw[i], raw[i - 1] || ""]
          .some((l) => l.includes(`typeof ${m[1]} === 'function'`)) });
    });
  }
  assert.ok(calls.length > 500, `${calls.length} calls read`);
  const names = [...new Set(calls.map((c) => c.name))];
  const globals = await page.evaluate((list) => Object.fromEntries(list.map((n) => {
    try {
      return [n, typeof (0, eval)(n) === "function"];
    } catch (_) {
      return [n, false];
    }
  })), names);

  const undefinedCalls = calls.filter((c) => !globals[c.name] && !definedInText(c.name));
  assert.deepEqual(undefinedCalls.filter((c) => !c.guarded).map((c) => `${c.name} (${c.src}:${c.line})`), []);
  t.diagnostic("hooks for scripts still to come: " + [...new Set(undefinedCalls.map((c) => c.name))].join(", "));
  await page.close();
});
