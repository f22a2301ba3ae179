// The browser tests' side of a page rig program (tests/support/PageRig.h): starts it,
// gives the page's address, and drives the native side with one JSON command a line.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";

export async function startRig(program, args = [], { env = process.env } = {}) {
  const child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"], env });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const early = [];
  let ended = null;

  lines.on("line", (line) => {
    const next = waiting.shift();
    if (next)
      next.resolve(line);
    else
      early.push(line);
  });

  child.on("exit", (code) => {
    ended = new Error("the rig ended with " + code);
    for (const next of waiting.splice(0))
      next.reject(ended);
  });

  const nextLine = () => new Promise((resolve, reject) => {
    if (early.length > 0)
      resolve(early.shift());
    else if (ended)
      reject(ended);
    else
      waiting.push({ resolve, reject });
  });

  const root = (await nextLine()).trim();

  return {
    root,

    /** Runs the command on the native side's message thread; resolves with its reply. */
    async drive(command) {
      child.stdin.write(JSON.stringify(command) + "\n");
      return JSON.parse(await nextLine());
    },

    async stop() {
      if (child.exitCode !== null)
        return child.exitCode;

      child.stdin.end();
      const [code] = await once(child, "exit");
      return code;
    },
  };
}
