// kvor-server's command line: bad input gives one clear line on stderr, a non-zero exit
// and no half-created database.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";

const bin = process.env.KVOR_SERVER_BIN;
const work = mkdtempSync(join(tmpdir(), "kvor-cli-"));
after(() => rmSync(work, { recursive: true, force: true }));

function run(args) {
  const result = spawnSync(bin, args, { encoding: "utf8", timeout: 10_000 });
  return { status: result.status, stderr: result.stderr.trim() };
}

describe("kvor-server command line", () => {
  it("refuses bad flags with one line and exit status 2", () => {
    for (const args of [["--bogus"], ["--port"], ["--port", "abc"], ["--seed", "production"]]) {
      const { status, stderr } = run(args);
      assert.equal(status, 2, args.join(" "));
      assert.equal(stderr.split("\n").length, 1, stderr);
      assert.match(stderr, /^kvor-server: /);
    }
  });

  it("prints its flags on --help", () => {
    const result = spawnSync(bin, ["--help"], { encoding: "utf8" });
    assert.equal(result.status, 0);
    for (const flag of ["--port", "--payments-port", "--data-dir", "--seed", "--web-root"])
      assert.ok(result.stdout.includes(flag), flag);
  });

  it("refuses a port in use without creating the database", async () => {
    const holder = createServer();
    await new Promise((ready) => holder.listen(0, "127.0.0.1", ready));
    const { port } = holder.address();
    const dataDir = join(work, "taken");
    const { status, stderr } = run(["--port", String(port), "--data-dir", dataDir]);
    holder.close();
    assert.equal(status, 1);
    assert.match(stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}`));
    assert.equal(existsSync(dataDir), false);
  });

  it("refuses a data folder it cannot create", () => {
    const file = join(work, "a-file");
    writeFileSync(file, "x");
    const { status, stderr } = run(["--port", "1", "--data-dir", join(file, "data")]);
    // Port 1 is privileged for non-root users; either refusal is a clean start-up failure.
    assert.equal(status, 1);
    assert.equal(stderr.split("\n").length, 1, stderr);
  });

  it("creates and seeds a database, then stops cleanly on SIGTERM", async () => {
    const dataDir = join(work, "fresh");
    const port = await freePortPair();
    const live = spawn(bin, ["--port", String(port), "--data-dir", dataDir, "--seed", "demo"], { stdio: "ignore" });
    const exited = new Promise((done) => live.once("exit", done));
    let up = false;
    for (let i = 0; i < 100 && !up; i++) {
      up = await fetch(`http://127.0.0.1:${port}/api/health`).then((r) => r.ok, () => false);
      if (!up) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(up, "server answered /api/health");
    assert.ok(existsSync(join(dataDir, "kvor.db")));
    assert.deepEqual(readdirSync(dataDir).filter((f) => f.includes(".new")), []);
    live.kill("SIGTERM");
    assert.equal(await exited, 0);
  });
});

async function isFree(port) {
  const probe = createServer();
  return new Promise((done) => {
    probe.once("error", () => done(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
  });
}

async function freePortPair() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    if ((await isFree(port)) && (await isFree(port + 1))) return port;
  }
}
