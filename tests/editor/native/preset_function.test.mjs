// The native function `preset`, called from the real page in headless Chromium, over a
// preset root of the test's own; "folder" runs a stand-in xdg-open that writes down what
// it was given.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, chmodSync, mkdirSync } from "node:fs";
import { mkdir, readFile, rm, writeFile, access } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { panelForTests, call, ofKind } from "./panel_rig.mjs";

const scratch = mkdtempSync(join(tmpdir(), "qb-preset-function-"));
const root = join(scratch, "Presets");
const bin = join(scratch, "bin");
const opened = join(scratch, "opened");

mkdirSync(bin);
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > '${opened}.part' && mv '${opened}.part' '${opened}'\n`);
chmodSync(join(bin, "xdg-open"), 0o755);

const panel = panelForTests({ QB_PRESET_DIR: root, PATH: `${bin}:${process.env.PATH}` });
after(() => rm(scratch, { recursive: true, force: true }));

let page;
// A preset as another build may have written it: the Screamer's drive only.
const PRESET = `<?xml version="1.0" encoding="UTF-8"?>\r\n<params>\r\n  <PARAM id="ts_drive" value="0.25"/>\r\n</params>\r\n`;

async function place(relative, text = PRESET) {
  const file = join(root, relative);
  await mkdir(dirname(file), { recursive: true });
  await writeFile(file, text);
  return file;
}

async function clear() {
  await rm(root, { recursive: true, force: true });
  await call(page, "preset", "scratch");
}

const exists = (file) => access(file).then(() => true, () => false);

test("state and list answer with the list in the preset order; the other actions without it", async () => {
  page = await panel.open();
  await clear();

  for (const name of ["z.xml", "Extra/y.xml", "User/x.xml", "Factory/b.xml", "Factory/a10.xml", "Factory/A2.xml"])
    await place(name);

  const expected = [
    { name: "A2", group: "Factory", path: "Factory/A2.xml" },
    { name: "a10", group: "Factory", path: "Factory/a10.xml" },
    { name: "b", group: "Factory", path: "Factory/b.xml" },
    { name: "x", group: "User", path: "User/x.xml" },
    { name: "z", group: "", path: "z.xml" },
    { name: "y", group: "Extra", path: "Extra/y.xml" },
  ];

  for (const action of ["state", "list"])
    assert.deepEqual(await call(page, "preset", action), { name: "", path: "", edited: false, user: false, list: expected });

  assert.deepEqual(await call(page, "preset", "load", "Factory/b.xml"), { name: "b", path: "Factory/b.xml", edited: false, user: false });
  assert.deepEqual(await call(page, "preset", "next"), { name: "x", path: "User/x.xml", edited: false, user: true });
  assert.deepEqual(await call(page, "preset", "prev"), { name: "b", path: "Factory/b.xml", edited: false, user: false });
  assert.deepEqual(await call(page, "preset", "whatever"), { name: "b", path: "Factory/b.xml", edited: false, user: false });
  assert.deepEqual(await call(page, "preset", "Load", "User/x.xml"), { name: "b", path: "Factory/b.xml", edited: false, user: false },
    "actions are matched exactly");
});

test("save as asks before replacing another preset, and only then", async () => {
  await clear();
  assert.deepEqual(await call(page, "preset", "saveas", "Rock"), { name: "Rock", path: "User/Rock.xml", edited: false, user: true });
  await panel.drive({ set: "ts_drive", value: 0.9 });
  assert.deepEqual(await call(page, "preset", "saveas", "Rock"), { name: "Rock", path: "User/Rock.xml", edited: false, user: true },
    "the current preset's own name saves over it");

  await call(page, "preset", "saveas", "Blues");
  assert.deepEqual(await call(page, "preset", "saveas", "Rock"),
    { name: "Blues", path: "User/Blues.xml", edited: false, user: true, message: "exists" });
  assert.deepEqual(await call(page, "preset", "saveas", "Rock", false),
    { name: "Blues", path: "User/Blues.xml", edited: false, user: true, message: "exists" });
  assert.deepEqual(await call(page, "preset", "saveas", "Rock", true), { name: "Rock", path: "User/Rock.xml", edited: false, user: true });
  assert.deepEqual(await call(page, "preset", "saveas", "  "),
    { name: "Rock", path: "User/Rock.xml", edited: false, user: true, message: "Give the preset a name." });
});

test("load takes only an existing preset inside the root", async () => {
  await clear();
  await place("User/A.xml");
  await writeFile(join(scratch, "outside.xml"), PRESET);
  await call(page, "preset", "load", "User/A.xml");
  await panel.drive({ set: "ts_drive", value: 0.123 });

  const gone = "That preset isn't there any more.";

  for (const path of ["../outside.xml", "User/../../outside.xml", "User\\..\\..\\outside.xml", join(scratch, "outside.xml"),
    "", ".", "User", "User/Gone.xml"]) {
    assert.deepEqual(await call(page, "preset", "load", path), { name: "A", path: "User/A.xml", edited: true, user: true, message: gone },
      path);
    assert.ok(Math.abs((await panel.drive({ param: "ts_drive" })) - 0.123) < 1e-6, `${path}: nothing loaded`);
  }

  assert.deepEqual(await call(page, "preset", "load"), { name: "A", path: "User/A.xml", edited: true, user: true, message: gone },
    "no path at all");
  assert.deepEqual(await call(page, "preset", "load", "User\\A.xml"), { name: "A", path: "User/A.xml", edited: false, user: true },
    "either separator");

  execFileSync("mkfifo", [join(root, "User", "pipe.xml")]);
  assert.deepEqual(await call(page, "preset", "load", "User/pipe.xml"),
    { name: "A", path: "User/A.xml", edited: false, user: true, message: "pipe.xml isn't a Quillarbet preset." });
});

test("save writes the current user preset, and answers the code name when there is none", async () => {
  await clear();
  assert.deepEqual(await call(page, "preset", "save"), { name: "", path: "", edited: false, user: false, message: "name" });

  await place("Factory/F.xml");
  await call(page, "preset", "load", "Factory/F.xml");
  await panel.drive({ set: "ts_drive", value: 0.2 });
  assert.deepEqual(await call(page, "preset", "save"), { name: "F", path: "Factory/F.xml", edited: true, user: false, message: "name" });
  assert.equal(await readFile(join(root, "Factory/F.xml"), "utf8"), PRESET, "a factory preset is never written");

  const a = await place("User/A.xml");
  await call(page, "preset", "load", "User/A.xml");
  await panel.drive({ set: "ts_drive", value: 0.2 });
  assert.deepEqual(await call(page, "preset", "save"), { name: "A", path: "User/A.xml", edited: false, user: true });
  assert.match(await readFile(a, "utf8"), /<PARAM id="ts_drive" value="0\.2[0-9]*"\/>/);
  assert.match(await readFile(a, "utf8"), /preset_version="1"/);
});

test("rename, delete, scratch and the steps pass on the operations' messages", async () => {
  await clear();
  const messages = async (...args) => (await call(page, "preset", ...args)).message;

  assert.equal(await messages("next"), "No presets yet.");
  assert.equal(await messages("rename", "X"), "Only your own presets can be renamed.");
  assert.equal(await messages("delete"), "Factory presets can't be deleted.");

  await call(page, "preset", "saveas", "A");
  await call(page, "preset", "saveas", "B");
  assert.equal(await messages("rename", "A"), "There's already a preset called A.");
  assert.deepEqual(await call(page, "preset", "rename", "C"), { name: "C", path: "User/C.xml", edited: false, user: true });
  assert.deepEqual(await call(page, "preset", "delete"), { name: "", path: "", edited: false, user: false });
  assert.equal(await exists(join(root, "User/C.xml")), false);
  assert.equal(await exists(join(panel.home, ".local/share/Trash/files/C.xml")), true);
  assert.equal(await exists(join(panel.home, ".local/share/Trash/info/C.xml.trashinfo")), true);

  await call(page, "preset", "load", "User/A.xml");
  await panel.drive({ set: "ts_drive", value: 0.77 });
  assert.deepEqual(await call(page, "preset", "scratch"), { name: "", path: "", edited: false, user: false });
  assert.ok(Math.abs((await panel.drive({ param: "ts_drive" })) - 0.57) < 1e-6, "the default again");
});

test("an answer carries its change: the next tick does not announce it again", async () => {
  await clear();
  await panel.settle(page);
  await call(page, "preset", "saveas", "A");
  assert.deepEqual(ofKind(await panel.tick(page, 15), "preset"), []);

  await panel.drive({ set: "ts_drive", value: 0.31 });
  await panel.tick(page, 15);
  await call(page, "preset", "save");
  assert.deepEqual(ofKind(await panel.tick(page, 15), "preset"), [], "nor the edited flag it cleared");
});

test("folder makes the User folder and opens it with xdg-open, the path its one argument", async () => {
  await clear();
  await rm(opened, { force: true });
  assert.deepEqual(await call(page, "preset", "folder"), { name: "", path: "", edited: false, user: false });

  for (let i = 0; i < 100 && !(await exists(opened)); ++i)
    await new Promise((resolve) => setTimeout(resolve, 50));

  assert.equal(await readFile(opened, "utf8"), `1\n${join(root, "User")}\n`);
});
