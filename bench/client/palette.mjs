// Measures the ⌘K palette in headless Chromium over 300 environments in 40 folders (some
// nested) and 500 tasks: for each keystroke of a multi-word search, the page's scripting
// time (Chrome's ScriptDuration) and the time from the end of the 400 ms debounce to the
// last change of the result list. kvor-server (`--seed demo`) serves the client and the
// session; the tree, the environment list and search and the task search are fed to the
// page, since the demo data holds only a few environments. Prints figures; never fails.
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

const RUNS = Number(process.env.KVOR_BENCH_RUNS ?? 3);
const PASSWORD = "bench-palette-5d";
const DEBOUNCE_MS = 400;
const TYPED = "projeto agil 12";

const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const WORDS = [
  "Projeto",
  "Ágil",
  "Vendas",
  "Operação",
  "Marketing",
  "Suporte",
  "Finanças",
  "Pesquisa",
];

// 300 environments spread over 40 folders: 30 root folders, 10 sub-folders, 10 root environments
const environments = Array.from({ length: 300 }, (_, i) => ({
  id: i + 1,
  uuid: uuid(i + 1),
  name: `${WORDS[i % WORDS.length]} ${WORDS[(i * 3 + 1) % WORDS.length]} ${i + 1}`,
  color: "#6366f1",
  photo: i % 5 === 0 ? "🚀" : null,
  folder_id: i < 290 ? (i % 40) + 1 : null,
  created_at: `2026-01-01 00:00:${String(i % 60).padStart(2, "0")}`,
}));
const folderOf = (id) => ({
  id,
  name: `Pasta ${id}`,
  emoji: null,
  color: null,
  environments: environments.filter(
    (environment) => environment.folder_id === id,
  ),
  children: [],
});
const folders = Array.from({ length: 30 }, (_, i) => folderOf(i + 1));
for (let i = 0; i < 10; i++) folders[i].children.push(folderOf(31 + i));
const tree = {
  folders,
  environments: environments.filter(
    (environment) => environment.folder_id === null,
  ),
  favorite_environments: [],
  sidebar_style: {},
};
const tasks = Array.from({ length: 500 }, (_, i) => ({
  id: 10_000 + i,
  uuid: uuid(10_000 + i),
  title: `${WORDS[(i * 7) % WORDS.length]} tarefa ${i} ${WORDS[(i * 5 + 2) % WORDS.length]}`,
  private: false,
  card_pivots: [
    {
      environment_id: (i % 300) + 1,
      pipeline_id: 1,
      column: { id: 1, name: "A fazer" },
    },
  ],
}));
const fold = (text) =>
  text
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();

async function feed(page) {
  await page.route("**/api/folder?**", (route) =>
    route.fulfill({ json: tree }),
  );
  await page.route("**/api/environment/user?**", (route) => {
    const search = new URL(route.request().url()).searchParams.get("search");
    const list = search
      ? environments
          .filter((e) => fold(e.name).includes(fold(search)))
          .slice(0, 50)
      : environments;
    return route.fulfill({ json: { environments: list } });
  });
  await page.route("**/api/card/all-card/**", (route) => {
    const url = new URL(route.request().url());
    const search = fold(url.searchParams.get("search") ?? "");
    const page = Number(url.searchParams.get("page") ?? 1);
    const found = tasks.filter((task) => fold(task.title).includes(search));
    const per = 50;
    const last = Math.max(1, Math.ceil(found.length / per));
    return route.fulfill({
      json: {
        card: {
          data: found.slice((page - 1) * per, page * per),
          current_page: page,
          last_page: last,
          per_page: per,
          total: found.length,
          next_page_url:
            page < last ? `${url.pathname}?page=${page + 1}` : null,
        },
      },
    });
  });
}

const bench = await prepareBench("kvor-bench-palette-");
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

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  const page = await context.newPage();
  await feed(page);
  await signIn(page, origin, PASSWORD);
  await page
    .locator("header")
    .getByRole("button", { name: /^Buscar/ })
    .waitFor();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const script = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find(
      (m) => m.name === "ScriptDuration",
    ).value * 1000;

  const perKey = TYPED.split("").map(() => ({ script: [], settle: [] }));
  const counts = [];
  for (let run = 0; run < RUNS; run++) {
    await page.keyboard.press("Control+k");
    const input = page.getByRole("combobox", { name: "Busca global" });
    await input.waitFor();
    await page.getByRole("option").first().waitFor();
    await page.waitForTimeout(300);
    // the list's last change and each keystroke, stamped in the page
    await page.evaluate(() => {
      const list = document.querySelector("[cmdk-list]");
      window.__lastChange = 0;
      new MutationObserver(
        () => (window.__lastChange = performance.now()),
      ).observe(list, {
        childList: true,
        subtree: true,
        characterData: true,
      });
      document.addEventListener(
        "keydown",
        () => (window.__keyAt = performance.now()),
        true,
      );
    });
    for (const [index, char] of TYPED.split("").entries()) {
      const before = await script();
      await page.keyboard.type(char);
      // wait past the debounce until nothing is loading and the list stays still
      await page.waitForTimeout(DEBOUNCE_MS + 150);
      await page.getByRole("progressbar").waitFor({ state: "detached" });
      await page.waitForTimeout(150);
      const { keyAt, lastChange } = await page.evaluate(() => ({
        keyAt: window.__keyAt,
        lastChange: window.__lastChange,
      }));
      perKey[index].script.push((await script()) - before);
      perKey[index].settle.push(Math.max(0, lastChange - keyAt - DEBOUNCE_MS));
    }
    counts.push(await page.getByRole("option").count());
    await page.keyboard.press("Escape");
    await page.waitForTimeout(200);
  }

  const scripts = perKey.map((entry) => median(entry.script));
  const settles = perKey.map((entry) => median(entry.settle));
  console.log(
    `palette, 300 environments in 40 folders, 500 tasks, typing "${TYPED}" (median of ${RUNS} runs):`,
  );
  console.log(
    `  scripting per keystroke: median ${median(scripts).toFixed(1)} ms, max ${Math.max(...scripts).toFixed(1)} ms`,
  );
  console.log(
    `  results settled after the debounce: median ${median(settles).toFixed(1)} ms, max ${Math.max(...settles).toFixed(1)} ms`,
  );
  console.log(
    `  per keystroke (script / settle ms): ${TYPED.split("")
      .map(
        (char, i) =>
          `${char === " " ? "␣" : char} ${scripts[i].toFixed(0)}/${settles[i].toFixed(0)}`,
      )
      .join(", ")}`,
  );
  console.log(`  rows shown at the end: ${median(counts)}`);
  await context.close();
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
