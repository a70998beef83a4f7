// What every client benchmark needs: a throw-away folder, a free pair of ports, the client
// built against them, kvor-server serving it, and Debian's Chromium through Playwright.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const repo = resolve(import.meta.dirname, "../..");
export const client = join(repo, "client");
export const { chromium } = createRequire(join(client, "package.json"))(
  "@playwright/test",
);

export const median = (list) =>
  [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** The value below which `p` percent of the list lies. */
export const percentile = (list, p) =>
  [...list].sort((a, b) => a - b)[
    Math.min(list.length - 1, Math.floor((list.length * p) / 100))
  ];

/**
 * Signs the demo owner in through the sign-in form and waits for the home of their
 * enterprise; answers the enterprise's uuid.
 */
export async function signIn(page, origin, password) {
  await page.goto(`${origin}/login`);
  await page.getByLabel("E-mail").fill("owner@demo.kvor.local");
  await page.getByLabel("Senha").fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.waitForURL(/\/c\/[0-9a-f-]{36}$/);
  return /\/c\/([0-9a-f-]{36})/.exec(page.url())[1];
}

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

/**
 * A temporary folder and a free port pair (main and payments API), with the client's
 * settings pointed at them.
 */
export async function prepareBench(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const port = await portPair();
  const origin = `http://127.0.0.1:${port}`;
  const config = JSON.parse(
    readFileSync(join(repo, "config/local.json"), "utf8"),
  );
  config.client = {
    ...config.client,
    api_url: `${origin}/api`,
    payments_api_url: `http://127.0.0.1:${port + 1}/api`,
    push_port: port,
    web_app_origin: origin,
  };
  const configFile = join(work, "config.json");
  writeFileSync(configFile, JSON.stringify(config));
  return { work, port, origin, configFile };
}

/** Builds the client for the bench's ports into `outDir`. */
export function buildClient(bench, outDir, extra = []) {
  const result = spawnSync(
    "npx",
    ["vite", "build", "--logLevel", "error", "--outDir", outDir, ...extra],
    {
      cwd: client,
      env: { ...process.env, KVOR_CONFIG: bench.configFile },
      stdio: "inherit",
    },
  );
  if (result.status !== 0) throw new Error("client build failed");
}

/** Starts kvor-server on the bench's port; `args` adds flags such as `--seed demo`. */
export function spawnServer(bench, { webRoot, dataDir, args = [], env = {} }) {
  return spawn(
    process.env.KVOR_SERVER_BIN ?? join(repo, "build/bin/kvor-server"),
    [
      "--port",
      String(bench.port),
      "--data-dir",
      dataDir,
      "--web-root",
      webRoot,
      ...args,
    ],
    { stdio: "ignore", env: { ...process.env, ...env } },
  );
}

/** Waits until the server answers its health check (about 15 s at most). */
export async function serverReady(bench) {
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${bench.origin}/api/health`)).ok) return;
    } catch {
      if (i > 150) throw new Error("kvor-server did not start");
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
