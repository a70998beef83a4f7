// A throw-away desktop for one shell under test: its own data, cache, config and
// temporary folders, a recording default handler for web, mail, phone and test URLs, and
// the fake session services (notifications, idle monitor, launcher badge).
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const IDLE_MS = 4321;

export async function startDesktop(binary, { bus = true } = {}) {
  const home = mkdtempSync(join(tmpdir(), "kvor-e2e-"));
  const dirs = { data: join(home, "data"), cache: join(home, "cache"), config: join(home, "config"), tmp: join(home, "tmp") };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });

  // Every URL handed to the system lands in opened.txt.
  const opened = join(home, "opened.txt");
  const handler = join(home, "record-url");
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(handler, 0o755);
  const schemes = ["http", "https", "mailto", "tel", "kvortest"].map((s) => `x-scheme-handler/${s}`);
  mkdirSync(join(dirs.data, "applications"), { recursive: true });
  writeFileSync(join(dirs.data, "applications", "kvor-test-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${handler} %u\nNoDisplay=true\nMimeType=${schemes.join(";")};\n`);
  writeFileSync(join(dirs.config, "mimeapps.list"),
    `[Default Applications]\n${schemes.map((s) => `${s}=kvor-test-recorder.desktop`).join("\n")}\n`);

  const record = join(home, "bus.jsonl");
  const fakeBin = join(dirname(binary), "kvor-fake-session-bus");
  const fake = bus ? spawn(fakeBin, [record, String(IDLE_MS)], { stdio: ["ignore", "pipe", "inherit"] }) : null;
  if (fake) await new Promise((resolve, reject) => {
    fake.once("error", reject);
    fake.once("exit", (code) => reject(new Error(`fake session bus ended with ${code}`)));
    fake.stdout.on("data", (chunk) => String(chunk).includes("ready") && resolve());
  });

  const lines = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);
  return {
    home,
    dirs,
    env: {
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      TMPDIR: dirs.tmp,
    },
    busRecords: () => lines(record).map((line) => JSON.parse(line)),
    openedUrls: () => lines(opened),
    /** Polls `read` until `accept` holds for its value; fails after a generous bound. */
    async until(read, accept, what) {
      const deadline = Date.now() + 10_000;
      for (;;) {
        const value = read();
        if (accept(value)) return value;
        if (Date.now() > deadline) throw new Error(`never happened: ${what}; last: ${JSON.stringify(value)}`);
        await sleep(50);
      }
    },
    stop() {
      fake?.kill("SIGTERM");
      // The shell's web processes can still be writing their shader cache for a moment
      // after the window closes: retry, and leave a stray temporary folder rather than
      // fail a test over cleanup.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.warn(`could not remove ${home}: ${error.message}`);
      }
    },
  };
}
