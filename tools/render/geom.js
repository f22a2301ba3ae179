// Prints the page's geometry scripts as one JSON object, so the renderer reads
// exactly the numbers the page reads.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const panel = path.resolve(__dirname, '..', '..', 'panel');
const sandbox = { window: {} };
vm.createContext(sandbox);
for (const name of ['geometry3d.js', 'desk_geom.js', 'gut_geom.js', 'flip_geom.js', 'unplug_geom.js']) {
  const file = path.join(panel, name);
  if (fs.existsSync(file)) vm.runInContext(fs.readFileSync(file, 'utf8'), sandbox, { filename: file });
}
const w = sandbox.window;
process.stdout.write(JSON.stringify({ GEO: w.GEO, DESK: w.DESK, GUT: w.GUT, FLIP: w.FLIP, UNPLUG: w.UNPLUG }));
