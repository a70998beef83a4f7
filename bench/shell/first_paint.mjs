// Starts the shell (through WebKitWebDriver, which it needs to be observed) and Chromium
// in app mode (through its DevTools port) on the same built client, reads the first paint
// each page recorded, and sums the PSS of each process tree 5 s after load, with each
// kind of process on its own line. KVOR_BENCH_CHROMIUM=0 measures the shell alone (to
// compare its settings, given through the environment: KVOR_WEBVIEW_* and the like).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { freePort } from "../../shell/e2e/webdriver.mjs";

const ROUNDS = Number(process.env.KVOR_BENCH_ROUNDS ?? 3);
const shellBin = process.env.KVOR_SHELL_BIN;
const dist = process.env.KVOR_CLIENT_DIST;

// The first paint as the page saw it, in epoch milliseconds: the client's own mark when
// it sets one ("kvor:first-screen", a requestAnimationFrame after mount), else the first
// contentful paint, else the next frame once the root has content.
const FIRST_PAINT = `new Promise((resolve) => {
  const mark = () => performance.getEntriesByName("kvor:first-screen")[0]
    ?? performance.getEntriesByName("first-contentful-paint")[0];
  const check = () => {
    const entry = mark();
    if (entry) return resolve(performance.timeOrigin + entry.startTime);
    if (document.querySelector("h1")) return requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
    setTimeout(check, 10);
  };
  check();
})`;

function serveDist() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json",
    ".svg": "image/svg+xml", ".woff2": "font/woff2", ".png": "image/png", ".mp3": "audio/mpeg" };
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dist, path);
    if (!existsSync(file) || path.endsWith("/")) file = join(dist, "index.html");
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [];
  const walk = (pid) => {
    out.push(pid);
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return out;
}

// What a process is: the shell's own ("kvor") and WebKit's helpers by name, Chromium's by
// its --type switch ("browser" when it has none).
function kindOf(pid) {
  try {
    const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    if (comm !== "chromium" && !comm.startsWith("chrom")) return comm;
    // Chromium rewrites its helpers' command lines into one space-separated title.
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
    const type = args.find((a) => a.startsWith("--type="))?.slice(7);
    const sub = args.find((a) => a.startsWith("--utility-sub-type="))?.slice(19).replace(/\.mojom\..*/, "");
    return `chromium:${type ?? "browser"}${sub ? `:${sub}` : ""}`;
  } catch {
    return "?";
  }
}

// PSS in KiB, all together and by kind of process.
function pssKiB(pids) {
  let total = 0;
  const byKind = {};
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (!match) continue;
      total += Number(match[1]);
      const kind = kindOf(pid);
      byKind[kind] = (byKind[kind] ?? 0) + Number(match[1]);
    } catch {}
  }
  return { total, byKind };
}

const mib = (kib) => kib / 1024;

async function wd(base, method, path, body) {
  const r = await fetch(base + path, { method, headers: { "Content-Type": "application/json" },
    body: body ? JSON.stringify(body) : undefined });
  const json = await r.json();
  if (!r.ok) throw new Error(JSON.stringify(json.value));
  return json.value;
}

async function runShell() {
  const home = mkdtempSync(join(tmpdir(), "kvor-bench-"));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore",
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: home, TMPDIR: home } });
  const base = `http://127.0.0.1:${port}`;
  for (;;) {
    try { if ((await fetch(base + "/status")).ok) break; } catch {}
    await sleep(20);
  }
  const start = Date.now();  // the driver starts the shell on this request
  const { sessionId } = await wd(base, "POST", "/session", { capabilities: { alwaysMatch: {
    "webkitgtk:browserOptions": { binary: shellBin, args: ["--automation", "--loopback-port", String(await freePort())] } } } });
  const session = `/session/${sessionId}`;
  const painted = await wd(base, "POST", `${session}/execute/async`, {
    script: `${FIRST_PAINT}.then(arguments[arguments.length - 1])`, args: [] });
  await sleep(5000);
  const pids = descendants(driver.pid).filter((pid) => pid !== driver.pid);
  const memory = pssKiB(pids);
  await wd(base, "DELETE", session).catch(() => {});
  driver.kill();
  rmSync(home, { recursive: true, force: true });
  return { firstPaintMs: painted - start, pssMiB: mib(memory.total), byKind: memory.byKind, processes: pids.length };
}

async function runChromium(url) {
  const profile = mkdtempSync(join(tmpdir(), "kvor-bench-chromium-"));
  const port = await freePort();
  const start = Date.now();
  const browser = spawn("chromium", [`--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`,
    "--no-first-run", "--no-default-browser-check", "--disable-sync", "--no-sandbox", "--window-size=1080,720"],
    { stdio: "ignore", detached: true });
  let target;
  for (;;) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      target = targets.find((t) => t.type === "page");
      if (target) break;
    } catch {}
    await sleep(20);
  }
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve) => socket.addEventListener("open", resolve, { once: true }));
  // Asked again while the page is still being replaced (its context destroyed).
  let nextId = 1;
  const evaluate = () => new Promise((resolve) => {
    const id = nextId++;
    const onMessage = (m) => {
      const reply = JSON.parse(m.data);
      if (reply.id !== id) return;
      socket.removeEventListener("message", onMessage);
      resolve(reply.result?.result?.value);
    };
    socket.addEventListener("message", onMessage);
    socket.send(JSON.stringify({ id, method: "Runtime.evaluate",
      params: { expression: FIRST_PAINT, awaitPromise: true, returnByValue: true } }));
  });
  let painted;
  while (typeof (painted = await evaluate()) !== "number") await sleep(20);
  socket.close();
  await sleep(5000);
  const pids = descendants(browser.pid);
  const memory = pssKiB(pids);
  process.kill(-browser.pid, "SIGTERM");
  await sleep(500);
  rmSync(profile, { recursive: true, force: true });
  return { firstPaintMs: painted - start, pssMiB: mib(memory.total), byKind: memory.byKind, processes: pids.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/`;
const withChromium = process.env.KVOR_BENCH_CHROMIUM !== "0";
const results = withChromium ? { shell: [], chromium: [] } : { shell: [] };
for (let round = 0; round < ROUNDS; round++) {
  results.shell.push(await runShell());
  if (withChromium) results.chromium.push(await runChromium(url));
}
server.close();
const summary = {};
for (const [name, runs] of Object.entries(results)) {
  summary[name] = { firstPaintMs: median(runs.map((r) => r.firstPaintMs)), pssMiB: median(runs.map((r) => r.pssMiB)),
    processes: runs[0].processes };
  console.log(`${name.padEnd(9)} first paint ${summary[name].firstPaintMs.toFixed(0).padStart(6)} ms   ` +
    `memory ${summary[name].pssMiB.toFixed(1).padStart(7)} MiB PSS over ${summary[name].processes} processes ` +
    `(median of ${runs.length})`);
  const kinds = [...new Set(runs.flatMap((r) => Object.keys(r.byKind)))].sort();
  for (const kind of kinds) {
    const values = runs.map((r) => mib(r.byKind[kind] ?? 0));
    console.log(`    ${kind.padEnd(36)} ${median(values).toFixed(1).padStart(7)} MiB PSS`);
  }
}
if (withChromium) console.log(`ratio shell/chromium: first paint ${(summary.shell.firstPaintMs / summary.chromium.firstPaintMs).toFixed(2)}, ` +
  `memory ${(summary.shell.pssMiB / summary.chromium.pssMiB).toFixed(2)} (target: memory <= 0.50, first paint < 1.00)`);
