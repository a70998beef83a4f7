// A minimal W3C WebDriver client for driving the real shell through WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts WebKitWebDriver and opens a session on the given shell binary. */
export async function startShellSession({ binary, args = [], env = {} }) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...env },
  });
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10_000;
  for (;;) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {
      // not up yet
    }
    if (Date.now() > deadline) throw new Error("WebKitWebDriver did not start");
    await sleep(100);
  }
  const created = await call(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
    },
  });
  const session = `${base}/session/${created.sessionId}`;
  return {
    get: (path) => call(session, "GET", path),
    post: (path, body) => call(session, "POST", path, body ?? {}),
    execute: (script, ...scriptArgs) => call(session, "POST", "/execute/sync", { script, args: scriptArgs }),
    /** Runs `window.__KVOR_HOST__.invoke(command, args)` in the page: {ok, value} or {ok: false, error}. */
    invoke: (command, args) =>
      call(session, "POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
          window.__KVOR_HOST__.invoke(arguments[0], arguments[1]).then(
            (value) => done({ ok: true, value }),
            (error) => done({ ok: false, error: String(error && error.message) }));`,
        args: [command, args],
      }),
    async waitFor(script, { timeout = 15_000 } = {}) {
      const until = Date.now() + timeout;
      for (;;) {
        const value = await call(session, "POST", "/execute/sync", { script, args: [] });
        if (value) return value;
        if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
        await sleep(100);
      }
    },
    async close() {
      // The shell quits as a user quits it (its window state is saved); closing its window
      // would only hide it where a tray is shown. It may already be gone.
      await call(session, "POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
          try { window.__KVOR_HOST__.invoke("plugin:process|exit", { code: 0 }).then(() => done(true), () => done(false)); }
          catch { done(false); }`,
        args: [],
      }).catch(() => undefined);
      await call(session, "DELETE", "").catch(() => undefined);
      if (driver.exitCode !== null || driver.signalCode !== null) return;
      const exited = new Promise((resolve) => driver.once("exit", resolve));
      driver.kill("SIGTERM");
      await Promise.race([exited, sleep(5_000)]);
    },
  };
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body ? { "Content-Type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json.value)}`);
  return json.value;
}
