// The shell's life around its window, on the real `kvor` under Xvfb: titlebar buttons,
// notification clicks, hiding on close, the tray menu and deep links from later launches.
// The user's hand is xdotool on the X server and the fake session bus's test methods.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startDesktop } from "./desktop.mjs";
import { startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const START_LINK = "kvor://app/c/0b7e6d3e-9a53-4d2c-8d0e-2f1b6c1e5a10/chat";

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const gdbus = (dest, path, method, ...args) =>
  execFileSync("gdbus", ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, ...args.map(String)],
    { encoding: "utf8" }).trim();
const tray = (click = "") =>
  gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher.TrayForTest", click);

describe("shell life", () => {
  let desktop, shell, windowId;
  const seen = (event) => shell.execute(`return window.__seen[${JSON.stringify(event)}] ?? []`);
  const visible = async () => (await shell.invoke("plugin:window|is_visible", {})).value;

  before(async () => {
    desktop = await startDesktop(binary);
    shell = await startShellSession({ binary, args: [START_LINK], env: desktop.env });
    await shell.waitFor("return document.readyState === 'complete' && !!window.__KVOR_HOST__");
    await shell.execute(`
      window.__seen = {};
      for (const name of ["titlebar-action", "chat-notification-clicked", "deep-link://new-url"])
        window.__KVOR_HOST__.listen(name, (e) => (window.__seen[name] ??= []).push(e.payload));
      return true;`);
    windowId = xdotool("search", "--onlyvisible", "--name", "^KVOR$").split("\n")[0];
  });
  after(async () => {
    await shell?.close();
    desktop?.stop();
  });

  // Clicks across the title bar from left to right, a few pixels apart (never a double
  // click), and returns the titlebar actions the page received, repeats folded.
  async function sweepTitlebar() {
    await shell.execute("window.__seen['titlebar-action'] = []; return true;");
    for (let x = 2; x <= 150; x += 10) xdotool("mousemove", "--window", windowId, x, 22, "click", "1");
    await shell.execute("return new Promise((done) => setTimeout(() => done(true), 0))");
    const actions = await seen("titlebar-action");
    return actions.filter((a, i) => a !== actions[i - 1]);
  }

  it("keeps the start-up link for the page", async () => {
    assert.deepEqual(await shell.invoke("plugin:deep-link|get_current", {}), { ok: true, value: [START_LINK] });
  });

  it("sends titlebar clicks to the page, and none from a disabled button", async () => {
    // The page itself disables back and forward on its first history entry.
    await shell.waitFor("return location.pathname === '/login'");
    await shell.execute("return new Promise((done) => setTimeout(() => done(true), 200))");
    assert.deepEqual(await sweepTitlebar(), ["toggle-sidebar"]);
    // Enabled, every button reaches the page (which ignores steps its history lacks).
    await shell.invoke("set_nav_enabled", { back: true, forward: true });
    assert.deepEqual(await sweepTitlebar(), ["toggle-sidebar", "back", "forward"]);
    assert.deepEqual(await shell.invoke("set_nav_enabled", { back: false, forward: true }), { ok: true, value: null });
    assert.deepEqual(await sweepTitlebar(), ["toggle-sidebar", "forward"]);
    await shell.invoke("set_nav_enabled", { back: true, forward: true });
  });

  it("routes a notification click to the page", async () => {
    const route = "/c/0b7e6d3e/chat/42";
    await shell.invoke("send_chat_notification",
      { title: "Ana", body: "oi", route, identifier: "kvor-click-1", threadId: "42" });
    const posted = await desktop.until(
      () => desktop.busRecords().find((r) => r.kind === "notify" && r.summary === "Ana"), Boolean, "the notification");
    gdbus("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications.ClickForTest", posted.id);
    await shell.waitFor(`return (window.__seen["chat-notification-clicked"] ?? []).length > 0`);
    assert.deepEqual(await seen("chat-notification-clicked"), [route]);
    const log = readFileSync(join(desktop.dirs.data, "dev.kvor.desktop", "logs", "Kvor.log"), "utf8");
    assert.match(log, /\[KvorNotif\] click → emitting route \/c\/0b7e6d3e\/chat\/42/);
  });

  it("hides on close and Ctrl+W, and comes back from the tray", async () => {
    assert.match(tray(), /^\('Kvor', \['Abrir Kvor', 'Sair'\]\)$/);
    xdotool("windowfocus", "--sync", windowId);
    xdotool("key", "ctrl+w");
    for (let i = 0; i < 50 && (await visible()); i++) await shell.execute("return true");
    assert.equal(await visible(), false);
    tray("Abrir Kvor");
    for (let i = 0; i < 50 && !(await visible()); i++) await shell.execute("return true");
    assert.equal(await visible(), true);

    // The close button sits at the title bar's right end.
    const width = Number(/WIDTH=(\d+)/.exec(xdotool("getwindowgeometry", "--shell", windowId))[1]);
    for (let x = width - 4; x > width - 80 && (await visible()); x -= 6)
      xdotool("mousemove", "--window", windowId, x, 22, "click", "1");
    assert.equal(await visible(), false);
    tray("Abrir Kvor");
    for (let i = 0; i < 50 && !(await visible()); i++) await shell.execute("return true");
    assert.equal(await visible(), true);
  });

  it("hides on the page's window.close(), and a second launch without a link shows the same window", async () => {
    await shell.execute("window.close(); return true;");
    for (let i = 0; i < 50 && (await visible()); i++) await shell.execute("return true");
    assert.equal(await visible(), false);
    const second = spawn(binary, [], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
    const code = await new Promise((done) => second.once("exit", (c, signal) => done(signal ?? c)));
    assert.equal(code, 0);
    for (let i = 0; i < 50 && !(await visible()); i++) await shell.execute("return true");
    assert.equal(await visible(), true);
    assert.deepEqual(xdotool("search", "--onlyvisible", "--name", "^KVOR$").split("\n"), [windowId]);
  });

  it("takes notification clicks only from the notification server", async () => {
    await shell.execute("window.__seen['chat-notification-clicked'] = []; return true;");
    await shell.invoke("send_chat_notification",
      { title: "Forged", body: "x", route: "/c/forged", identifier: "kvor-forged-1", threadId: "" });
    const posted = await desktop.until(
      () => desktop.busRecords().find((r) => r.kind === "notify" && r.summary === "Forged"), Boolean, "the notification");
    // Another program on the bus sends the server's signal: ignored.
    execFileSync("gdbus", ["emit", "--session", "--object-path", "/org/freedesktop/Notifications",
      "--signal", "org.freedesktop.Notifications.ActionInvoked", String(posted.id), "default"]);
    await shell.execute("return new Promise((done) => setTimeout(() => done(true), 300))");
    assert.deepEqual(await seen("chat-notification-clicked"), []);
    gdbus("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications.ClickForTest", posted.id);
    await shell.waitFor(`return (window.__seen["chat-notification-clicked"] ?? []).length > 0`);
    assert.deepEqual(await seen("chat-notification-clicked"), ["/c/forged"]);
  });

  it("hands a link from a second launch to the running page", async () => {
    const link = "kvor://app/c/5d2c7a51-3a47-4d5f-9a1c-6b2f1f0e9d88/chat";
    const second = spawn(binary, [link], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
    const code = await new Promise((done) => second.once("exit", done));
    assert.equal(code, 0);
    await shell.waitFor(`return (window.__seen["deep-link://new-url"] ?? []).length > 0`);
    assert.deepEqual(await seen("deep-link://new-url"), [[link]]);
  });

  it("quits from the tray's Sair after saving the window state", async () => {
    const file = join(desktop.dirs.data, "dev.kvor.desktop", ".window-state.json");
    assert.equal(existsSync(file), false);
    tray("Sair");
    await desktop.until(() => existsSync(file), Boolean, "the window state saved at exit");
  });
});

// A desktop without a tray (stock GNOME): a hidden window could never come back, so
// closing quits; Ctrl+Q quits everywhere. The shell runs as a user starts it.
describe("shell life without a tray", () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop(binary, { bus: false });
  });
  after(() => desktop?.stop());

  async function launch() {
    const child = spawn(binary, [], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
    const exited = new Promise((done) => child.once("exit", (c, signal) => done(signal ?? c)));
    const id = await desktop.until(() => {
      try {
        return xdotool("search", "--onlyvisible", "--pid", child.pid, "--name", "^KVOR$").split("\n")[0];
      } catch {
        return "";
      }
    }, Boolean, "the shell's window");
    // Let the page load before the keys are pressed.
    await new Promise((r) => setTimeout(r, 1500));
    return { child, exited, id };
  }

  for (const [what, keys] of [["closing the window (Ctrl+W)", "ctrl+w"], ["Ctrl+Q", "ctrl+q"]]) {
    it(`quits on ${what} with exit 0 and the window state saved`, async () => {
      const file = join(desktop.dirs.data, "dev.kvor.desktop", ".window-state.json");
      rmSync(file, { force: true });
      const shell = await launch();
      try {
        xdotool("windowfocus", "--sync", shell.id);
        xdotool("key", keys);
        const code = await Promise.race([shell.exited, new Promise((r) => setTimeout(() => r("still running"), 10_000))]);
        assert.equal(code, 0);
        assert.equal(JSON.parse(readFileSync(file, "utf8")).main.width > 0, true);
      } finally {
        shell.child.kill("SIGKILL");
      }
    });
  }
});
