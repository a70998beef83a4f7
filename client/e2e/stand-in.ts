import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, rmSync, writeFileSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "../..");

/** Finds two consecutive free TCP ports on loopback (main API and payments API). */
export async function freePortPair(): Promise<number> {
  for (let attempt = 0; attempt < 50; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    if ((await isFree(port)) && (await isFree(port + 1))) return port;
  }
  throw new Error("no free port pair found");
}

function isFree(port: number): Promise<boolean> {
  return new Promise((done) => {
    const probe = createServer();
    probe.once("error", () => done(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
  });
}

export interface StandIn {
  url: string;
  port: number;
  dataDir: string;
  stop(): Promise<void>;
  /** Kills the server at once (SIGKILL), as a crash or a lost network would. */
  kill(): Promise<void>;
  /** Starts the server again on the same port and data folder (no new seed). */
  start(): Promise<void>;
}

export interface StandInOptions {
  /** Extra environment of the server (for example KVOR_DEMO_PASSWORD). */
  serverEnv?: Record<string, string>;
  /** Client build settings over config/local.json's (for example outside-script identifiers). */
  clientSettings?: Record<string, unknown>;
}

/** The port a shared client build is made for; free ports are always picked below it. */
const TEMPLATE_PORT = 59998;

/** Builds the web client into `outDir` with its addresses pointing at `port` (and `port + 1`). */
function buildClient(outDir: string, port: number, clientSettings: Record<string, unknown> = {}): void {
  const base = JSON.parse(readFileSync(join(repo, "config/local.json"), "utf8")) as {
    client: Record<string, unknown>;
  };
  const origin = `http://127.0.0.1:${port}`;
  base.client = {
    ...base.client,
    ...clientSettings,
    api_url: `${origin}/api`,
    payments_api_url: `http://127.0.0.1:${port + 1}/api`,
    push_port: port,
    web_app_origin: origin,
  };
  const work = mkdtempSync(join(tmpdir(), "kvor-e2e-config-"));
  const configFile = join(work, "config.json");
  writeFileSync(configFile, JSON.stringify(base));
  const build = spawnSync("npx", ["vite", "build", "--logLevel", "warn", "--outDir", outDir], {
    cwd: join(repo, "client"),
    env: { ...process.env, KVOR_CONFIG: configFile },
    stdio: "inherit",
  });
  rmSync(work, { recursive: true, force: true });
  if (build.status !== 0) throw new Error("client build for the end-to-end tests failed");
}

/**
 * The client built once for the whole run (by the global setup), for stand-ins with the default
 * settings: each copies it and points its addresses at its own port instead of building again.
 */
export function buildSharedClient(outDir: string): void {
  buildClient(outDir, TEMPLATE_PORT);
  process.env.KVOR_E2E_CLIENT = outDir;
}

/** Copies the shared build to `dist`, its addresses moved from the template port to `port`. */
function copySharedClient(shared: string, dist: string, port: number): void {
  cpSync(shared, dist, { recursive: true });
  const moves: [string, string][] = [
    [`127.0.0.1:${TEMPLATE_PORT + 1}`, `127.0.0.1:${port + 1}`],
    [`127.0.0.1:${TEMPLATE_PORT}`, `127.0.0.1:${port}`],
    [`push_port:${TEMPLATE_PORT}`, `push_port:${port}`],
  ];
  const seen = new Set<string>();
  for (const name of readdirSync(join(dist, "assets"))) {
    if (!name.endsWith(".js")) continue;
    const file = join(dist, "assets", name);
    let text = readFileSync(file, "utf8");
    for (const [from, to] of moves) {
      if (!text.includes(from)) continue;
      seen.add(from);
      text = text.replaceAll(from, to);
    }
    writeFileSync(file, text);
  }
  // A build whose settings no longer read as expected must not silently talk to the wrong port.
  for (const [from] of moves) if (!seen.has(from)) throw new Error(`shared client build has no ${from}`);
}

/**
 * Starts kvor-server on a free port with a temporary data folder seeded with the demo data,
 * serving the web client built for that port.
 */
export async function startStandIn(options: StandInOptions = {}): Promise<StandIn> {
  const port = await freePortPair();
  const work = mkdtempSync(join(tmpdir(), "kvor-e2e-"));
  const origin = `http://127.0.0.1:${port}`;
  const dist = join(work, "dist");
  const shared = process.env.KVOR_E2E_CLIENT;
  if (shared && !options.clientSettings) copySharedClient(shared, dist, port);
  else buildClient(dist, port, options.clientSettings);

  const dataDir = join(work, "data");
  const launch = async () => {
    const child: ChildProcess = spawn(
      process.env.KVOR_SERVER_BIN ?? join(repo, "build/bin/kvor-server"),
      ["--port", String(port), "--data-dir", dataDir, "--web-root", dist, "--seed", "demo"],
      { stdio: ["ignore", "ignore", "inherit"], env: { ...process.env, ...options.serverEnv } },
    );
    await waitForHealth(`${origin}/api/health`, child);
    return child;
  };
  const end = async (child: ChildProcess | null, signal: NodeJS.Signals) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((done) => child.once("exit", done));
    child.kill(signal);
    await exited;
  };
  let server: ChildProcess | null = await launch();
  return {
    url: origin,
    port,
    dataDir,
    async stop() {
      await end(server, "SIGTERM");
      server = null;
      rmSync(work, { recursive: true, force: true });
    },
    async kill() {
      await end(server, "SIGKILL");
      server = null;
    },
    async start() {
      if (server) return;
      server = await launch();
    },
  };
}

async function waitForHealth(url: string, server: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (server.exitCode !== null) throw new Error(`kvor-server exited with ${server.exitCode}`);
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`kvor-server did not answer ${url}`);
}

/** One call of a signed-in API client: the answer's status and JSON body. */
export type ApiCall = (
  method: string,
  path: string,
  body?: unknown,
) => Promise<{ status: number; body: Record<string, unknown> }>;

/** Signs one user in on a stand-in and gives back an API client carrying their token. */
export async function signedInApi(standIn: StandIn, email: string, password: string): Promise<ApiCall> {
  const signIn = await fetch(`${standIn.url}/api/auth`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  const { token } = (await signIn.json()) as { token: string };
  return async (method, path, body) => {
    const response = await fetch(`${standIn.url}/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: (await response.json()) as Record<string, unknown> };
  };
}
