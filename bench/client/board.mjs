// Measures the board in headless Chromium, the same board at 200 and at 2 000 cards (8
// columns) side by side: time from navigation to the first painted card, the card elements
// in the DOM after paging one column deep (virtualisation keeps it near what is visible), and
// the page's scripting time for one drag from pick-up to drop. A real kvor-server seeded with
// `--seed large` serves "Quadro Grande" (2 000 cards over 8 columns); the 200-card board is the
// same board with each column cut to its first 25 cards on the way to the page (totals, pages
// and lists). Prints figures; never fails.
import { rmSync, writeFileSync } from "node:fs";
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
const PASSWORD = "bench-board-7e";
const ENV = "5eed0000-0000-4000-8000-000000000004";
const PER_PAGE = 20;

const bench = await prepareBench("kvor-bench-board-");
const { work, origin } = bench;
const dist = join(work, "dist");
// a profiling run keeps names readable
buildClient(
  bench,
  dist,
  process.env.KVOR_BENCH_PROFILE === "1" ? ["--minify", "false"] : [],
);

const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
  args: ["--seed", "large"],
  env: { KVOR_DEMO_PASSWORD: PASSWORD },
});
await serverReady(bench);

/** Cuts every column of a board or column-page answer to its first `perColumn` cards. */
function cut(body, perColumn) {
  const trim = (envelope, page) => {
    const start = (page - 1) * PER_PAGE;
    const keep = Math.max(0, Math.min(envelope.data.length, perColumn - start));
    return {
      ...envelope,
      data: envelope.data.slice(0, keep),
      total: Math.min(envelope.total, perColumn),
      last_page: Math.ceil(perColumn / PER_PAGE),
    };
  };
  if (Array.isArray(body.pipelines))
    return {
      ...body,
      pipelines: body.pipelines.map((column) => ({
        ...column,
        cards: trim(column.cards, 1),
      })),
    };
  if (body.card_pivot)
    return {
      ...body,
      card_pivot: trim(
        body.card_pivot,
        Number(body.card_pivot.current_page ?? 1),
      ),
    };
  return body;
}

/** The 200-card board: the large board's answers cut to 25 cards a column. */
async function routeBoard(page, total) {
  if (total === 2000) return;
  await page.route(
    /\/api\/(environment\/\d+\/board|pipeline\/cards\/\d+)/,
    async (route) => {
      const response = await route.fetch();
      route.fulfill({ response, json: cut(await response.json(), total / 8) });
    },
  );
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
const results = {};
try {
  for (const total of [200, 2000]) {
    const context = await browser.newContext({
      viewport: { width: 1400, height: 900 },
    });
    const page = await context.newPage();
    await routeBoard(page, total);
    const enterprise = await signIn(page, origin, PASSWORD);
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
    const column = page.locator(
      '[data-testid="board-column"]:nth-child(1) [data-testid="column-scroll"]',
    );
    for (let i = 0; i < 12; i++) {
      await column.evaluate((node) =>
        node.scrollTo({ top: node.scrollHeight }),
      );
      await page.waitForTimeout(150);
    }
    const domCards = await page.getByTestId("board-card").count();
    const columnCards = await page
      .locator(
        '[data-testid="board-column"]:nth-child(1) [data-testid="board-card"]',
      )
      .count();

    // one drag from column 1 to column 2
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    // ScriptDuration is wall time spent in script; ThreadTime is the main thread's CPU time
    // (script, style and layout), which a busy machine inflates far less
    let cpuAtRead = 0;
    const script = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      cpuAtRead = metrics.find((m) => m.name === "ThreadTime").value * 1000;
      return metrics.find((m) => m.name === "ScriptDuration").value * 1000;
    };
    const cpu = [];
    const drags = [];
    const phases = [];
    for (let run = 0; run < RUNS; run++) {
      await column.evaluate((node) => node.scrollTo({ top: 0 }));
      await page.waitForTimeout(100);
      const from = await page
        .locator(
          '[data-testid="board-column"]:nth-child(1) [data-testid="board-card"]',
        )
        .first()
        .boundingBox();
      const to = await page
        .locator(
          '[data-testid="board-column"]:nth-child(2) [data-testid="board-card"]',
        )
        .nth(2)
        .boundingBox();
      const profiling =
        process.env.KVOR_BENCH_PROFILE === "1" &&
        run === RUNS - 1 &&
        total === 2000;
      if (profiling) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
        await cdp.send("Profiler.start");
      }
      const before = await script();
      const cpuBefore = cpuAtRead;
      await page.mouse.move(from.x + 30, from.y + 15);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y + 25, { steps: 3 });
      const picked = await script();
      await page.mouse.move(to.x + 30, to.y + 10, { steps: 10 });
      const carried = await script();
      await page.mouse.up();
      await page.waitForTimeout(300);
      const dropped = await script();
      drags.push(dropped - before);
      cpu.push(cpuAtRead - cpuBefore);
      phases.push([picked - before, carried - picked, dropped - carried]);
      if (profiling) {
        const { profile } = await cdp.send("Profiler.stop");
        if (process.env.KVOR_BENCH_PROFILE_OUT)
          writeFileSync(
            process.env.KVOR_BENCH_PROFILE_OUT,
            JSON.stringify(profile),
          );
        const self = new Map();
        const dt = profile.timeDeltas;
        const byId = new Map(profile.nodes.map((n) => [n.id, n]));
        profile.samples.forEach((id, i) => {
          const node = byId.get(id);
          const key = `${node.callFrame.functionName || "(anon)"} ${node.callFrame.url.split("/").pop()}:${node.callFrame.lineNumber}:${node.callFrame.columnNumber}`;
          self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
        });
        const js = [...self]
          .filter(([k]) => !k.startsWith("("))
          .reduce((sum, [, v]) => sum + v, 0);
        console.log(`profile: JavaScript self time ${js.toFixed(1)} ms`);
        console.log(
          [...self]
            .sort((a, b) => b[1] - a[1])
            .slice(0, 25)
            .map(([k, v]) => `${v.toFixed(1)}ms ${k}`)
            .join("\n"),
        );
      }
    }
    // the same pointer path without a drag: what the page spends anyway (timers, hover)
    const idle = [];
    for (let run = 0; run < RUNS; run++) {
      const from = await page
        .locator(
          '[data-testid="board-column"]:nth-child(1) [data-testid="board-card"]',
        )
        .first()
        .boundingBox();
      const to = await page
        .locator(
          '[data-testid="board-column"]:nth-child(2) [data-testid="board-card"]',
        )
        .nth(2)
        .boundingBox();
      const before = await script();
      await page.mouse.move(from.x + 30, from.y + 15);
      await page.mouse.move(from.x + 40, from.y + 25, { steps: 3 });
      await page.mouse.move(to.x + 30, to.y + 10, { steps: 10 });
      await page.waitForTimeout(300);
      idle.push((await script()) - before);
    }
    results[total] = {
      paint: median(paints),
      domCards,
      columnCards,
      drag: median(drags),
      cpu: median(cpu),
      phases: [0, 1, 2].map((i) => median(phases.map((phase) => phase[i]))),
      idle: median(idle),
    };
    await context.close();
  }
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
const [small, large] = [results[200], results[2000]];
console.log(`board, 8 columns (median of ${RUNS}): 200 cards | 2 000 cards`);
console.log(
  `  navigation to first painted card:  ${small.paint} ms | ${large.paint} ms  (${(large.paint / small.paint).toFixed(2)}×, target ≤ 1.5×)`,
);
console.log(
  `  card elements in the DOM after paging column 1 down: ${small.domCards} (column 1: ${small.columnCards}) | ${large.domCards} (column 1: ${large.columnCards})`,
);
console.log(
  `  scripting time of one drag, pick-up to drop: ${small.drag.toFixed(1)} ms | ${large.drag.toFixed(1)} ms  (target < 100 ms)`,
);
console.log(
  `    main-thread CPU time of the same drag (script, style, layout): ${small.cpu.toFixed(1)} ms | ${large.cpu.toFixed(1)} ms`,
);
console.log(
  `    of which pick-up, carrying over 10 pointer moves, drop: ${small.phases.map((v) => v.toFixed(1)).join(" / ")} ms | ${large.phases.map((v) => v.toFixed(1)).join(" / ")} ms`,
);
console.log(
  `  the same pointer path without a drag:        ${small.idle.toFixed(1)} ms | ${large.idle.toFixed(1)} ms  (the drag's own share is the difference)`,
);
