// The real shell window under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const artifacts = resolve(repo, "build/test-artifacts");

describe("shell window", () => {
  let shell;
  before(async () => {
    shell = await startShellSession({ binary });
  });
  after(async () => {
    await shell?.close();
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
    const png = await shell.get("/screenshot");
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(resolve(artifacts, "shell-window.png"), Buffer.from(png, "base64"));
  });
});
