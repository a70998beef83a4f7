// Measures the task content editor in headless Chromium on a task whose content holds 200
// blocks (headings, paragraphs with marks, lists): the time from a click on the board card to
// the editor painted with every block (the first open also loads the editor's chunk), and the
// page's scripting time per keystroke typed in the middle of the content, median and p95
// (ScriptDuration, with the main thread's CPU time beside it). Keystrokes come faster than the
// save delay, so a save's cost is not in them; one save is measured on its own after typing.
// A real kvor-server seeded with `--seed demo` serves the demo board. Prints figures; never
// fails the build.
import { rmSync } from "node:fs";
import { join } from "node:path";
import {
  buildClient,
  chromium,
  median,
  percentile,
  prepareBench,
  serverReady,
  signIn,
  spawnServer,
} from "./harness.mjs";

const OPENS = Number(process.env.KVOR_BENCH_RUNS ?? 5);
const KEYS = Number(process.env.KVOR_BENCH_KEYS ?? 120);
const BLOCKS = 200;
const PASSWORD = "bench-content-5c";
const BOARD = "5eed0000-0000-4000-8000-000000000001";
const TITLE = "Conteúdo longo (bench)";

const bench = await prepareBench("kvor-bench-content-");
const { work, origin } = bench;
const dist = join(work, "dist");
// a profiling run keeps names readable
const profiling = process.env.KVOR_BENCH_PROFILE === "1";
buildClient(bench, dist, profiling ? ["--minify", "false"] : []);
const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
  args: ["--seed", "demo"],
  env: { KVOR_DEMO_PASSWORD: PASSWORD },
});
await serverReady(bench);

/** 200 blocks of the kinds a long task description holds. */
function content() {
  const blocks = [];
  for (let i = 0; blocks.length < BLOCKS; i++) {
    if (i % 20 === 0)
      blocks.push({ type: "h2", children: [{ text: `Seção ${i / 20 + 1}` }] });
    else if (i % 10 === 5)
      blocks.push({
        type: "ul",
        children: [1, 2, 3].map((n) => ({
          type: "li",
          children: [{ text: `Item ${n} da lista ${i}` }],
        })),
      });
    else
      blocks.push({
        type: "p",
        children: [
          { text: `Parágrafo ${i}: ` },
          { text: "revisar os valores", bold: true },
          {
            text: " e o prazo antes de enviar ao cliente, com as notas da última reunião.",
          },
        ],
      });
  }
  return blocks;
}

async function api(token, method, path, body) {
  const response = await fetch(`${origin}/api${path}`, {
    method,
    headers: {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status}`);
  return response.json();
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const { token } = await (
    await fetch(`${origin}/api/auth`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        email: "owner@demo.kvor.local",
        password: PASSWORD,
      }),
    })
  ).json();
  const { environment } = await api(token, "GET", `/environment/${BOARD}/uuid`);
  const { pipelines } = await api(token, "GET", `/pipeline/${environment.id}`);
  const { card } = await api(token, "POST", "/card", {
    title: TITLE,
    environment_id: environment.id,
    pipeline_id: pipelines[0].id,
    top: true,
  });
  await api(token, "PUT", "/card/content", {
    card_id: card.id,
    content: content(),
  });

  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
  });
  const page = await context.newPage();
  const enterprise = await signIn(page, origin, PASSWORD);
  await page.goto(`${origin}/c/${enterprise}/e/${BOARD}/k`);
  const boardCard = page
    .getByTestId("board-card")
    .filter({ hasText: TITLE })
    .first();
  await boardCard.waitFor();

  // click on the card → editor painted with every block (measured in the page)
  const opens = [];
  for (let run = 0; run < OPENS; run++) {
    opens.push(
      await page.evaluate(
        ({ title, blocks }) =>
          new Promise((done) => {
            const card = [
              ...document.querySelectorAll('[data-testid="board-card"]'),
            ].find((node) => node.textContent.includes(title));
            const start = performance.now();
            let titleAt = null;
            card.click();
            const check = () => {
              if (
                titleAt === null &&
                document.querySelector('[data-testid="task-title"]')
              )
                titleAt = performance.now() - start;
              const drawn = document.querySelectorAll(
                '[data-testid="task-content-editor"] [data-slate-node="element"]',
              );
              if (drawn.length >= blocks)
                requestAnimationFrame(() =>
                  setTimeout(() => done([titleAt, performance.now() - start])),
                );
              else requestAnimationFrame(check);
            };
            check();
          }),
        { title: TITLE, blocks: BLOCKS },
      ),
    );
    if (run < OPENS - 1) {
      await page.getByTestId("task-close").click();
      await page.getByTestId("task-panel").waitFor({ state: "detached" });
    }
  }

  // type in the middle of the content, one key at a time
  const editor = page.locator(
    '[data-testid="task-content-editor"] [data-slate-editor]',
  );
  await editor
    .locator('[data-slate-node="element"]')
    .nth(BLOCKS / 2 + 1)
    .click();
  await page.keyboard.press("End");
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const value = (name) => metrics.find((m) => m.name === name).value * 1000;
    return { script: value("ScriptDuration"), cpu: value("ThreadTime") };
  };
  const settle = () =>
    page.evaluate(
      () =>
        new Promise((done) => requestAnimationFrame(() => setTimeout(done))),
    );
  const scripting = [];
  const cpu = [];
  if (profiling) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  let saved;
  for (let i = 0; i < KEYS; i++) {
    if (i === KEYS - 1)
      saved = page.waitForResponse(
        (response) =>
          response.url().endsWith("/api/card/content") &&
          response.request().method() === "PUT",
      );
    const before = await read();
    await page.keyboard.press(i % 12 === 11 ? "Space" : "KeyA");
    await settle();
    const after = await read();
    scripting.push(after.script - before.script);
    cpu.push(after.cpu - before.cpu);
  }
  if (profiling) {
    // JavaScript self time of the whole typing run, by function
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const { callFrame } = byId.get(id);
      const key = `${callFrame.functionName || "(anon)"} ${callFrame.url.split("/").pop()}:${callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
    });
    console.log(
      [...self]
        .filter(([key]) => !key.startsWith("("))
        .sort((a, b) => b[1] - a[1])
        .slice(0, 25)
        .map(([key, v]) => `${v.toFixed(1)}ms ${key}`)
        .join("\n"),
    );
  }
  // the save after the last keystroke: the debounce runs out, the list is sent and patched in
  const beforeSave = await read();
  await saved;
  await page.waitForTimeout(300);
  const afterSave = await read();

  const ms = (n) => n.toFixed(1);
  console.log(
    `task content (${BLOCKS} blocks): click on the card → editor painted, first open (loads the editor chunk) ${ms(opens[0][1])} ms, then median ${ms(median(opens.slice(1).map((o) => o[1])))} ms over ${opens.length - 1}; the panel's title was there after ${ms(opens[0][0])} ms, then ${ms(median(opens.slice(1).map((o) => o[0])))} ms`,
  );
  console.log(
    `typing in the middle (${KEYS} keys): scripting per keystroke median ${ms(median(scripting))} ms, p95 ${ms(percentile(scripting, 95))} ms (target p95 < 16 ms); main-thread CPU median ${ms(median(cpu))} ms, p95 ${ms(percentile(cpu, 95))} ms`,
  );
  console.log(
    `one save after typing: scripting ${ms(afterSave.script - beforeSave.script)} ms`,
  );
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
