import { expect, test, type Browser } from "@playwright/test";
import { openSignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// The ⌘K palette against the stand-in's demo data, driven by the keyboard alone.
const PASSWORD = "palette-demo-3c";
const SALES = "5eed0000-0000-4000-8000-000000000002";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function signedIn(browser: Browser, prefs: WindowPrefs = {}) {
  const window = await openSignedInWindow(browser, {
    email: "owner@demo.kvor.local",
    password: PASSWORD,
    baseURL: standIn.url,
    prefs,
  });
  // the shortcut listens once the top bar is there
  await expect(window.page.locator("header").getByRole("button", { name: /^(Buscar|Search)/ })).toBeVisible();
  return window;
}

test("keyboard only: Ctrl+K, type, arrows and Enter open the environment", async ({ browser }) => {
  const { context, page, problems, enterprise } = await signedIn(browser);
  await page.keyboard.press("Control+k");
  const input = page.getByRole("combobox", { name: "Busca global" });
  await expect(input).toBeFocused();
  await expect(page.getByRole("dialog", { name: "Busca global" })).toBeVisible();

  // accents and case are ignored; the name that starts with the text comes first
  await page.keyboard.type("VENDA");
  const options = page.getByRole("option");
  await expect(options.first()).toContainText("Vendas");
  await expect(options.first().locator("mark")).toHaveText("Venda");
  await expect(options.first()).toHaveAttribute("aria-selected", "true");

  // down and back up, then Enter
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  await expect(options.first()).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(`/c/${enterprise}/e/${SALES}/k`);
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // Escape closes and the text is gone on the next opening
  await page.keyboard.press("Control+k");
  await expect(input).toBeFocused();
  await page.keyboard.type("zzzqqq");
  await expect(page.getByText('Nenhum resultado para "zzzqqq".')).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await page.keyboard.press("Control+k");
  await expect(input).toHaveValue("");
  expect(problems).toEqual([]);
  await context.close();
});

test("a task search reaches the task inside its environment", async ({ browser }) => {
  const { context, page, enterprise } = await signedIn(browser);
  await page.keyboard.press("Control+k");
  await expect(page.getByRole("combobox", { name: "Busca global" })).toBeFocused();
  await page.keyboard.type("revisar layout");
  const option = page.getByRole("option").filter({ hasText: "Revisar layout do painel" });
  await expect(option).toBeVisible({ timeout: 10_000 });
  while ((await option.getAttribute("aria-selected")) !== "true") await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`/c/${enterprise}/e/[0-9a-f-]{36}/k\\?task_id=[0-9a-f-]{36}$`));

  // the task opens in its panel, which takes the focus once it has loaded
  await expect(page.getByRole("dialog", { name: "Revisar layout do painel" })).toBeVisible({ timeout: 10_000 });
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null), { timeout: 10_000 })
    .toBe(true);

  // a subtask opens its root task with the subtask inside it, its parent named on the row
  await page.keyboard.press("Control+k");
  await page.keyboard.type("validar contraste");
  const subtask = page.getByRole("option").filter({ hasText: "Validar contraste das cores" });
  await expect(subtask).toContainText("Revisar layout do painel");
  await expect(subtask).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(
    new RegExp(`/c/${enterprise}/e/[0-9a-f-]{36}/k\\?task_id=[0-9a-f-]{36}&open_subtask=[0-9a-f-]{36}$`),
  );
  await context.close();
});

for (const [language, theme] of [
  ["pt-BR", "light"],
  ["pt-BR", "dark"],
  ["en", "light"],
  ["en", "dark"],
] as const) {
  test(`palette screenshot, ${language}, ${theme}`, async ({ browser }, info) => {
    const { context, page } = await signedIn(browser, { language, theme });
    await page.keyboard.press("Control+k");
    await expect(page.getByRole("combobox", { name: /Busca global|Global search/ })).toBeFocused();
    await page.keyboard.type("demo");
    await expect(page.getByRole("option").first()).toContainText("Quadro Demo");
    await expect(page.getByRole("listbox")).toHaveAttribute("aria-busy", "false");
    await expect(page.getByRole("progressbar")).toHaveCount(0);
    await page.screenshot({ path: info.outputPath(`palette-${language}-${theme}.png`) });
    await context.close();
  });
}
