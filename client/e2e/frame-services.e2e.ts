import { expect, test, type Browser, type Page } from "@playwright/test";
import { signIn } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

const PASSWORD = "services-demo-5d";
const OWNER = "owner@demo.kvor.local";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(180_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function signedIn(browser: Browser) {
  const context = await browser.newContext({ baseURL: standIn.url });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signIn(page, OWNER, PASSWORD);
  await expect(page.locator("#app-sidebar")).toBeVisible();
  return { context, page, errors };
}

async function choose(page: Page, menuName: RegExp, item: string) {
  await page.getByRole("button", { name: menuName }).click();
  await page.getByRole("menuitemradio", { name: item }).click();
  await page.keyboard.press("Escape");
}

const rootClass = (page: Page) => page.evaluate(() => document.documentElement.className);

test("theme and language switch, persist, and reach the user's other windows", async ({ browser }) => {
  test.setTimeout(120_000);
  const first = await signedIn(browser);
  const second = await signedIn(browser); // another window with its own storage: reached by push
  const sameStorage = await first.context.newPage(); // a tab sharing the first window's storage
  await sameStorage.goto(first.page.url());
  await expect(sameStorage.locator("#app-sidebar")).toBeVisible();
  await expect.poll(() => rootClass(first.page)).toMatch(/\blight\b/);

  await choose(first.page, /Menu do usuário/, "Escuro");
  await expect.poll(() => rootClass(first.page)).toMatch(/\bdark\b/);
  await expect.poll(() => rootClass(sameStorage)).toMatch(/\bdark\b/);
  await expect.poll(() => rootClass(second.page)).toMatch(/\bdark\b/);

  await choose(first.page, /Menu do usuário/, "English");
  await expect(first.page.getByRole("button", { name: /User menu/ })).toBeVisible();
  await expect(first.page.locator("html")).toHaveAttribute("lang", "en");
  await expect(sameStorage.locator("html")).toHaveAttribute("lang", "en");
  await expect(second.page.locator("html")).toHaveAttribute("lang", "en");
  await expect(second.page.getByRole("button", { name: /User menu/ })).toBeVisible();

  // Both survive a reload, and a fresh window of the same user takes them from the server.
  await first.page.reload();
  await expect(first.page.getByRole("button", { name: /User menu/ })).toBeVisible();
  expect(await rootClass(first.page)).toMatch(/\bdark\b/);
  const fresh = await signedIn(browser);
  await expect.poll(() => rootClass(fresh.page)).toMatch(/\bdark\b/);
  await expect(fresh.page.getByRole("button", { name: /User menu/ })).toBeVisible();
  await fresh.page.screenshot({ path: test.info().outputPath("dark-en.png") });

  await choose(second.page, /User menu/, "Light");
  await expect.poll(() => rootClass(first.page)).toMatch(/\blight\b/);
  await choose(second.page, /User menu/, "Português (BR)");
  await expect(first.page.getByRole("button", { name: /Menu do usuário/ })).toBeVisible();

  for (const window of [first, second, fresh]) expect(window.errors).toEqual([]);
  await Promise.all([first.context.close(), second.context.close(), fresh.context.close()]);
});

test("going offline shows the overlay; trying again while offline keeps the app; coming back shows the toast", async ({
  browser,
}) => {
  const { context, page, errors } = await signedIn(browser);
  const url = page.url();
  await context.setOffline(true);
  const overlay = page.getByRole("alertdialog", { name: "Conexão Perdida" });
  await expect(overlay).toBeVisible();
  await page.screenshot({ path: test.info().outputPath("offline-pt-light.png") });

  await overlay.getByRole("button", { name: "Tentar novamente" }).click();
  await expect(overlay.getByText("Ainda sem conexão. Tente novamente em instantes.")).toBeVisible();
  expect(page.url()).toBe(url);
  await expect(page.locator("#app-sidebar")).toBeAttached();

  await context.setOffline(false);
  await expect(overlay).toBeHidden();
  await expect(page.getByText("Você está online novamente!")).toBeVisible();
  await expect(page.getByText("Sua conexão foi restaurada.")).toBeVisible();
  expect(errors).toEqual([]);
  await context.close();
});
