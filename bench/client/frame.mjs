// Measures the signed-in frame: the JavaScript the first signed-in screen loads (the
// enterprise's home and a board opened directly), the
// extra chunk each route loads, and a route change between two loaded screens (renders
// of the top bar and the sidebar counted with React's Profiler, and the page's scripting
// time from Chromium's performance metrics). A second build with the profiling renderer
// is used for the render counts only.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import {
  buildClient,
  chromium,
  median,
  prepareBench,
  serverReady,
  signIn,
  spawnServer,
} from "./harness.mjs";

const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 20);
const BUDGET_KB = 300;
const BOARD = "5eed0000-0000-4000-8000-000000000001";
const PASSWORD = "bench-frame-5d";

const bench = await prepareBench("kvor-bench-frame-");
const { work, origin } = bench;

const dist = join(work, "dist");
const profilingDist = join(work, "dist-profiling");
buildClient(bench, dist);
buildClient(bench, profilingDist, [
  "--config",
  join(import.meta.dirname, "vite.profiling.mjs"),
]);

const startServer = (webRoot, dataDir, seed) =>
  spawnServer(bench, {
    webRoot,
    dataDir,
    args: seed ? ["--seed", "demo"] : [],
    env: { KVOR_DEMO_PASSWORD: PASSWORD },
  });
async function stop(server) {
  const exited = new Promise((done) => server.once("exit", done));
  server.kill("SIGTERM");
  await exited;
}

const kb = (n) => (n / 1024).toFixed(1);

/** Signs in and waits for the frame's sidebar; answers the enterprise's uuid. */
async function signInToFrame(page) {
  const enterprise = await signIn(page, origin, PASSWORD);
  await page.locator("#app-sidebar").waitFor();
  return enterprise;
}

function watchScripts(page) {
  const files = new Map();
  page.on("response", async (response) => {
    const url = new URL(response.url());
    if (url.origin !== origin || !url.pathname.endsWith(".js")) return;
    try {
      files.set(
        url.pathname,
        gzipSync(await response.body(), { level: 9 }).length,
      );
    } catch {
      // the page navigated away before the body was read (a redirect); it loads again later
    }
  });
  return files;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
const dataDir = join(work, "data");
let server = startServer(dist, dataDir, true);
try {
  await serverReady(bench);

  // sizes: the first signed-in screen from a fresh load, then each route's own chunks
  const context = await browser.newContext();
  const page = await context.newPage();
  const uuid = await signInToFrame(page);
  await page.waitForLoadState("networkidle");
  const files = watchScripts(page);
  await page.goto(`${origin}/c/${uuid}`);
  await page.getByRole("heading", { level: 1 }).waitFor();
  await page.waitForLoadState("networkidle");
  const initial = new Map(files);
  const initialGz = [...initial.values()].reduce((a, b) => a + b, 0);
  console.log(
    `first signed-in screen (/c/<uuid>): ${initial.size} JS files, ${kb(initialGz)} KB gzipped (budget ${BUDGET_KB} KB${initialGz > BUDGET_KB * 1024 ? ", OVER" : ""})`,
  );
  // the board as the first screen of a page load: what a link to a board costs
  files.clear();
  await page.goto(`${origin}/c/${uuid}/e/${BOARD}/k`);
  await page.locator("[data-testid=board-column]").first().waitFor();
  await page.waitForLoadState("networkidle");
  const boardGz = [...files.values()].reduce((a, b) => a + b, 0);
  console.log(
    `board as first screen (/c/<uuid>/e/<board>/k): ${files.size} JS files, ${kb(boardGz)} KB gzipped (budget ${BUDGET_KB} KB${boardGz > BUDGET_KB * 1024 ? ", OVER" : ""})`,
  );
  console.log(
    `  largest: ${[...files]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8)
      .map(([f, n]) => `${f.replace("/assets/", "")} ${kb(n)}`)
      .join(", ")}`,
  );
  await page.goto(`${origin}/c/${uuid}`);
  await page.getByRole("heading", { level: 1 }).waitFor();
  await page.waitForLoadState("networkidle");
  const routes = [
    ["board", `/c/${uuid}/e/${BOARD}/k`],
    ["placeholder screen (notes)", `/c/${uuid}/notes`],
    ["staff page (settings/members)", `/c/${uuid}/settings/members`],
    ["workspace management", `/manage-enterprises`],
    ["header layout (/success)", `/success`],
    ["sign-up", `/sign-up`],
  ];
  for (const [name, path] of routes) {
    files.clear();
    await page.goto(`${origin}${path}`);
    await page.waitForLoadState("networkidle");
    const extra = [...files].filter(([file]) => !initial.has(file));
    const size = extra.reduce((a, [, n]) => a + n, 0);
    console.log(
      `  route ${name}: +${extra.length} chunks, ${kb(size)} KB gzipped (${extra.map(([f, n]) => `${f.replace("/assets/", "")} ${kb(n)}`).join(", ") || "none"})`,
    );
  }
  await context.close();

  // route change: scripting time on the production build
  const measure = async (withRenders) => {
    const ctx = await browser.newContext();
    const p = await ctx.newPage();
    const id = await signInToFrame(p);
    await p.goto(`${origin}/c/${id}/models`);
    await p.locator('[data-placeholder-screen="models"]').waitFor();
    await p.evaluate(() => (window.__kvorFrameRenders = []));
    const cdp = await ctx.newCDPSession(p);
    await cdp.send("Performance.enable");
    const script = async () =>
      (await cdp.send("Performance.getMetrics")).metrics.find(
        (m) => m.name === "ScriptDuration",
      ).value;
    const times = [];
    const walls = [];
    let renders = 0;
    for (let run = 0; run < RUNS; run++) {
      for (const [label, screen] of [
        ["Ajuda", "help"],
        ["Modelos", "models"],
      ]) {
        await p.evaluate(
          () =>
            new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))),
        );
        await p.evaluate(() => (window.__kvorFrameRenders.length = 0));
        const before = await script();
        // one call into the page: click the sidebar link, wait for the new screen's node
        const wall = await p.evaluate(
          ([name, target]) =>
            new Promise((done) => {
              const link = [
                ...document.querySelectorAll("#app-sidebar a"),
              ].find((a) => a.textContent === name);
              if (!link)
                throw new Error(
                  `no sidebar link ${name}: ${document.querySelector("#app-sidebar")?.textContent}`,
                );
              setTimeout(
                () =>
                  done(
                    `timeout; screen ${document.querySelector("[data-placeholder-screen]")?.getAttribute("data-placeholder-screen")} at ${location.pathname}`,
                  ),
                5000,
              );
              const start = performance.now();
              const seen = () =>
                document.querySelector(`[data-placeholder-screen="${target}"]`);
              const observer = new MutationObserver(() => {
                if (!seen()) return;
                observer.disconnect();
                done(performance.now() - start);
              });
              observer.observe(document.body, {
                childList: true,
                subtree: true,
                attributes: true,
              });
              link.click();
            }),
          [label, screen],
        );
        if (typeof wall !== "number") throw new Error(String(wall));
        times.push((await script()) - before);
        walls.push(wall);
        if (withRenders)
          renders += await p.evaluate(() => window.__kvorFrameRenders.length);
      }
    }
    let sanity = 0;
    if (withRenders) {
      await p.evaluate(() => (window.__kvorFrameRenders.length = 0));
      await p.getByRole("button", { name: "Recolher barra lateral" }).click();
      await p.locator('#app-sidebar[data-collapsed="true"]').waitFor();
      sanity = await p.evaluate(() => window.__kvorFrameRenders.length);
    }
    await ctx.close();
    return { times, walls, renders, sanity };
  };
  const { times, walls } = await measure(false);
  const ms = (list, scale = 1) =>
    `median ${(median(list) * scale).toFixed(2)} ms, max ${(Math.max(...list) * scale).toFixed(2)} ms`;
  console.log(
    `route change between two loaded screens (help <-> models), ${times.length} changes: scripting ${ms(times, 1000)}; click to new screen in the DOM ${ms(walls)}`,
  );

  await stop(server);
  server = startServer(profilingDist, dataDir, false);
  await serverReady(bench);
  const { renders, times: profTimes, sanity } = await measure(true);
  console.log(
    `renders of the top bar and the sidebar during ${profTimes.length} route changes (React Profiler, profiling build): ${renders} (check: collapsing the sidebar records ${sanity})`,
  );
} finally {
  await browser.close();
  await stop(server).catch(() => undefined);
  rmSync(work, { recursive: true, force: true });
}
