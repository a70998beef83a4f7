// The JavaScript budget of the two screens a user meets first: the sign-in route and a board
// opened as the first signed-in screen (a link to a board). One production build with source
// maps, a seeded kvor-server, Debian's Chromium: every JS file the page has fetched when the
// screen is first painted (the form, the first board column) is gzipped (level 9) and summed;
// so is every JS file fetched until the network is idle, which adds what loads after the
// first paint (the push client, prefetched screens). Each loaded file's gzipped size is then
// shared out over the packages and client folders its minified bytes come from (through the
// source map), so a figure that moves shows what moved. Prints figures; never fails.
// KVOR_BUDGET_TOP=<n> lists more of the largest files and sources (default 10 and 16).
import { existsSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import {
  buildClient,
  chromium,
  client,
  prepareBench,
  serverReady,
  spawnServer,
} from "./harness.mjs";

const BUDGETS = { signIn: 180, board: 300 };
const BOARD = "5eed0000-0000-4000-8000-000000000001";
const PASSWORD = "bench-budget-3k";
const { decode } = createRequire(join(client, "package.json"))(
  "@jridgewell/sourcemap-codec",
);

const bench = await prepareBench("kvor-bench-budget-");
const { work, origin } = bench;
const dist = join(work, "dist");
buildClient(bench, dist, ["--sourcemap"]);
const TOP = Number(process.env.KVOR_BUDGET_TOP ?? 0);

const kb = (n) => (n / 1024).toFixed(1);

/** Where a source file's bytes are counted: its npm package, or its client folder. */
function owner(source) {
  const inPackage = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source);
  if (inPackage) return inPackage[1];
  const local = source
    .replace(/^(\.\.\/|\.\/)+/, "")
    .replace(/^.*?client\//, "");
  const parts = local.split("/");
  return parts.length > 2 ? `${parts[0]}/${parts[1]}/` : local;
}

/** The gzipped size of a built file shared out over the owners of its minified bytes. */
function attribute(file, gz) {
  const shares = new Map();
  const mapFile = join(dist, `${file}.map`);
  if (!existsSync(mapFile)) return new Map([["(no source map)", gz]]);
  const code = readFileSync(join(dist, file), "utf8");
  const map = JSON.parse(readFileSync(mapFile, "utf8"));
  const lines = code.split("\n");
  decode(map.mappings).forEach((segments, index) => {
    const length = lines[index]?.length ?? 0;
    segments.forEach((segment, i) => {
      const end = i + 1 < segments.length ? segments[i + 1][0] : length;
      const name =
        segment.length > 1 ? owner(map.sources[segment[1]]) : "(glue)";
      shares.set(name, (shares.get(name) ?? 0) + (end - segment[0]));
    });
  });
  const total = [...shares.values()].reduce((a, b) => a + b, 0) || 1;
  return new Map([...shares].map(([name, n]) => [name, (n / total) * gz]));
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
      // the page navigated away before the body was read; it loads again later
    }
  });
  return files;
}

/**
 * Records, in each page load, the scripts fetched by the time its screen is first painted:
 * the sign-in form on /login, the first board column elsewhere.
 */
function watchPaint(page) {
  return page.addInitScript(() => {
    const wanted = location.pathname.startsWith("/login")
      ? "main form"
      : "[data-testid=board-column]";
    const seen = () => {
      if (!document.querySelector(wanted)) return false;
      requestAnimationFrame(() => {
        window.__paintScripts = performance
          .getEntriesByType("resource")
          .map((entry) => new URL(entry.name).pathname)
          .filter((path) => path.endsWith(".js"));
      });
      return true;
    };
    new MutationObserver(
      (_, observer) => seen() && observer.disconnect(),
    ).observe(document, { childList: true, subtree: true });
  });
}

async function paintScripts(page, files) {
  await page.waitForFunction(() => Array.isArray(window.__paintScripts));
  const paths = new Set(await page.evaluate(() => window.__paintScripts));
  // the entry script is fetched by the document itself and is always part of the paint
  return new Map(
    [...files].filter(
      ([path]) => paths.has(path) || /\/index-[^/]+\.js$/.test(path),
    ),
  );
}

function report(label, budget, files, painted) {
  const total = [...files.values()].reduce((a, b) => a + b, 0);
  const first = [...painted.values()].reduce((a, b) => a + b, 0);
  console.log(
    `${label}: at first paint ${painted.size} JS files, ${kb(first)} KB gzipped (budget ${budget} KB${first > budget * 1024 ? ", OVER" : ""}); until the network is idle ${files.size} files, ${kb(total)} KB`,
  );
  const later = [...files].filter(([path]) => !painted.has(path));
  if (later.length)
    console.log(
      `  after first paint: ${later
        .sort((a, b) => b[1] - a[1])
        .map(([path, n]) => `${path.replace("/assets/", "")} ${kb(n)}`)
        .join(", ")}`,
    );
  const owners = new Map();
  for (const [path, gz] of files)
    for (const [name, n] of attribute(path.replace(/^\//, ""), gz))
      owners.set(name, (owners.get(name) ?? 0) + n);
  const top = (list, count) =>
    [...list]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([name, n]) => `${name.replace("/assets/", "")} ${kb(n)}`)
      .join(", ");
  console.log(`  files: ${top(files, TOP || 10)}`);
  console.log(`  from: ${top(owners, TOP || 16)}`);
}

const server = spawnServer(bench, {
  webRoot: dist,
  dataDir: join(work, "data"),
  args: ["--seed", "demo"],
  env: { KVOR_DEMO_PASSWORD: PASSWORD },
});
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  await serverReady(bench);
  const context = await browser.newContext();
  const page = await context.newPage();
  const files = watchScripts(page);
  await watchPaint(page);
  await page.goto(`${origin}/login`);
  await page.getByLabel("E-mail").waitFor();
  await page.waitForLoadState("networkidle");
  report(
    "sign-in route (/login)",
    BUDGETS.signIn,
    new Map(files),
    await paintScripts(page, files),
  );

  await page.getByLabel("E-mail").fill("owner@demo.kvor.local");
  await page.getByLabel("Senha").fill(PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.waitForURL(/\/c\/[0-9a-f-]{36}$/);
  const uuid = /\/c\/([0-9a-f-]{36})/.exec(page.url())[1];
  await page.waitForLoadState("networkidle");

  // a fresh page load of a board link: nothing is in memory, the HTTP cache is not used
  files.clear();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  await page.goto(`${origin}/c/${uuid}/e/${BOARD}/k`);
  await page.locator("[data-testid=board-column]").first().waitFor();
  await page.waitForLoadState("networkidle");
  report(
    "board as first screen (/c/<uuid>/e/<board>/k)",
    BUDGETS.board,
    new Map(files),
    await paintScripts(page, files),
  );
  await context.close();
} finally {
  await browser.close();
  server.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
