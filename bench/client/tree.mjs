// Measures the sidebar's environment tree in headless Chromium: a tree of 300 environments
// in 40 folders (every folder open, so every row is drawn), from navigation to the frame
// to the moment the last tree row is painted. The tree comes from a real kvor-server's
// GET /folder, replaced on the way to the page by the generated tree (the demo enterprise
// holds only a few environments). Two figures: with the saved query cache cleared (the
// tree fetched) and with it kept (the tree restored, then refreshed). Prints figures; never fails.
import { rmSync } from "node:fs";
import { join } from "node:path";
import {
  buildClient,
  chromium,
  median,
  prepareBench,
  serverReady,
  signIn,
  spawnServer,
} from "./harness.mjs";

const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 5);
const PASSWORD = "bench-tree-3d";
const FOLDERS = 40;
const ENVIRONMENTS = 300;

const bench = await prepareBench("kvor-bench-tree-");
const { work, origin } = bench;
const dist = join(work, "dist");
buildClient(bench, dist);

const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
  args: ["--seed", "demo"],
  env: { KVOR_DEMO_PASSWORD: PASSWORD },
});
await serverReady(bench);

const hex = (n, width) => n.toString(16).padStart(width, "0");
const palette = ["#ea580c", "#2563eb", "#16a34a", "#9333ea", "#db2777"];

/** 40 root folders (every fifth with two sub-folders) holding 280 environments, 20 more at the root. */
function generatedTree() {
  let next = 1;
  const environment = (folderId) => {
    const id = next++;
    return {
      id,
      uuid: `7ee00000-0000-4000-8000-${hex(id, 12)}`,
      name: `Ambiente ${id}`,
      color: id % 3 ? palette[id % palette.length] : null,
      photo: id % 3 ? null : "📁",
      folder_id: folderId,
      can_manage: true,
    };
  };
  const style = {};
  const folders = [];
  let folderId = 1;
  const inFolders = ENVIRONMENTS - 20;
  const perFolder = Math.floor(inFolders / FOLDERS);
  for (let f = 0; f < FOLDERS; f++) {
    const id = folderId++;
    const folder = {
      id,
      name: `Pasta ${id}`,
      emoji: id % 4 ? null : "🗂️",
      color: palette[id % palette.length],
      environments: [],
      children: [],
    };
    const count =
      f === FOLDERS - 1 ? inFolders - perFolder * (FOLDERS - 1) : perFolder;
    for (let e = 0; e < count; e++) folder.environments.push(environment(id));
    style[`folder_${id}`] = {
      position: FOLDERS - f,
      is_open: true,
      sort: Object.fromEntries(
        folder.environments.map((env, index) => [
          `ambiente_${env.id}`,
          count - index,
        ]),
      ),
    };
    folders.push(folder);
  }
  const environments = Array.from({ length: 20 }, () => environment(null));
  environments.forEach(
    (env, index) => (style[`ambiente_${env.id}`] = 20 - index),
  );
  return {
    folders: folders.map((folder) => ({ folder })),
    environments,
    favorite_environments: environments.slice(0, 5).map(({ id }) => ({ id })),
    sidebar_style: style,
  };
}
const TREE = generatedTree();
const ROWS = FOLDERS + ENVIRONMENTS;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  const page = await context.newPage();
  await page.route(/\/api\/folder(\?|$)/, (route) =>
    route.request().method() === "GET"
      ? route.fulfill({ json: TREE })
      : route.fallback(),
  );
  // the moment the last row is in the DOM, then the frame after it is painted
  await page.addInitScript((rows) => {
    const seen = () =>
      document.querySelectorAll(
        '[data-testid="sidebar-tree"] [role="treeitem"]',
      ).length >= rows;
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      requestAnimationFrame(() =>
        setTimeout(() => (window.__treePainted = performance.now()), 0),
      );
    });
    document.addEventListener("DOMContentLoaded", () =>
      observer.observe(document.body, { childList: true, subtree: true }),
    );
  }, ROWS);
  await signIn(page, origin, PASSWORD);
  const home = page.url();

  const measure = async (clearCache) => {
    const figures = [];
    for (let run = 0; run < RUNS; run++) {
      if (clearCache)
        await page.evaluate(
          () =>
            new Promise((done) => {
              const request = indexedDB.deleteDatabase("keyval-store");
              request.onsuccess =
                request.onerror =
                request.onblocked =
                  () => done();
            }),
        );
      await page.goto(home);
      await page.waitForFunction(
        () => typeof window.__treePainted === "number",
        null,
        {
          timeout: 30_000,
        },
      );
      figures.push(await page.evaluate(() => window.__treePainted));
    }
    return median(figures);
  };
  const cold = await measure(true);
  const warm = await measure(false);
  const drawn = await page
    .locator('[data-testid="sidebar-tree"] [role="treeitem"]')
    .count();
  console.log(
    `sidebar tree, ${ENVIRONMENTS} environments in ${FOLDERS} folders (${drawn} rows drawn), median of ${RUNS}:`,
  );
  console.log(
    `  first paint of the whole tree from navigation: ${cold.toFixed(0)} ms fetched, ${warm.toFixed(0)} ms from the saved cache`,
  );
  await context.close();
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
