// The command bridge and host services of the real shell, driven through WebKitWebDriver
// with a fake session bus standing in for the desktop.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { connect } from "node:net";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { IDLE_MS, startDesktop } from "./desktop.mjs";
import { freePort, startShellSession } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.KVOR_SHELL_BIN ?? resolve(repo, "build/bin/kvor");
const BUNDLE = "dev.kvor.desktop";

function loopbackAnswer(port) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = connect(port, "127.0.0.1", () => socket.write("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("end", () => resolve(Buffer.concat(chunks).toString("latin1")));
    socket.on("error", reject);
  });
}

describe("command bridge", () => {
  let desktop, shell, loopbackPort;
  before(async () => {
    desktop = await startDesktop(binary);
    loopbackPort = await freePort();
    shell = await startShellSession({ binary, args: ["--loopback-port", String(loopbackPort)], env: desktop.env });
    await shell.waitFor("return document.readyState === 'complete' && !!window.__KVOR_HOST__");
  });
  after(async () => {
    await shell?.close();
    desktop?.stop();
  });

  it("gives the page a frozen host object in a secure context", async () => {
    const seen = await shell.execute(`
      const host = window.__KVOR_HOST__;
      window.__KVOR_HOST__ = { invoke: () => "forged" };
      return {
        frozen: Object.isFrozen(host),
        same: window.__KVOR_HOST__ === host,
        kinds: [typeof host.invoke, typeof host.listen],
        secure: window.isSecureContext,
        promise: host.invoke("get_idle_seconds") instanceof Promise,
      };`);
    assert.deepEqual(seen, { frozen: true, same: true, kinds: ["function", "function"], secure: true, promise: true });
  });

  it("answers each command as promised", async () => {
    const cases = [
      ["set_dock_badge", { label: "●" }, { ok: true, value: null }],
      ["set_dock_badge", {}, { ok: true, value: null }],
      ["set_nav_enabled", { back: true, forward: false }, { ok: true, value: null }],
      ["open_native_url", { url: "kvortest://open/me?x=1 2" }, { ok: true, value: true }],
      ["open_native_url", { url: "kvor-unhandled-scheme://x" }, { ok: true, value: false }],
      ["get_idle_seconds", {}, { ok: true, value: IDLE_MS / 1000 }],
      ["set_titlebar_color", { r: 16, g: 32, b: 48, dark: true }, { ok: true, value: null }],
      ["send_chat_notification",
        { title: "Ana <b>", body: "oi <i>x</i> & y", route: "/c/1/chat/2", identifier: "kvor-1", threadId: "2" },
        { ok: true, value: true }],
      ["notification_permission_status", {}, { ok: true, value: "granted" }],
      ["request_native_notification_permission", {}, { ok: true, value: true }],
    ];
    for (const [command, args, expected] of cases)
      assert.deepEqual(await shell.invoke(command, args), expected, command);

    const sound = await shell.invoke("play_notification_sound", {});
    assert.equal(typeof sound.value, "boolean");
    // In the application's own cache folder, private to the user; nothing in the shared temporary folder.
    const file = statSync(join(desktop.dirs.cache, BUNDLE, "kvor-notification.mp3"));
    assert.equal(file.size, 16128);
    assert.equal(file.mode & 0o777, 0o600);
    assert.equal(statSync(join(desktop.dirs.cache, BUNDLE)).mode & 0o777, 0o700);
    assert.deepEqual(readdirSync(desktop.dirs.tmp).filter((f) => f.includes("kvor")), []);

    for (const [command, args, argument] of [
      ["set_nav_enabled", { back: true }, "forward"],
      ["set_titlebar_color", { r: 1, g: 2, b: "3", dark: false }, "b"],
      ["send_chat_notification", { title: "t", body: "b", route: "/", identifier: "i" }, "threadId"],
    ]) {
      const answer = await shell.invoke(command, args);
      assert.equal(answer.ok, false, command);
      assert.match(answer.error, new RegExp(`\`${argument}\`.*\`${command}\``), command);
    }
    const unknown = await shell.invoke("no_such_command", {});
    assert.equal(unknown.ok, false);
    assert.match(unknown.error, /unknown command `no_such_command`/);

    await desktop.until(desktop.openedUrls, (urls) => urls.includes("kvortest://open/me?x=1 2"), "the URL handler ran");
    const records = await desktop.until(desktop.busRecords,
      (r) => r.filter((x) => x.kind === "badge").length >= 2 && r.some((x) => x.kind === "notify"), "bus records");
    const badges = records.filter((r) => r.kind === "badge");
    assert.deepEqual(badges.map((b) => [b.app, b.properties["count-visible"]]),
      [["application://kvor.desktop", true], ["application://kvor.desktop", false]]);
    const note = records.find((r) => r.kind === "notify");
    assert.equal(note.summary, "Ana <b>");
    assert.equal(note.body, "oi &lt;i&gt;x&lt;/i&gt; &amp; y");
    assert.equal(note.hints["x-kvor-thread-id"], "2");
    assert.equal(note.hints.category, "im.received");
  });

  it("replaces a notification posted again under the same identifier", async () => {
    const args = { title: "t", body: "b", route: "/r", identifier: "kvor-same", threadId: "" };
    await shell.invoke("send_chat_notification", args);
    const first = (await desktop.until(desktop.busRecords,
      (r) => r.some((x) => x.summary === "t"), "first post")).find((x) => x.summary === "t");
    await shell.invoke("send_chat_notification", { ...args, title: "t2" });
    const second = (await desktop.until(desktop.busRecords,
      (r) => r.some((x) => x.summary === "t2"), "second post")).find((x) => x.summary === "t2");
    assert.equal(first.replaces, 0);
    assert.equal(second.replaces, first.id);
    assert.equal(first.hints["x-kvor-thread-id"], undefined);
  });

  it("delivers a host event to every listener, each with its own copy", async () => {
    await shell.execute(`
      window.__seen = [];
      const host = window.__KVOR_HOST__;
      host.listen("kvor-test", (e) => { e.payload.list.push("mutated"); window.__seen.push(["a", e.event, e.payload]); });
      host.listen("kvor-test", (e) => window.__seen.push(["b", e.event, e.payload]));
      const off = host.listen("kvor-test", () => window.__seen.push(["removed"]));
      off();`);
    assert.deepEqual(await shell.invoke("plugin:event|emit", { event: "kvor-test", payload: { list: [1] } }),
      { ok: true, value: null });
    const seen = await shell.waitFor("return window.__seen.length >= 2 && window.__seen");
    assert.deepEqual(seen, [
      ["a", "kvor-test", { list: [1, "mutated"] }],
      ["b", "kvor-test", { list: [1] }],
    ]);
  });

  it("refuses window operations outside the permission table and keeps the window's size", async () => {
    const before = await shell.get("/window/rect");
    for (const command of ["plugin:window|set_size", "plugin:window|close", "plugin:window|hide",
      "plugin:window-state|save_window_state"]) {
      const answer = await shell.invoke(command, { label: "main", value: { Logical: { width: 300, height: 200 } } });
      assert.equal(answer.ok, false, command);
      assert.match(answer.error, /not allowed/, command);
    }
    assert.deepEqual((await shell.invoke("plugin:window|show", { label: "main" })).ok, true);
    const after = await shell.get("/window/rect");
    assert.deepEqual([after.width, after.height], [before.width, before.height]);
  });

  it("refuses malformed and oversized calls without harm", async () => {
    const answers = await shell.execute(`
      const call = (c, a) => window.__KVOR_HOST__.invoke(c, a).then((v) => "answered " + v, (e) => String(e.message));
      let deep = {}; for (let i = 0; i < 200; i++) deep = { deep };
      return Promise.all([call(5, {}), call("get_idle_seconds", 42), call("set_dock_badge", { label: "x".repeat(5 * 1024 * 1024) }),
        call("set_dock_badge", { label: deep })]);`);
    assert.equal(answers.length, 4);
    for (const answer of answers) assert.match(answer, /refused|unknown command/, answer);
    assert.deepEqual(await shell.invoke("get_idle_seconds", {}), { ok: true, value: IDLE_MS / 1000 });
  });

  it("leaves the bridge out of reach of a same-origin frame: nothing it sends is done", async () => {
    const before = desktop.busRecords().filter((r) => r.kind === "badge").length;
    const seen = await shell.execute(`
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>frame</p>";
      document.body.append(frame);
      return new Promise((done) => frame.addEventListener("load", async () => {
        const w = frame.contentWindow;
        const tried = [];
        const attempt = async (what, f) => {
          try { tried.push([what, String(await f())]); } catch (e) { tried.push([what, "threw"]); }
        };
        await attempt("own handler", () => w.webkit.messageHandlers.kvorHost.postMessage(
          JSON.stringify({ command: "set_dock_badge", args: { label: "71" } })));
        await attempt("top handler", () => w.top.webkit.messageHandlers.kvorHost.postMessage(
          JSON.stringify({ command: "set_dock_badge", args: { label: "72" } })));
        await attempt("own host object", () => w.__KVOR_HOST__.invoke("set_dock_badge", { label: "73" }));
        // A forged port offered to the page's world from the frame is ignored.
        const forged = new w.MessageChannel();
        w.top.postMessage("kvor-bridge-port", "*", [forged.port2]);
        await new Promise((r) => setTimeout(r, 200));
        frame.remove();
        done({ tried, hasHost: "__KVOR_HOST__" in w });
      }));`);
    assert.deepEqual(seen.tried, [["own handler", "threw"], ["top handler", "threw"], ["own host object", "threw"]]);
    assert.equal(seen.hasHost, false);
    assert.deepEqual(await shell.invoke("get_idle_seconds", {}), { ok: true, value: IDLE_MS / 1000 });
    await shell.invoke("set_dock_badge", { label: "74" });
    const badges = await desktop.until(desktop.busRecords,
      (r) => r.filter((x) => x.kind === "badge").length > before, "the page's own badge");
    assert.deepEqual(badges.filter((r) => r.kind === "badge").slice(before).map((b) => b.properties.count), [74]);
  });

  it("gives a page the main view navigated to nothing of the bridge", async () => {
    const before = desktop.busRecords().filter((r) => r.kind === "badge").length;
    await shell.execute(`location.href = URL.createObjectURL(new Blob(
      ["<!doctype html><title>away</title><p>away</p>"], { type: "text/html" })); return true;`);
    await shell.waitFor("return location.protocol === 'blob:' && document.readyState === 'complete'");
    const seen = await shell.execute(`
      const tried = (() => {
        try {
          return window.webkit.messageHandlers.kvorHost.postMessage(
            JSON.stringify({ command: "set_dock_badge", args: { label: "81" } })).then(() => "posted", () => "rejected");
        } catch { return "threw"; }
      })();
      return Promise.resolve(tried).then((t) => ({ tried: [t], hasHost: "__KVOR_HOST__" in window }));`);
    assert.deepEqual(seen, { tried: ["threw"], hasHost: false });
    await shell.execute("location.href = 'kvor-app://localhost/index.html'; return true;");
    await shell.waitFor("return location.protocol === 'kvor-app:' && document.readyState === 'complete' && !!window.__KVOR_HOST__");
    await shell.invoke("set_dock_badge", { label: "82" });
    const badges = await desktop.until(desktop.busRecords,
      (r) => r.filter((x) => x.kind === "badge").length > before, "the app's badge after coming back");
    assert.deepEqual(badges.filter((r) => r.kind === "badge").slice(before).map((b) => b.properties.count), [82]);
  });

  it("keeps navigation on the app origin and opens other addresses with the system", async () => {
    await shell.execute(`
      const a = document.createElement("a");
      a.href = "https://example.org/blank"; a.target = "_blank"; a.textContent = "out";
      document.body.append(a); a.click(); a.remove();
      location.href = "https://example.org/away";`);
    await desktop.until(desktop.openedUrls,
      (urls) => urls.includes("https://example.org/blank") && urls.includes("https://example.org/away"), "opened outside");
    assert.match(await shell.get("/url"), /^kvor-app:\/\/localhost\//);
    assert.equal((await shell.get("/window/handles")).length, 1);
  });

  it("keeps the store in the app data folder and logs to its log file", async () => {
    const rid = await shell.invoke("plugin:store|load", { path: "kvor-app.json", options: { autoSave: true } });
    assert.equal(rid.ok, true);
    await shell.invoke("plugin:store|set", { rid: rid.value, key: "install_id", value: "e2e-id" });
    assert.deepEqual(await shell.invoke("plugin:store|get", { rid: rid.value, key: "install_id" }),
      { ok: true, value: ["e2e-id", true] });
    const file = join(desktop.dirs.data, BUNDLE, "kvor-app.json");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { install_id: "e2e-id" });
    assert.equal((await shell.invoke("plugin:store|load", { path: "../outside.json" })).ok, false);

    await shell.invoke("plugin:log|log", { level: 4, message: "from the page", location: "e2e" });
    const log = readFileSync(join(desktop.dirs.data, BUNDLE, "logs", "Kvor.log"), "utf8");
    assert.match(log, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[kvor\]\[INFO\] starting Kvor 1\.0\.36$/m);
    assert.match(log, /\]\[webview:e2e\]\[WARN\] from the page$/m);
  });

  it("replaces the page's notification object with the notification service", async () => {
    const permission = await shell.execute(`
      new Notification("Plain title", { body: "plain body" });
      return Notification.requestPermission();`);
    assert.equal(permission, "granted");
    await desktop.until(desktop.busRecords, (r) => r.some((x) => x.summary === "Plain title"), "plain notification");
  });

  it("answers on the loopback port, and a second launch without a link hands over and ends", async () => {
    const expected = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain\r\n" +
      "Content-Length: 2\r\n\r\nok";
    assert.equal(await loopbackAnswer(loopbackPort), expected);
    assert.deepEqual(await shell.invoke("plugin:deep-link|get_current", {}), { ok: true, value: null });
    // One instance per data folder: the second launch shows this one's window and ends.
    const second = spawn(binary, [], { env: { ...process.env, ...desktop.env }, stdio: "ignore" });
    const timer = setTimeout(() => second.kill("SIGKILL"), 10_000);
    const code = await new Promise((done) => second.once("exit", (c, signal) => done(signal ?? c)));
    clearTimeout(timer);
    assert.equal(code, 0);
    assert.equal(await loopbackAnswer(loopbackPort), expected);
    assert.equal(execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^KVOR$"], { encoding: "utf8" }).trim().split("\n").length, 1);
  });
});
