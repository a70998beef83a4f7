// The web client's frame services inside the real shell under Xvfb: deep links that move
// the running page, the title bar following the theme, and the update banner restarting
// the application into a published release.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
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
const artifacts = resolve(repo, "build/test-artifacts");

const run = (cmd, args) => execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
const path = (shell) => shell.execute("return location.pathname + location.search");
const twoFrames = (shell) =>
  shell.execute("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");

/** The colour of one pixel of the shell's window as the X server shows it: [r, g, b]. */
function windowPixel(windowId, x, y, file) {
  run("import", ["-window", windowId, file]);
  const text = run("convert", [file, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"]);
  return text.trim().split(",").map(Number);
}
const brightness = ([r, g, b]) => (r + g + b) / 3;

describe("deep links and the title bar", () => {
  let desktop, shell, windowId;

  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
    shell = await startShellSession({ binary, args: ["kvor://app/e2e-start?from=link"], env: desktop.env });
    await shell.waitFor("return document.readyState === 'complete' && !!window.__KVOR_HOST__");
    windowId = run("xdotool", ["search", "--onlyvisible", "--name", "^KVOR$"]).trim().split("\n")[0];
  });
  after(async () => {
    await shell?.close();
    desktop?.stop();
  });

  it("opens the start-up link's path once the page is up", async () => {
    await shell.waitFor("return location.pathname === '/e2e-start'");
    assert.equal(await path(shell), "/e2e-start?from=link");
  });

  it("moves the running page to a link from a second launch, and ignores unsafe ones", async () => {
    const launch = async (link) => {
      const second = spawn(binary, [link], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
      const timer = setTimeout(() => second.kill("SIGTERM"), 10_000);
      const code = await new Promise((done) => second.once("exit", done));
      clearTimeout(timer);
      assert.equal(code, 0, `the second launch with ${link} handed over and ended`);
    };
    for (const hostile of ["kvor://app//evil.example/x", "kvor://app/%5Cevil"]) {
      await launch(hostile);
    }
    await launch("kvor://app/e2e-next?tab=2");
    await shell.waitFor("return location.pathname === '/e2e-next'");
    assert.equal(await path(shell), "/e2e-next?tab=2");
    assert.equal(await shell.execute("return location.origin"), "kvor-app://localhost");
  });

  it("recolours the title bar with the theme, and keeps it light on force-light pages", async () => {
    mkdirSync(artifacts, { recursive: true });
    const shot = (name) => windowPixel(windowId, 400, 12, resolve(artifacts, `frame-titlebar-${name}.png`));
    // Another window of the same installation chose a theme: the page takes it through storage.
    const choose = (theme) =>
      shell.execute(`localStorage.setItem("theme", ${JSON.stringify(theme)});
        window.dispatchEvent(new StorageEvent("storage", { key: "theme", newValue: ${JSON.stringify(theme)} }));
        return true;`);
    await choose("light");
    await twoFrames(shell);
    const light = shot("light");
    await choose("dark");
    await shell.waitFor("return document.documentElement.classList.contains('dark')");
    await twoFrames(shell);
    const dark = shot("dark");
    assert.ok(brightness(light) > 200, `light title bar ${light}`);
    assert.ok(brightness(dark) < 60, `dark title bar ${dark}`);

    await shell.invoke("plugin:event|emit", { event: "deep-link://new-url", payload: ["kvor://app/login"] });
    await shell.waitFor("return document.documentElement.classList.contains('force-light')");
    await twoFrames(shell);
    const forced = shot("force-light");
    assert.ok(brightness(forced) > 200, `force-light title bar ${forced}`);
    await choose("light");
  });

  it("goes one step back on the title bar's back action", async () => {
    assert.equal(await path(shell), "/login");
    await shell.invoke("plugin:event|emit", { event: "titlebar-action", payload: "back" });
    await shell.waitFor("return location.pathname === '/e2e-next'");
    assert.equal(await path(shell), "/e2e-next?tab=2");
  });
});

describe("update banner", () => {
  let desktop, releases;

  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
    releases = await startReleaseService(desktop, server);
    releases.publish("1.0.37", releases.appFolder("release", nextBinary));
  });
  after(() => {
    releases?.stop();
    desktop?.stop();
  });

  it("shows the banner for a published update; \"Aplicar e reiniciar\" restarts into it", async () => {
    const folder = releases.appFolder("installed", binary);
    const shell = await startShellSession({ binary: join(folder, "kvor"), args: releases.shellArgs, env: desktop.env });
    let pid;
    try {
      const banner = await shell.waitFor(
        "return document.querySelector('[data-testid=update-banner]')?.textContent", { timeout: 30_000 });
      assert.match(banner, /Nova versão 1\.0\.37 pronta para instalar\./);
      assert.equal(await shell.execute("return getComputedStyle(document.documentElement).getPropertyValue('--update-banner-h')") !== "0px", true);
      // The installation id was stored once in the shell's store file.
      const store = join(desktop.dirs.data, "dev.kvor.desktop", "kvor-app.json");
      const installId = JSON.parse(readFileSync(store, "utf8")).install_id;
      assert.match(installId, /^[0-9a-f-]{36}$/);
      pid = Number(run("xdotool", ["search", "--name", "^KVOR$", "getwindowpid"]).trim().split("\n")[0]);
      await shell.execute(`[...document.querySelectorAll('[data-testid=update-banner] button')]
        .find((b) => b.textContent === "Aplicar e reiniciar").click(); return true;`);
      const log = join(desktop.dirs.data, "dev.kvor.desktop", "logs", "Kvor.log");
      await desktop.until(() => readFileSync(log, "utf8"), (text) => /starting Kvor 1\.0\.37/.test(text),
        "the restarted process reporting 1.0.37");
      assert.equal(run(join(folder, "kvor"), ["--version"]).trim(), "Kvor 1.0.37");
      assert.match(readFileSync(log, "utf8"), /installing update 1\.0\.37/);
    } finally {
      await shell.close();
      for (const id of run("xdotool", ["search", "--name", "^KVOR$"]).trim().split("\n").filter(Boolean)) {
        try {
          const other = Number(run("xdotool", ["getwindowpid", id]).trim());
          if (other && other !== process.pid) process.kill(other, "SIGTERM");
        } catch { /* already gone */ }
      }
      if (pid) try { process.kill(pid, "SIGTERM"); } catch { /* already gone */ }
    }
  });
});
