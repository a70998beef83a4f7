import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { expect, type Browser, type BrowserContext, type Page } from "@playwright/test";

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

export interface WindowPrefs {
  language?: string;
  theme?: string;
}

export interface SignedInWindow {
  context: BrowserContext;
  page: Page;
  /** Uncaught page errors seen so far; tests expect none. */
  problems: string[];
  /** The uuid of the enterprise the sign-in landed on. */
  enterprise: string;
  close: () => Promise<void>;
}

/**
 * A new browser window signed in as email, on its enterprise's home. The server's copies of
 * language and theme are answered with prefs, so screenshots come out in the wanted ones.
 */
export async function openSignedInWindow(
  browser: Browser,
  {
    email,
    password,
    baseURL,
    viewport = { width: 1280, height: 800 },
    prefs = {},
  }: {
    email: string;
    password: string;
    baseURL?: string;
    viewport?: { width: number; height: number };
    prefs?: WindowPrefs;
  },
): Promise<SignedInWindow> {
  const context = await browser.newContext({
    // without one, the configured base URL applies
    ...(baseURL ? { baseURL } : {}),
    viewport,
    colorScheme: prefs.theme === "dark" ? "dark" : "light",
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (prefs.language)
    await page.route("**/api/user-language", (route) =>
      route.fulfill({ json: { language: prefs.language } }),
    );
  if (prefs.theme)
    await page.route("**/api/user-theme", (route) => route.fulfill({ json: { theme: prefs.theme } }));
  await signIn(page, email, password);
  await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 15_000 });
  const enterprise = /\/c\/([0-9a-f-]{36})/.exec(page.url())?.[1] ?? "";
  return { context, page, problems, enterprise, close: () => context.close() };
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
