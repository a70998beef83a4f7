import { expect, test } from "@playwright/test";
import { freshOwner } from "./accounts";

// The emoji picker and the phone field under the page's policy, in both languages and themes.

const PASSWORD = "emoji-phone-4k";
const COMBOS = [
  { language: "pt-BR", theme: "light" },
  { language: "en", theme: "dark" },
  { language: "en", theme: "light" },
  { language: "pt-BR", theme: "dark" },
] as const;

test("the icon picker's emoji picker searches, picks with a skin tone and remembers recent emoji", async ({
  browser,
  request,
}, info) => {
  test.setTimeout(120_000);
  const owner = await freshOwner(request, "emoji", PASSWORD);
  for (const combo of COMBOS) {
    const en = combo.language === "en";
    const context = await browser.newContext({ colorScheme: combo.theme });
    await context.addInitScript(
      ([language]) => localStorage.setItem("uiLanguage", language),
      [combo.language],
    );
    await context.route("**/api/user-language", (route) =>
      route.fulfill({ json: { language: combo.language } }),
    );
    await context.route("**/api/user-theme", (route) => route.fulfill({ json: { theme: combo.theme } }));
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      // the desktop app's loopback probe is refused in a plain browser, and logged as a failed resource
      if (message.type() === "error" && !message.text().startsWith("Failed to load resource"))
        problems.push(message.text());
    });
    await page.goto("/login");
    await page.getByLabel("E-mail").fill(owner.email);
    await page.getByLabel(en ? "Password" : "Senha").fill(PASSWORD);
    await page.getByRole("button", { name: en ? "Sign in" : "Entrar", exact: true }).click();
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 15_000 });

    await page
      .getByRole("button", { name: en ? "Add environment" : "Adicionar ambiente", exact: true })
      .first()
      .click();
    const dialog = page.getByRole("dialog");
    await page
      .getByRole("dialog")
      .getByRole("button", { name: en ? "New environment" : "Novo ambiente" })
      .click();
    await dialog
      .getByRole("button", { name: en ? "Choose colour or emoji" : "Escolher cor ou emoji", exact: true })
      .click();
    await page.getByRole("tab", { name: "Emoji" }).click();
    const search = page.getByRole("searchbox", { name: en ? "Search emoji" : "Buscar emoji" });
    await expect(search).toBeFocused();
    // categories of the interface language, drawn from the bundled data
    await expect(page.getByText(en ? "Smileys & emotion" : "Sorrisos e emoção")).toBeVisible();
    await page.screenshot({ path: info.outputPath(`emoji-picker-${combo.language}-${combo.theme}.png`) });
    await page.getByRole("combobox", { name: en ? "Skin tone" : "Tom de pele" }).selectOption("medium");
    await search.fill(en ? "thumbs up" : "polegar para cima");
    await page.locator("button", { hasText: "👍🏽" }).first().click();
    // the pick closes the picker and shows on its button
    await expect(
      dialog.getByRole("button", {
        name: en ? "Choose colour or emoji" : "Escolher cor ou emoji",
        exact: true,
      }),
    ).toContainText("👍🏽");
    await dialog
      .getByRole("button", { name: en ? "Choose colour or emoji" : "Escolher cor ou emoji", exact: true })
      .click();
    await page.getByRole("tab", { name: "Emoji" }).click();
    await expect(
      page.getByRole("group", { name: en ? "Recently used" : "Usados recentemente" }),
    ).toContainText("👍🏽");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await context.close();
    expect(problems).toEqual([]);
  }
});

test("the phone field offers the countries, formats the number and refuses one no country has", async ({
  browser,
}, info) => {
  for (const combo of COMBOS) {
    const en = combo.language === "en";
    const context = await browser.newContext({ colorScheme: combo.theme });
    await context.addInitScript(
      ([language, theme]) => {
        localStorage.setItem("uiLanguage", language);
        localStorage.setItem("theme", theme);
      },
      [combo.language, combo.theme],
    );
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto("/sign-up");
    const country = page.getByRole("combobox", { name: en ? "Country" : "País" });
    await expect(country).toHaveValue("BR");
    const phone = page.getByLabel(en ? "Phone" : "Telefone");
    await phone.fill("11912345678");
    await expect(phone).toHaveValue("(11) 91234-5678");
    const submit = page.getByRole("button", { name: en ? "Create account" : "Criar conta" });
    await submit.click();
    await expect(page.getByText(en ? "Invalid phone number" : "Telefone inválido")).toHaveCount(0);
    await country.selectOption("PT");
    await phone.fill("123");
    await submit.click();
    await expect(page.getByText(en ? "Invalid phone number" : "Telefone inválido")).toBeVisible();
    await page.screenshot({ path: info.outputPath(`phone-field-${combo.language}-${combo.theme}.png`) });
    await context.close();
    expect(problems).toEqual([]);
  }
});
