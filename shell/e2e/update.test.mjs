// Signed self-update end to end: an installed 1.0.36 application folder against the real
// stand-in update service, with keys and releases made by minisign here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startDesktop } from "./desktop.mjs";
import { startReleaseService } from "./releases.mjs";
import { startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const nextBinary = join(dirname(binary), "kvor-e2e-next");
const server = process.env.KVOR_SERVER_BIN ?? join(dirname(binary), "kvor-server");

const run = (cmd, args) => execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

describe("signed updates", () => {
  let desktop, releases;

  async function shellOn(folder) {
    const shell = await startShellSession({ binary: join(folder, "kvor"), args: releases.shellArgs, env: desktop.env });
    await shell.waitFor("return document.readyState === 'complete' && !!window.__KVOR_HOST__");
    return shell;
  }

  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
    releases = await startReleaseService(desktop, server);
  });
  after(() => {
    releases?.stop();
    desktop?.stop();
  });

  it("answers no update while nothing newer is published", async () => {
    const shell = await shellOn(releases.appFolder("current", binary));
    try {
      assert.deepEqual(await shell.invoke("plugin:updater|check", { headers: [["X-Kvor-Install-Id", "e2e"]] }),
        { ok: true, value: null });
    } finally {
      await shell.close();
    }
  });

  it("refuses a tampered archive and installs nothing", async () => {
    releases.publish("1.0.37", releases.appFolder("release-bad", nextBinary), { tamper: true });
    const folder = releases.appFolder("installed-bad", binary);
    const before = readFileSync(join(folder, "kvor"));
    const shell = await shellOn(folder);
    try {
      const update = await shell.invoke("plugin:updater|check", { headers: [] });
      assert.equal(update.value.version, "1.0.37");
      const answer = await shell.invoke("plugin:updater|download_and_install",
        { rid: update.value.rid, onEvent: "updater-progress" });
      assert.deepEqual(answer, { ok: false, error: "The signature verification failed" });
      assert.ok(readFileSync(join(folder, "kvor")).equals(before));
    } finally {
      await shell.close();
    }
  });

  it("downloads with progress, verifies, installs and restarts into 1.0.37", async () => {
    releases.publish("1.0.37", releases.appFolder("release", nextBinary));
    const folder = releases.appFolder("installed", binary);
    const shell = await shellOn(folder);
    let pid;
    try {
      await shell.execute(`window.__events = [];
        window.__KVOR_HOST__.listen("updater-progress", (e) => window.__events.push(e.payload)); return true;`);
      const update = await shell.invoke("plugin:updater|check", { headers: [] });
      assert.equal(update.value.currentVersion, "1.0.36");
      assert.equal(update.value.version, "1.0.37");
      const bytes = await shell.invoke("plugin:updater|download", { rid: update.value.rid, onEvent: "updater-progress" });
      assert.equal(bytes.ok, true, bytes.error);
      const events = await shell.execute("return window.__events");
      assert.equal(events[0].event, "Started");
      assert.equal(events.at(-1).event, "Finished");
      const received = events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
      assert.equal(received, events[0].data.contentLength);
      // While the archive installs, the window stays responsive: a page timer that calls the
      // bridge keeps ticking within 100 ms.
      await shell.execute(`window.__gaps = []; window.__pinging = true;
        (async () => {
          let last = performance.now();
          while (window.__pinging) {
            await window.__KVOR_HOST__.invoke("plugin:app|version");
            await new Promise((r) => setTimeout(r, 5));
            const now = performance.now();
            window.__gaps.push(now - last);
            last = now;
          }
        })(); return true;`);
      assert.deepEqual(await shell.invoke("plugin:updater|install", { updateRid: update.value.rid, bytesRid: bytes.value }),
        { ok: true, value: null });
      const gaps = await shell.execute("window.__pinging = false; return window.__gaps;");
      // An install on the main thread freezes the bridge for the whole unpack: a handful of
      // ticks around one long gap. On a machine shared with other work single gaps come and
      // go, so the bound holds for nine ticks in ten and the longest is reported. A small
      // archive unpacks in a few hundred milliseconds, so only a handful of ticks is required;
      // with that few, the 90th percentile is the longest gap, so a freeze still fails it.
      const sorted = [...gaps].sort((a, b) => a - b);
      const p90 = sorted[Math.floor(sorted.length * 0.9)];
      const trace = `ticks ${gaps.length}, 90% within ${Math.round(p90)} ms, longest ${Math.round(sorted.at(-1))} ms`;
      console.log(`bridge ticks during the install: ${trace}`);
      assert.ok(gaps.length >= 5, trace);
      assert.ok(p90 < 100, trace);
      assert.equal(run(join(folder, "kvor"), ["--version"]).trim(), "Kvor 1.0.37");
      pid = Number(run("xdotool", ["search", "--name", "^KVOR$", "getwindowpid"]).trim().split("\n")[0]);
      await shell.invoke("plugin:process|restart", {}).catch(() => undefined);
      const log = join(desktop.dirs.data, "dev.kvor.desktop", "logs", "Kvor.log");
      await desktop.until(() => readFileSync(log, "utf8"), (text) => /starting Kvor 1\.0\.37/.test(text),
        "the restarted process reporting 1.0.37");
    } finally {
      await shell.close();
      if (pid) try { process.kill(pid, "SIGTERM"); } catch { /* already gone */ }
    }
  });
});
