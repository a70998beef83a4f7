import { expect, test, type Page } from "@playwright/test";
import { freshOwner, type Owner } from "./accounts";
import { openSignedInWindow } from "./helpers";

// The frame never goes blank and never shows a developer page: malformed addresses, a
// screen whose code fails to load and a start while the server is unreachable each end on
// a page a person can read and leave.
const PASSWORD = "quadro-nunca-vazio-5";
const COMBOS = [
  ["pt-BR", "light"],
  ["en", "dark"],
  ["pt-BR", "dark"],
  ["en", "light"],
] as const;
const TEXT = {
  "pt-BR": { home: "Voltar ao início", offline: "Conexão Perdida", signIn: "Entrar no Kvor" },
  en: { home: "Back to home", offline: "Connection Lost", signIn: "Sign in to Kvor" },
};

let owner: Owner;
test.beforeAll(async ({ request }) => {
  owner = await freshOwner(request, "erros", PASSWORD);
});

async function expectNoDeveloperPage(page: Page) {
  const body = page.locator("body");
  await expect(body).not.toContainText("Unexpected Application Error");
  await expect(body).not.toContainText("URI malformed");
  await expect(body).not.toContainText(/at \w+ \(.*:\d+:\d+\)/);
}

test.describe("a frame that never goes blank", () => {
  test.setTimeout(120_000);

  test("malformed escapes in the address keep their raw text instead of taking the app down", async ({
    browser,
  }) => {
    const window = await openSignedInWindow(browser, { email: owner.email, password: PASSWORD });
    const { page } = window;
    for (const path of [
      "/c/%E0%A4%A/",
      `/c/${owner.enterprise.uuid}/e/%zz/k`,
      `/c/${owner.enterprise.uuid}/f/%E0%A4%A`,
      `/e/%zz/k`,
      `/recover-account/%zz/%E0%A4%A`,
    ]) {
      await page.goto(path);
      // the app is there: its frame or a screen of its own, never an empty root
      await expect(page.locator("#root")).not.toBeEmpty();
      await expect(page.locator("#root :is(main, [role=alert], nav, h1)").first()).toBeVisible({
        timeout: 15_000,
      });
      await expectNoDeveloperPage(page);
    }
    expect(window.problems.filter((p) => /URI malformed/.test(p))).toEqual([]);
    await window.close();
  });

  for (const [language, theme] of COMBOS) {
    test(`a screen that fails shows the error page in the app's layout, ${language}, ${theme}`, async ({
      browser,
    }, info) => {
      const window = await openSignedInWindow(browser, {
        email: owner.email,
        password: PASSWORD,
        prefs: { language, theme },
      });
      const { page } = window;
      // the environments screen's code cannot be fetched (a release replaced it, say)
      await page.route(/\/assets\/EnvironmentsScreen-[^/]*\.js$/, (route) => route.abort());
      await page.goto(`/c/${owner.enterprise.uuid}/environments`);
      const error = page.getByTestId("error-page");
      await expect(error).toBeVisible({ timeout: 20_000 });
      await expect(error.getByRole("link", { name: TEXT[language].home })).toHaveAttribute("href", "/");
      // inside the frame: the sidebar is still there
      await expect(page.getByRole("tree")).toBeVisible();
      await expectNoDeveloperPage(page);
      await page.screenshot({ path: info.outputPath(`error-page-${language}-${theme}.png`) });
      await page.unroute(/\/assets\/EnvironmentsScreen-[^/]*\.js$/);
      await error.getByRole("link", { name: TEXT[language].home }).click();
      await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}\/?$/, { timeout: 15_000 });
      await window.close();
    });

    test(`a start with the server unreachable renders, shows the offline overlay and recovers, ${language}, ${theme}`, async ({
      browser,
    }, info) => {
      const window = await openSignedInWindow(browser, {
        email: owner.email,
        password: PASSWORD,
        prefs: { language, theme },
      });
      const { page } = window;
      // The page's own files are there (the desktop shell carries them); the server is not.
      await page.evaluate((code) => localStorage.setItem("uiLanguage", code), language);
      const down = (route: import("@playwright/test").Route) => route.abort("connectionrefused");
      await page.route("**/locales/**", down);
      await page.route("**/api/**", down);
      await page.route("**/index.html", down);
      await page.goto(`/c/${owner.enterprise.uuid}`);
      const overlay = page.getByTestId("offline-overlay");
      await expect(overlay).toBeVisible({ timeout: 20_000 });
      // its texts ship with the app: readable before any table arrives
      await expect(overlay.getByRole("heading", { name: TEXT[language].offline })).toBeVisible();
      await page.screenshot({ path: info.outputPath(`offline-start-${language}-${theme}.png`) });
      await expectNoDeveloperPage(page);
      // the server is back: the tables load on the next try and the overlay goes
      await page.unroute("**/locales/**");
      await page.unroute("**/api/**");
      await page.unroute("**/index.html");
      await expect(overlay).toBeHidden({ timeout: 30_000 });
      await expectNoDeveloperPage(page);
      await window.close();
    });
  }

  test("a translation table that fails falls back to the other language, then loads on retry", async ({
    page,
  }) => {
    await page.addInitScript(() => localStorage.setItem("uiLanguage", "en"));
    let refused = 0;
    await page.route("**/locales/en/translation.json", (route) =>
      refused++ < 1 ? route.fulfill({ status: 503, body: "" }) : route.continue(),
    );
    await page.goto("/login");
    // Portuguese stands in while English is missing; the retry brings English back
    await expect(page.getByRole("heading", { name: TEXT["pt-BR"].signIn })).toBeVisible();
    await expect(page.getByRole("heading", { name: TEXT.en.signIn })).toBeVisible({ timeout: 15_000 });
  });

  test("a malformed language cookie is ignored", async ({ page, context, baseURL }) => {
    await context.addCookies([
      { name: "i18next", value: "%E0%A4%A", url: baseURL ?? "" },
      { name: "uiLanguage", value: "%zz", url: baseURL ?? "" },
    ]);
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto("/login");
    await expect(page.getByRole("heading", { name: TEXT["pt-BR"].signIn })).toBeVisible();
    expect(errors).toEqual([]);
  });
});
