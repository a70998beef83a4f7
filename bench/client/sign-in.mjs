// Measures the sign-in route: bytes (gzipped) of the JavaScript and CSS it loads, and the
// time from navigation start to the first paint of the sign-in form, over several runs.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const repo = resolve(import.meta.dirname, "../..");
const client = join(repo, "client");
const { chromium } = createRequire(join(client, "package.json"))(
  "@playwright/test",
);
const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 7);
const BUDGET_KB = 200;

const free = (port) =>
  new Promise((done) => {
    const probe = createServer();
    probe.once("error", () => done(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
  });
async function portPair() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    if ((await free(port)) && (await free(port + 1))) return port;
  }
}

const work = mkdtempSync(join(tmpdir(), "kvor-bench-"));
const port = await portPair();
const origin = `http://127.0.0.1:${port}`;
const config = JSON.parse(
  readFileSync(join(repo, "config/local.json"), "utf8"),
);
config.client = {
  ...config.client,
  api_url: `${origin}/api`,
  payments_api_url: `http://127.0.0.1:${port + 1}/api`,
  push_port: port,
  web_app_origin: origin,
};
writeFileSync(join(work, "config.json"), JSON.stringify(config));
const dist = join(work, "dist");
const build = spawnSync(
  "npx",
  ["vite", "build", "--logLevel", "error", "--outDir", dist],
  {
    cwd: client,
    env: { ...process.env, KVOR_CONFIG: join(work, "config.json") },
    stdio: "inherit",
  },
);
if (build.status !== 0) throw new Error("client build failed");

const server = spawn(
  process.env.KVOR_SERVER_BIN ?? join(repo, "build/bin/kvor-server"),
  [
    "--port",
    String(port),
    "--data-dir",
    join(work, "data"),
    "--web-root",
    dist,
  ],
  {
    stdio: "ignore",
  },
);
try {
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${origin}/api/health`)).ok) break;
    } catch {
      if (i > 150) throw new Error("kvor-server did not start");
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
  const paints = [];
  let loaded = new Map();
  for (let run = 0; run < RUNS; run++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const files = new Map();
    page.on("response", async (response) => {
      const url = new URL(response.url());
      if (url.origin === origin && /\.(js|css)$/.test(url.pathname))
        files.set(url.pathname, await response.body());
    });
    // records when the form's heading is first rendered, then waits one frame for its paint
    await page.addInitScript(() => {
      const seen = () => {
        if (
          document.querySelector("main h1") &&
          document.querySelector("form")
        ) {
          requestAnimationFrame(() => (window.__formPaint = performance.now()));
          return true;
        }
        return false;
      };
      new MutationObserver(
        (_, observer) => seen() && observer.disconnect(),
      ).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${origin}/login`);
    await page.waitForFunction(() => typeof window.__formPaint === "number");
    await page.waitForLoadState("networkidle");
    paints.push(await page.evaluate(() => window.__formPaint));
    loaded = files;
    await context.close();
  }
  await browser.close();
  let js = 0;
  let css = 0;
  for (const [path, body] of loaded) {
    const size = gzipSync(body, { level: 9 }).length;
    if (path.endsWith(".js")) js += size;
    else css += size;
  }
  paints.sort((a, b) => a - b);
  const median = paints[Math.floor(paints.length / 2)];
  const kb = (n) => (n / 1024).toFixed(1);
  console.log(
    `sign-in route: ${loaded.size} files, JS ${kb(js)} KB + CSS ${kb(css)} KB gzipped = ${kb(js + css)} KB (budget ${BUDGET_KB} KB${js + css > BUDGET_KB * 1024 ? ", OVER" : ""})`,
  );
  console.log(
    `first paint of the sign-in form: median ${median.toFixed(0)} ms, min ${paints[0].toFixed(0)} ms, max ${paints[paints.length - 1].toFixed(0)} ms over ${RUNS} runs`,
  );
} finally {
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
