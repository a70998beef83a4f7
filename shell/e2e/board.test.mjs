// The road of one card move between the desktop shell and a browser: the real `kvor` under
// Xvfb (driven through WebKitWebDriver, dragged with xdotool on the X server) and Debian's
// Chromium (through Playwright) show the same board of one kvor-server, as two members of
// the enterprise; a card moved in either window shows in its new column in the other
// within a second, without a reload.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startDesktop } from "./desktop.mjs";
import { startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const server = process.env.KVOR_SERVER_BIN ?? join(dirname(binary), "kvor-server");
const webRoot = process.env.KVOR_WEB_ROOT ?? resolve(repo, "client/dist");
const artifacts = resolve(repo, "build/test-artifacts");
const { chromium } = createRequire(join(repo, "client/package.json"))("@playwright/test");

// The shell's web client carries the local build's addresses: the API and the push socket
// on 127.0.0.1:8787, the payments API on 8788. The server must listen there.
const PORT = 8787;
const ORIGIN = `http://127.0.0.1:${PORT}`;
const PASSWORD = "shell-board-3c";
const BOARD = "5eed0000-0000-4000-8000-000000000001";

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

const portFree = (port) =>
  new Promise((done) => {
    const probe = createServer();
    probe.once("error", () => done(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
  });

/**
 * In-page: notes the time at which a card titled `title` is first seen in the column called
 * `column` (in `window.__kvorSeenAt`), so the wait is timed by the page and not by the polling.
 */
function watchFor(column, title) {
  window.__kvorSeenAt = null;
  const check = () => {
    if (window.__kvorSeenAt !== null) return;
    const holds = [...document.querySelectorAll('[data-testid="board-column"]')].some(
      (node) =>
        node.getAttribute("aria-label") === column &&
        [...node.querySelectorAll('[data-testid="card-title"]')].some((text) => text.textContent === title),
    );
    if (holds) window.__kvorSeenAt = Date.now();
  };
  new MutationObserver(check).observe(document.body, { childList: true, subtree: true, characterData: true });
  check();
  return true;
}

/** In-page: the titles of the cards in the column called `name`. */
const titlesScript = (name) => `return [...document.querySelectorAll('[data-testid="board-column"]')]
  .filter((c) => c.getAttribute("aria-label") === ${JSON.stringify(name)})
  .flatMap((c) => [...c.querySelectorAll('[data-testid="card-title"]')].map((t) => t.textContent));`;

describe("the card-move road between the shell and a browser", () => {
  let desktop, serverProcess, shell, browser, page, windowId;

  before(async () => {
    for (const port of [PORT, PORT + 1])
      assert.ok(await portFree(port), `port ${port} is taken: the shell's built-in server address needs it`);
    desktop = await startDesktop(binary, { bus: false });
    const data = join(desktop.home, "server");
    mkdirSync(data, { recursive: true });
    serverProcess = spawn(
      server,
      ["--port", String(PORT), "--payments-port", String(PORT + 1), "--data-dir", data, "--web-root", webRoot,
        "--seed", "demo"],
      { env: { ...process.env, KVOR_DEMO_PASSWORD: PASSWORD }, stdio: ["ignore", "ignore", "inherit"] },
    );
    await desktop.until(() => serverProcess.exitCode, (code) => code === null, "the server running");
    for (const deadline = Date.now() + 20_000; ; ) {
      try {
        if ((await fetch(`${ORIGIN}/api/health`)).ok) break;
      } catch {
        if (Date.now() > deadline) throw new Error("kvor-server did not come up");
        await sleep(100);
      }
    }

    // The browser window: Mila on the demo board.
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu"],
    });
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`${ORIGIN}/login`);
    await page.getByLabel("E-mail").fill("mila@demo.kvor.local");
    await page.getByLabel("Senha").fill(PASSWORD);
    await page.getByRole("button", { name: "Entrar", exact: true }).click();
    await page.waitForURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 30_000 });
    const enterprise = /\/c\/([0-9a-f-]{36})/.exec(page.url())[1];
    await page.goto(`${ORIGIN}/c/${enterprise}/e/${BOARD}/k`);
    await page.getByTestId("board-card").first().waitFor({ timeout: 20_000 });

    // The shell window: the owner on the same board, signed in through its own form.
    shell = await startShellSession({ binary, env: desktop.env });
    await shell.waitFor("return document.readyState === 'complete' && !!window.__KVOR_HOST__");
    // signed out, the shell opens on the sign-in form
    await shell.waitFor("return !!document.querySelector('input[type=password]')", { timeout: 30_000 });
    const type = async (selector, text) => {
      const found = await shell.post("/element", { using: "css selector", value: selector });
      await shell.post(`/element/${Object.values(found)[0]}/value`, { text });
    };
    await type("input[type=email]", "owner@demo.kvor.local");
    await type("input[type=password]", PASSWORD);
    const submit = await shell.post("/element", {
      using: "xpath",
      value: "//button[normalize-space()='Entrar']",
    });
    await shell.post(`/element/${Object.values(submit)[0]}/click`);
    await shell.waitFor("return /^\\/c\\/[0-9a-f-]{36}$/.test(location.pathname)", { timeout: 30_000 });
    // a deep link moves the running page to the board
    await shell.invoke("plugin:event|emit", {
      event: "deep-link://new-url",
      payload: [`kvor://app/c/${enterprise}/e/${BOARD}/k`],
    });
    await shell.waitFor("return document.querySelectorAll('[data-testid=board-card]').length > 0", {
      timeout: 30_000,
    });
    windowId = xdotool("search", "--onlyvisible", "--name", "^KVOR$").split("\n")[0];
  });

  after(async () => {
    await browser?.close();
    await shell?.close();
    serverProcess?.kill("SIGTERM");
    desktop?.stop();
  });

  /** Waits for the watched card; returns the milliseconds from `since` to when the page saw it. */
  async function seenAfter(readSeenAt, since, what) {
    for (;;) {
      const at = await readSeenAt();
      if (typeof at === "number") return at - since;
      if (Date.now() - since > 5_000) throw new Error(`never happened: ${what}`);
      await sleep(50);
    }
  }

  it("a card dragged in the browser shows in its new column in the shell within a second", async () => {
    const title = "Corrigir login no Safari";
    assert.ok((await shell.execute(titlesScript("A fazer"))).includes(title));
    const card = page.getByTestId("board-card").filter({ hasText: title });
    const from = await card.boundingBox();
    const to = await page.getByRole("region", { name: "Em andamento", exact: true }).boundingBox();
    await page.mouse.move(from.x + 40, from.y + 15);
    await page.mouse.down();
    await page.mouse.move(from.x + 50, from.y + 25, { steps: 4 });
    await page.mouse.move(to.x + to.width / 2, to.y + 60, { steps: 12 });
    await shell.execute(`return (${watchFor})(...arguments)`, "Em andamento", title);
    await page.mouse.up();
    const dropped = Date.now();
    const took = await seenAfter(
      () => shell.execute("return window.__kvorSeenAt"),
      dropped,
      "the card in the shell's Em andamento column",
    );
    assert.ok(took <= 1_000, `the shell showed the move after ${took} ms`);
    assert.ok(!(await shell.execute(titlesScript("A fazer"))).includes(title), "it left A fazer in the shell");
  });

  it("a card dragged in the shell shows in its new column in the browser within a second", async () => {
    // two columns that fit the shell's window side by side
    const [title] = await shell.execute(titlesScript("Em andamento"));
    assert.ok(title, "Em andamento holds a card");
    // page coordinates are the window's: the shell's web view fills its window
    const geometry = await shell.execute(`
      const card = [...document.querySelectorAll('[data-testid="board-column"]')]
        .find((c) => c.getAttribute("aria-label") === "Em andamento")
        .querySelector('[data-testid="board-card"]').getBoundingClientRect();
      const column = [...document.querySelectorAll('[data-testid="board-column"]')]
        .find((c) => c.getAttribute("aria-label") === "A fazer").getBoundingClientRect();
      return { x: card.x + 30, y: card.y + 15, toX: column.x + column.width / 2, toY: column.y + 60 };`);
    // where the X pointer lands in the page: the window may draw a frame around the web view
    await shell.execute(`window.__kvorPointer = null;
      addEventListener("pointermove", (e) => (window.__kvorPointer = [e.clientX, e.clientY]), { once: true });
      return true;`);
    xdotool("mousemove", "--window", windowId, 200, 400);
    xdotool("mousemove", "--window", windowId, 201, 401);
    const [pageX, pageY] = await shell.waitFor("return window.__kvorPointer");
    const dx = 201 - pageX;
    const dy = 401 - pageY;
    const move = (x, y) => xdotool("mousemove", "--window", windowId, Math.round(x + dx), Math.round(y + dy));
    move(geometry.x, geometry.y);
    xdotool("mousedown", "1");
    await sleep(100);
    // a few short moves first, so the press turns into a drag before the long path
    for (let step = 1; step <= 4; step++) {
      move(geometry.x + 4 * step, geometry.y + 4 * step);
      await sleep(50);
    }
    for (let step = 1; step <= 12; step++) {
      move(
        geometry.x + ((geometry.toX - geometry.x) * step) / 12,
        geometry.y + ((geometry.toY - geometry.y) * step) / 12,
      );
      await sleep(30);
    }
    await page.evaluate(`(${watchFor})("A fazer", ${JSON.stringify(title)})`);
    // the drop line in the target column: the page has followed the pointer there. On a busy
    // machine the web view can miss the last moves; small moves over the target repeat them.
    const lineInTarget = `return document.querySelector('[data-testid=drop-line]')
        ?.closest('[data-testid=board-column]')?.getAttribute('aria-label') === 'A fazer'`;
    const started = Date.now();
    for (let wiggle = 0; !(await shell.execute(lineInTarget)); wiggle++) {
      assert.ok(Date.now() - started < 8_000, "the shell's drop line never reached A fazer");
      move(geometry.toX + (wiggle % 2 ? 3 : -3), geometry.toY + (wiggle % 3));
      await sleep(250);
    }
    xdotool("mouseup", "1");
    const dropped = Date.now();
    const took = await seenAfter(
      () => page.evaluate(() => window.__kvorSeenAt),
      dropped,
      "the card in the browser's A fazer column",
    );
    assert.ok(took <= 1_000, `the browser showed the move after ${took} ms`);
    assert.ok((await shell.execute(titlesScript("A fazer"))).includes(title), "the shell kept its own move");
    assert.ok(!(await shell.execute(titlesScript("Em andamento"))).includes(title), "it left Em andamento");
    mkdirSync(artifacts, { recursive: true });
    xdotool("mousemove", "--window", windowId, 5, 300);
    execFileSync("import", ["-window", windowId, join(artifacts, "shell-board-after-move.png")]);
  });
});
