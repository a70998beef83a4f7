import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { expect, test } from "@playwright/test";
import { freePortPair } from "./stand-in";

const repo = resolve(import.meta.dirname, "../..");

// What a newcomer without a display sees: scripts/run prints an address, the address serves
// the client, and Ctrl-C stops the server it started.
test("the run script without a display serves the client at the printed address", async ({ page }, info) => {
  const port = await freePortPair();
  const dataDir = mkdtempSync(join(tmpdir(), "kvor-run-"));
  const env: NodeJS.ProcessEnv = { ...process.env, KVOR_PORT: String(port), KVOR_DATA_DIR: dataDir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawn(join(repo, "scripts/run"), [], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  if (run.pid === undefined) throw new Error("scripts/run did not start");
  const group = -run.pid; // the script and the server it started
  try {
    const address = await new Promise<string>((found, failed) => {
      let output = "";
      const onData = (chunk: Buffer) => {
        output += chunk.toString();
        const match = /open the web client at (http:\/\/\S+)/.exec(output);
        if (match?.[1]) found(match[1]);
      };
      run.stdout.on("data", onData);
      run.stderr.on("data", onData);
      run.once("exit", (code) => failed(new Error(`scripts/run exited (${code}):\n${output}`)));
    });
    expect(address).toBe(`http://127.0.0.1:${port}/`);
    expect((await fetch(`${address}api/health`)).ok).toBe(true);
    await page.goto(address);
    await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
    await page.screenshot({ path: info.outputPath("make-run.png") });

    const exited = new Promise((done) => run.once("exit", done));
    process.kill(group, "SIGINT");
    await exited;
    await expect(fetch(`${address}api/health`)).rejects.toThrow();
  } finally {
    if (run.exitCode === null) process.kill(group, "SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
  }
});
