// A release service for update tests: a minisign key pair made here, the real stand-in
// server on free ports, and helpers that make an application folder and publish it as a
// signed release.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freePort } from "./webdriver.mjs";

const MARKER = ".kvor-app-folder";
const run = (cmd, args) => execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

export async function startReleaseService(desktop, server) {
  const data = join(desktop.home, "server");
  run("minisign", ["-G", "-W", "-p", join(desktop.home, "k.pub"), "-s", join(desktop.home, "k.key")]);
  const key = readFileSync(join(desktop.home, "k.pub")).toString("base64");
  const port = await freePort();
  mkdirSync(data, { recursive: true });
  const child = spawn(server, ["--port", String(port), "--payments-port", String(await freePort()),
    "--data-dir", data], { stdio: "ignore" });
  await desktop.until(() => existsSync(join(data, "kvor.db")), Boolean, "the server's database");
  for (;;) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/api/health`)).ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  return {
    /** The shell arguments that point its updater at this service with this key. */
    shellArgs: ["--update-endpoint", `http://127.0.0.1:${port}/api/desktop/updates/{{target}}-{{arch}}/{{current_version}}`,
      "--update-public-key", key],
    /** An application folder holding the given executable. */
    appFolder(name, executable) {
      const folder = join(desktop.home, name);
      mkdirSync(folder, { recursive: true });
      copyFileSync(executable, join(folder, "kvor"));
      run("chmod", ["755", join(folder, "kvor")]);
      writeFileSync(join(folder, MARKER), "");
      return folder;
    },
    /** Publishes the folder as a release; `tamper` changes the archive after it was signed. */
    publish(version, folder, { tamper = false } = {}) {
      const archive = join(desktop.home, `kvor-${version}.tar.gz`);
      run("tar", ["-czf", archive, "-C", folder, "."]);
      run("minisign", ["-S", "-s", join(desktop.home, "k.key"), "-t", `kvor ${version}`, "-m", archive]);
      if (tamper) {
        const bytes = readFileSync(archive);
        bytes[bytes.length >> 1] ^= 0x01;
        writeFileSync(archive, bytes);
      }
      run(server, ["release", "add", "--data-dir", data, "--version", version, "--archive", archive,
        "--signature", `${archive}.minisig`, "--notes", `Kvor ${version}`]);
    },
    stop: () => child.kill("SIGTERM"),
  };
}
