import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { expect, type Page } from "@playwright/test";

/** The newest code the stand-in "mailed" to this address for this purpose (its development outbox). */
export function outboxCode(email: string, purpose: string): string {
  const dataDir = process.env.KVOR_E2E_DATA_DIR;
  if (!dataDir) throw new Error("KVOR_E2E_DATA_DIR is not set");
  const escaped = email.replace(/'/g, "''");
  const code = execFileSync("sqlite3", [
    join(dataDir, "kvor.db"),
    `SELECT code FROM dev_outbox WHERE email = '${escaped}' AND purpose = '${purpose}' ORDER BY id DESC LIMIT 1;`,
  ])
    .toString()
    .trim();
  if (!code) throw new Error(`no ${purpose} code for ${email}`);
  return code;
}

export const uniqueEmail = (tag: string) =>
  `${tag}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@e2e.kvor.local`;

export async function signIn(page: Page, email: string, password: string, at = "/login") {
  await page.goto(at);
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Senha").fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

/** Everything the page keeps locally: storage and the saved query cache. */
export async function localTraces(page: Page) {
  return page.evaluate(async () => {
    const saved = await new Promise<unknown>((resolve) => {
      const open = indexedDB.open("keyval-store");
      open.onupgradeneeded = () => open.result.createObjectStore("keyval");
      open.onerror = () => resolve("error");
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains("keyval")) return resolve(undefined);
        const get = db.transaction("keyval").objectStore("keyval").get("kvor-rq-cache");
        get.onsuccess = () => resolve(get.result as unknown);
        get.onerror = () => resolve("error");
      };
    });
    const entries = (storage: Storage) =>
      Object.fromEntries(
        Array.from({ length: storage.length }, (_, i) => storage.key(i) ?? "").map((key) => [
          key,
          storage.getItem(key),
        ]),
      );
    return { local: entries(localStorage), session: entries(sessionStorage), saved };
  });
}

export async function expectEnterpriseHome(page: Page, name: string) {
  await expect(page.getByRole("heading", { level: 1, name })).toBeVisible();
}
