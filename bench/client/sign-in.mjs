// Measures the sign-in route: bytes (gzipped) of the JavaScript and CSS it loads, and the
// time from navigation start to the first paint of the sign-in form, over several runs.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import {
  buildClient,
  chromium,
  prepareBench,
  serverReady,
  spawnServer,
} from "./harness.mjs";

const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 7);
const BUDGET_KB = 180;

const bench = await prepareBench("kvor-bench-");
const { work, origin } = bench;
const dist = join(work, "dist");
buildClient(bench, dist);

const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
});
try {
  await serverReady(bench);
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
  const sizes = [];
  for (const [path, body] of loaded) {
    const size = gzipSync(body, { level: 9 }).length;
    sizes.push([path.replace(/^.*\//, ""), size]);
    if (path.endsWith(".js")) js += size;
    else css += size;
  }
  paints.sort((a, b) => a - b);
  const median = paints[Math.floor(paints.length / 2)];
  const kb = (n) => (n / 1024).toFixed(1);
  console.log(
    `sign-in route: ${loaded.size} files, JS ${kb(js)} KB + CSS ${kb(css)} KB gzipped = ${kb(js + css)} KB (budget ${BUDGET_KB} KB of JS${js > BUDGET_KB * 1024 ? ", OVER" : ""})`,
  );
  // the largest files first, so a chunk that should not be on this route shows up
  sizes.sort((a, b) => b[1] - a[1]);
  console.log(
    `  ${sizes
      .slice(0, 6)
      .map(([name, size]) => `${name} ${kb(size)} KB`)
      .join(", ")}`,
  );
  console.log(
    `first paint of the sign-in form: median ${median.toFixed(0)} ms, min ${paints[0].toFixed(0)} ms, max ${paints[paints.length - 1].toFixed(0)} ms over ${RUNS} runs`,
  );
} finally {
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
