// The real shell window under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startDesktop } from "./desktop.mjs";
import { startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const artifacts = resolve(repo, "build/test-artifacts");

describe("shell window", () => {
  let desktop, shell;
  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
    // WebKitWebDriver's screenshot waits for a composited frame, which a view that is not
    // composited (the default under a software GL, as here) never presents: this window is
    // composited. Every other suite runs the default.
    shell = await startShellSession({ binary, env: { ...desktop.env, KVOR_WEBVIEW_COMPOSITING: "always" } });
  });
  after(async () => {
    await shell?.close();
    desktop?.stop();
  });

  it("loads the embedded client from the app origin", async () => {
    const heading = await shell.waitFor("return document.querySelector('h1')?.textContent");
    assert.equal(heading, "Entrar no Kvor");
    const url = await shell.get("/url");
    assert.match(url, /^kvor-app:\/\/localhost\//);
  });

  it("loads both translation tables from the embedded assets", async () => {
    const keys = await shell.execute(`
      const tables = await Promise.all(["pt-BR", "en"].map((l) =>
        fetch("/locales/" + l + "/translation.json").then((r) => r.json())));
      return tables.map((t) => t.login_title);
    `);
    assert.deepEqual(keys, ["Entrar no Kvor", "Sign in to Kvor"]);
  });

  it("falls back to the page on an in-app route", async () => {
    await shell.post("/url", { url: "kvor-app://localhost/c/some/route" });
    const heading = await shell.waitFor("return document.querySelector('h1')?.textContent");
    assert.equal(heading, "Entrar no Kvor");
    // Two frames after the heading exists, the page has painted it.
    await shell.execute("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    const png = await shell.get("/screenshot");
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(resolve(artifacts, "shell-window.png"), Buffer.from(png, "base64"));
    // The whole window with its title bar, as the X server shows it.
    const shot = spawnSync("import", ["-window", "root", resolve(artifacts, "shell-desktop.png")]);
    if (!shot.error) assert.equal(shot.status, 0);
  });
});

describe("window state", () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
  });
  after(() => desktop?.stop());

  it("restores the remembered size and saves it again at exit", async () => {
    const folder = join(desktop.dirs.data, "dev.kvor.desktop");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, ".window-state.json");
    writeFileSync(file, JSON.stringify({ main: { width: 900, height: 600, maximized: false } }));
    const shell = await startShellSession({ binary, env: desktop.env });
    let rect;
    try {
      await shell.waitFor("return document.readyState === 'complete'");
      rect = await shell.get("/window/rect");
    } finally {
      await shell.close();
    }
    assert.equal(rect.width, 900);
    const saved = await desktop.until(() => {
      try {
        return JSON.parse(readFileSync(file, "utf8")).main;
      } catch {
        return null;
      }
    }, (main) => main && "decorated" in main, "the state saved at exit");
    assert.equal(saved.width, 900);
    assert.equal(saved.maximized, false);
  });
});
