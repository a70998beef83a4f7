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

  test("switches language and follows the dark theme", async ({ page }, info) => {
    await page.emulateMedia({ colorScheme: "dark" });
    await page.goto("/");
    await expect(page.locator("html")).toHaveClass(/dark/);
    await page.screenshot({ path: info.outputPath("sign-in-pt-dark.png") });
    await page.getByLabel("Idioma").selectOption("en");
    await expect(page.getByRole("heading", { name: "Sign in to Kvor" })).toBeVisible();
    await page.emulateMedia({ colorScheme: "light" });
    await expect(page.locator("html")).not.toHaveClass(/dark/);
    await page.screenshot({ path: info.outputPath("sign-in-en-light.png") });
    await page.reload();
    await expect(page.getByRole("heading", { name: "Sign in to Kvor" })).toBeVisible();
  });
});
