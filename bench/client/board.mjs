// Measures the board in headless Chromium, the same board at 200 and at 2 000 cards (8
// columns) side by side: time from navigation to the first painted card, the card elements
// in the DOM after paging one column deep (virtualisation keeps it near what is visible), and
// the page's scripting time for one drag from pick-up to drop. Sign-in goes through a real
// kvor-server; the environment's board and column pages are answered by the page's request
// router with generated cards, in the shapes the board reads. Prints figures; never fails.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "../..");
const client = join(repo, "client");
const { chromium } = createRequire(join(client, "package.json"))("@playwright/test");
const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 5);
const PASSWORD = "bench-board-7e";
const ENV = "7d1c2a9e-4b1f-4c3a-9e2d-0a1b2c3d4e5f";
const PER_PAGE = 20;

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

const work = mkdtempSync(join(tmpdir(), "kvor-bench-board-"));
const port = await portPair();
const origin = `http://127.0.0.1:${port}`;
const config = JSON.parse(readFileSync(join(repo, "config/local.json"), "utf8"));
config.client = { ...config.client, api_url: `${origin}/api`, payments_api_url: `http://127.0.0.1:${port + 1}/api`, push_port: port, web_app_origin: origin };
writeFileSync(join(work, "config.json"), JSON.stringify(config));
const dist = join(work, "dist");
const built = spawnSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", dist], {
  cwd: client,
  env: { ...process.env, KVOR_CONFIG: join(work, "config.json") },
  stdio: "inherit",
});
if (built.status !== 0) throw new Error("client build failed");

const server = spawn(
  process.env.KVOR_SERVER_BIN ?? join(repo, "build/bin/kvor-server"),
  ["--port", String(port), "--data-dir", join(work, "data"), "--web-root", dist, "--seed", "demo"],
  { stdio: "ignore", env: { ...process.env, KVOR_DEMO_PASSWORD: PASSWORD } },
);
for (let i = 0; ; i++) {
  try {
    if ((await fetch(`${origin}/api/health`)).ok) break;
  } catch {
    if (i > 150) throw new Error("kvor-server did not start");
  }
  await new Promise((r) => setTimeout(r, 100));
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** A board of 8 columns sharing `total` cards; each column's cards in pages of 20. */
function boardData(total) {
  const perColumn = total / 8;
  const cardsOf = (column, page) =>
    Array.from({ length: Math.max(0, Math.min(PER_PAGE, perColumn - (page - 1) * PER_PAGE)) }, (_, i) => {
      const id = column * 100000 + (page - 1) * PER_PAGE + i + 1;
      return {
        card_id: id,
        card_pivot_id: id,
        pipeline_id: column,
        card: {
          id,
          uuid: `3f2b8c1e-9a4d-4c2e-8b1a-${String(id).padStart(12, "0")}`,
          title: `Tarefa ${id}`,
          description: i % 2 ? "Descrição curta da tarefa." : "",
          priority: ["Alta", "Média", "Baixa", null][i % 4],
          created_at: "2026-12-01 09:30:00",
          comments_count: i % 3,
          responsable: [{ user_id: 1, user: { id: 1, name: "Olivia" } }],
          label_cards_active: [{ id: 1, label_card_id: 1, label_card: { id: 1, name: "Cliente", color: "#6366f1" } }],
          inputs: [],
        },
      };
    });
  const lastPage = Math.ceil(perColumn / PER_PAGE);
  return {
    board: {
      pipelines: Array.from({ length: 8 }, (_, c) => ({
        id: c + 1,
        name: `Coluna ${c + 1}`,
        sort: c,
        color: "#3B82F6",
        hide: 0,
        cards: { data: cardsOf(c + 1, 1), total: perColumn, current_page: 1, last_page: lastPage },
      })),
    },
    page: (column, page) => ({ card_pivot: { data: cardsOf(column, page), total: perColumn, current_page: page, last_page: lastPage } }),
  };
}

async function routeBoard(page, total) {
  const data = boardData(total);
  await page.route(`**/api/environment/${ENV}/uuid*`, (route) =>
    route.fulfill({ json: { id: 9001, uuid: ENV, name: "Bench", user_permission: { role_environment: "owner" } } }),
  );
  await page.route("**/api/environment/9001/board*", (route) => route.fulfill({ json: data.board }));
  await page.route("**/api/pipeline/cards/*", (route) => {
    const url = new URL(route.request().url());
    const column = Number(url.pathname.split("/").pop());
    route.fulfill({ json: data.page(column, Number(url.searchParams.get("nextPage") ?? 1)) });
  });
  await page.route("**/api/card/order", (route) => route.fulfill({ json: { card: {} } }));
  await page.route("**/api/inputs/9001*", (route) => route.fulfill({ json: { inputs: [] } }));
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
const results = {};
try {
  for (const total of [200, 2000]) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await routeBoard(page, total);
    await page.goto(`${origin}/login`);
    await page.getByLabel("E-mail").fill("owner@demo.kvor.local");
    await page.getByLabel("Senha").fill(PASSWORD);
    await page.getByRole("button", { name: "Entrar", exact: true }).click();
    await page.waitForURL(/\/c\/[0-9a-f-]{36}$/);
    const enterprise = /\/c\/([0-9a-f-]{36})/.exec(page.url())[1];
    const boardUrl = `${origin}/c/${enterprise}/e/${ENV}/k`;
    const paints = [];
    for (let run = 0; run < RUNS; run++) {
      await page.goto(`${origin}/c/${enterprise}`);
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      const start = Date.now();
      await page.goto(boardUrl);
      await page.getByTestId("board-card").first().waitFor();
      paints.push(Date.now() - start);
    }
    // page the first column deep, then count what the DOM holds
    const column = page.locator('[data-column-key="col-1"] [data-testid="column-scroll"]');
    for (let i = 0; i < 12; i++) {
      await column.evaluate((node) => node.scrollTo({ top: node.scrollHeight }));
      await page.waitForTimeout(150);
    }
    const domCards = await page.getByTestId("board-card").count();
    const columnCards = await page.locator('[data-column-key="col-1"] [data-testid="board-card"]').count();

    // one drag from column 1 to column 2
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const script = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ScriptDuration").value * 1000;
    const drags = [];
    for (let run = 0; run < RUNS; run++) {
      await column.evaluate((node) => node.scrollTo({ top: 0 }));
      await page.waitForTimeout(100);
      const from = await page.locator('[data-column-key="col-1"] [data-testid="board-card"]').first().boundingBox();
      const to = await page.locator('[data-column-key="col-2"] [data-testid="board-card"]').nth(2).boundingBox();
      const profiling = process.env.KVOR_BENCH_PROFILE === "1" && run === RUNS - 1 && total === 2000;
      if (profiling) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
        await cdp.send("Profiler.start");
      }
      const before = await script();
      await page.mouse.move(from.x + 30, from.y + 15);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y + 25, { steps: 3 });
      await page.mouse.move(to.x + 30, to.y + 10, { steps: 10 });
      await page.mouse.up();
      await page.waitForTimeout(300);
      drags.push((await script()) - before);
      if (profiling) {
        const { profile } = await cdp.send("Profiler.stop");
        const self = new Map();
        const dt = profile.timeDeltas;
        const byId = new Map(profile.nodes.map((n) => [n.id, n]));
        profile.samples.forEach((id, i) => {
          const node = byId.get(id);
          const key = `${node.callFrame.functionName || "(anon)"} ${node.callFrame.url.split("/").pop()}:${node.callFrame.lineNumber}:${node.callFrame.columnNumber}`;
          self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
        });
        console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(1)}ms ${k}`).join("\n"));
      }
    }
    // the same pointer path without a drag: what the page spends anyway (timers, hover)
    const idle = [];
    for (let run = 0; run < RUNS; run++) {
      const from = await page.locator('[data-column-key="col-1"] [data-testid="board-card"]').first().boundingBox();
      const to = await page.locator('[data-column-key="col-2"] [data-testid="board-card"]').nth(2).boundingBox();
      const before = await script();
      await page.mouse.move(from.x + 30, from.y + 15);
      await page.mouse.move(from.x + 40, from.y + 25, { steps: 3 });
      await page.mouse.move(to.x + 30, to.y + 10, { steps: 10 });
      await page.waitForTimeout(300);
      idle.push((await script()) - before);
    }
    results[total] = { paint: median(paints), domCards, columnCards, drag: median(drags), idle: median(idle) };
    await context.close();
  }
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
const [small, large] = [results[200], results[2000]];
console.log(`board, 8 columns (median of ${RUNS}): 200 cards | 2 000 cards`);
console.log(`  navigation to first painted card:  ${small.paint} ms | ${large.paint} ms  (${(large.paint / small.paint).toFixed(2)}×, target ≤ 1.5×)`);
console.log(`  card elements in the DOM after paging column 1 down: ${small.domCards} (column 1: ${small.columnCards}) | ${large.domCards} (column 1: ${large.columnCards})`);
console.log(`  scripting time of one drag, pick-up to drop: ${small.drag.toFixed(1)} ms | ${large.drag.toFixed(1)} ms  (target < 100 ms)`);
console.log(`  the same pointer path without a drag:        ${small.idle.toFixed(1)} ms | ${large.idle.toFixed(1)} ms  (the drag's own share is the difference)`);
