// Measures the chat timeline in headless Chromium, a 200-message and a 20 000-message channel
// side by side (both from `--seed large`: "historico-curto" and "historico-grande"): time from
// navigation to the first painted message, the message elements in the DOM after scrolling back
// (virtualisation keeps it near what is visible), the page's scripting time per scroll step while
// scrolling back through 2 000 messages (paging included), the scripting time of a message
// received while the chat is open until it is painted, and the gzipped JS the chat route loads
// on first use beside the board's. Prints figures; never fails.
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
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

const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 5);
const BACK = Number(process.env.KVOR_BENCH_CHAT_BACK ?? 2000);
const PASSWORD = "bench-chat-7e";
const ENV = "5eed0000-0000-4000-8000-000000000004";

const bench = await prepareBench("kvor-bench-chat-");
const { work, origin } = bench;
const dist = join(work, "dist");
buildClient(bench, dist);

const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
  args: ["--seed", "large"],
  env: { KVOR_DEMO_PASSWORD: PASSWORD },
});
await serverReady(bench);

/** The gzipped size of the built files an in-app navigation loads. */
async function routeJs(page, url, ready) {
  const files = new Set();
  const seen = (response) => {
    const path = new URL(response.url()).pathname;
    if (path.endsWith(".js")) files.add(path);
  };
  page.on("response", seen);
  await page.evaluate((target) => {
    history.pushState({}, "", target);
    dispatchEvent(new PopStateEvent("popstate"));
  }, url);
  await ready();
  await page.waitForTimeout(500);
  page.off("response", seen);
  let bytes = 0;
  for (const file of files)
    bytes += gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
  return { kb: bytes / 1024, files: files.size };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
const results = {};
let js = null;
try {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  const page = await context.newPage();
  const enterprise = await signIn(page, origin, PASSWORD);
  await page.getByRole("heading", { level: 1 }).first().waitFor();
  const token = await page.evaluate(() => localStorage.getItem("token"));
  const headers = {
    Authorization: `Bearer ${token}`,
    "X-Enterprise-Id": enterprise,
    Accept: "application/json",
  };
  const list = await (await fetch(`${origin}/api/chats`, { headers })).json();
  const chats = Object.values(list.data)
    .flatMap((value) => (Array.isArray(value) ? value : []))
    .concat(
      Object.values(list.data.favorites ?? {}).flatMap((v) =>
        Array.isArray(v) ? v : [],
      ),
    );
  // A server seeded before the 200-message channel existed: the demo's "marketing" channel is
  // filled up to 200 messages and stands in for it.
  if (!chats.some((chat) => chat.name === "historico-curto")) {
    const stand = chats.find((chat) => chat.name === "marketing");
    for (let i = 3; i < 200; i++) {
      const message = new FormData();
      message.append("content[text]", `Mensagem de histórico número ${i + 1}`);
      await fetch(`${origin}/api/chats/${stand.id}/messages`, {
        method: "POST",
        headers,
        body: message,
      });
    }
    chats.push({ ...stand, name: "historico-curto" });
  }
  const idOf = (name) => chats.find((chat) => chat.name === name)?.id;
  const chatUrl = (name) =>
    `${origin}/c/${enterprise}/chat/${idOf(name)}/messages`;

  // The route's own JS, on first use, beside the board's (each in a fresh page of this context).
  const chatJs = await routeJs(
    page,
    `/c/${enterprise}/chat/${idOf("historico-curto")}/messages`,
    () => page.locator("[data-message-id]").first().waitFor(),
  );
  const boardPage = await context.newPage();
  await boardPage.goto(`${origin}/c/${enterprise}`);
  await boardPage.getByRole("heading", { level: 1 }).first().waitFor();
  const boardJs = await routeJs(boardPage, `/c/${enterprise}/e/${ENV}/k`, () =>
    boardPage.getByTestId("board-card").first().waitFor(),
  );
  await boardPage.close();
  js = { chat: chatJs, board: boardJs };

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const script = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "ScriptDuration").value * 1000;
  };
  const frames = () =>
    page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() => requestAnimationFrame(done)),
        ),
    );

  for (const name of ["historico-curto", "historico-grande"]) {
    const paints = [];
    for (let run = 0; run < RUNS; run++) {
      await page.goto(`${origin}/c/${enterprise}`);
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      const start = Date.now();
      await page.goto(chatUrl(name));
      await page.locator("[data-message-id]").first().waitFor();
      paints.push(Date.now() - start);
    }
    const timeline = page.getByTestId("chat-timeline");
    await page.waitForTimeout(1000);
    const box = await timeline.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const ids = () =>
      page.evaluate(() =>
        [...document.querySelectorAll("[data-message-id]")].map((node) =>
          Number(node.getAttribute("data-message-id")),
        ),
      );
    const newestId = Math.max(...(await ids()));
    // Back through BACK messages (or the whole chat): scripting per wheel step, each step
    // one scroll and the frames it takes to settle.
    const steps = [];
    const dom = [];
    for (let step = 0; step < 2000; step++) {
      const before = await script();
      await page.mouse.wheel(0, -500);
      await frames();
      steps.push((await script()) - before);
      const seen = await ids();
      dom.push(seen.length);
      const atTop = await timeline.evaluate((node) => node.scrollTop <= 0);
      if (newestId - Math.min(...seen) >= BACK) break;
      if (atTop && step > 20) {
        await page.waitForTimeout(300);
        if (await timeline.evaluate((node) => node.scrollTop <= 0)) break;
      }
    }
    const reached = newestId - Math.min(...(await ids()));

    // A message received while the chat is open at its newest message: scripting from the
    // post until it is painted.
    const received = [];
    for (let run = 0; run < RUNS; run++) {
      await page.goto(chatUrl(name));
      await page.locator("[data-message-id]").first().waitFor();
      await page.waitForTimeout(1500);
      const text = `Chegou agora ${run} ${Date.now()}`;
      const arrived = page.evaluate(
        (wanted) =>
          new Promise((done) => {
            const observer = new MutationObserver(() => {
              if (document.body.textContent?.includes(wanted)) {
                observer.disconnect();
                requestAnimationFrame(() => requestAnimationFrame(done));
              }
            });
            observer.observe(document.body, {
              childList: true,
              subtree: true,
              characterData: true,
            });
          }),
        text,
      );
      const before = await script();
      const form = new FormData();
      form.append("content[text]", text);
      await fetch(`${origin}/api/chats/${idOf(name)}/messages`, {
        method: "POST",
        headers,
        body: form,
      });
      await arrived;
      received.push((await script()) - before);
    }
    results[name] = {
      paint: median(paints),
      domMax: Math.max(...dom),
      domMedian: median(dom),
      reached,
      steps: steps.length,
      stepMedian: median(steps),
      stepP95: percentile(steps, 95),
      received: median(received),
    };
  }
  await context.close();
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
const [small, large] = [
  results["historico-curto"],
  results["historico-grande"],
];
const f = (v) => v.toFixed(1);
console.log(
  `chat timeline (median of ${RUNS}): 200 messages | 20 000 messages`,
);
console.log(
  `  navigation to first painted message: ${small.paint} ms | ${large.paint} ms  (${(large.paint / small.paint).toFixed(2)}×, target ≤ 1.5×)`,
);
console.log(
  `  message elements in the DOM while scrolling back (median / most): ${small.domMedian} / ${small.domMax} | ${large.domMedian} / ${large.domMax}`,
);
console.log(
  `  scripting per scroll step back through ${small.reached} | ${large.reached} messages (${small.steps} | ${large.steps} steps, paging included): median ${f(small.stepMedian)} / p95 ${f(small.stepP95)} ms | median ${f(large.stepMedian)} / p95 ${f(large.stepP95)} ms  (target p95 < 16 ms)`,
);
console.log(
  `  a message received while open, scripting until painted: ${f(small.received)} ms | ${f(large.received)} ms  (target < 16 ms)`,
);
if (js)
  console.log(
    `  JS loaded on first use, gzipped: chat route ${f(js.chat.kb)} KB (${js.chat.files} files) | board route ${f(js.board.kb)} KB (${js.board.files} files)`,
  );
