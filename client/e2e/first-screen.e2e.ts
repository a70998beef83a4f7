import { expect, test } from "@playwright/test";

test.describe("first screen", () => {
  test("serves the client with both translation tables and the SPA fallback", async ({ page, request }) => {
    for (const lang of ["pt-BR", "en"]) {
      const table = await request.get(`/locales/${lang}/translation.json`);
      expect(table.ok()).toBe(true);
      expect(table.headers()["content-type"]).toContain("application/json");
    }
    await page.goto("/some/deep/route");
    await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
  });

  test("switches language; the sign-in page stays light under a dark system theme", async ({
    page,
  }, info) => {
    await page.emulateMedia({ colorScheme: "dark" });
    await page.addInitScript(() => localStorage.setItem("theme", "system"));
    await page.goto("/");
    const html = page.locator("html");
    await expect(html).toHaveClass(/\bdark\b/);
    await expect(html).toHaveClass(/force-light/);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe("rgb(255, 255, 255)");
    await page.screenshot({ path: info.outputPath("sign-in-pt-system-dark.png") });
    await page.getByLabel("Idioma").selectOption("en");
    await expect(page.getByRole("heading", { name: "Sign in to Kvor" })).toBeVisible();
    await page.emulateMedia({ colorScheme: "light" });
    await expect(html).not.toHaveClass(/\bdark\b/);
    await page.reload();
    await expect(page.getByRole("heading", { name: "Sign in to Kvor" })).toBeVisible();
  });
});
