import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { expect, test, type Browser, type Page } from "@playwright/test";
import { ROUTE_TABLE, type RouteRow } from "../core/app/routeTable";
import { call, freshOwner, type Owner } from "./accounts";

// axe-core checks every screen of the route table and the main dialogs in both themes and both
// languages. One browser and the suite's stand-in serve every visit; a screen is checked once
// it has settled.

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const PASSWORD = "axe-check-7q";

const COMBOS = [
  { language: "pt-BR", theme: "light" },
  { language: "en", theme: "dark" },
  { language: "en", theme: "light" },
  { language: "pt-BR", theme: "dark" },
] as const;
type Combo = (typeof COMBOS)[number];

interface Finding {
  where: string;
  rule: string;
  impact: string;
  help: string;
  targets: string[];
}

/**
 * Serious and critical findings of axe on the page as it stands, or only inside `layer` (an open
 * dialog or menu: the page behind it is hidden from assistive technology while it is open, and
 * was checked on its own).
 */
async function audit(page: Page, where: string, layer?: string): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  // Contrast is read from what is drawn: entrance animations (a fade) end first. Endless ones
  // (spinners) are left running.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
  const violations = await page.evaluate(async (within) => {
    const axe = (
      window as unknown as { axe: { run: (context: unknown, options: object) => Promise<unknown> } }
    ).axe;
    // Toasts come and go on their own timers: one left by the previous screen is caught in the
    // middle of its fade and reads as low contrast. They are not part of the screen under audit.
    const context = within ? { include: [[within]] } : { exclude: [["[data-sonner-toaster]"]] };
    const result = (await axe.run(context, { resultTypes: ["violations"] })) as {
      violations: { id: string; impact: string | null; help: string; nodes: { target: unknown[] }[] }[];
    };
    // A tree row holds buttons of its own (icon, favourite, actions); the label-in-name rule
    // reads their names as the row's visible text, while the row is named by its visible name.
    for (const v of result.violations)
      if (v.id === "label-content-name-mismatch")
        v.nodes = v.nodes.filter((node) => {
          const element = document.querySelector(String(node.target[0]));
          return element?.getAttribute("role") !== "treeitem";
        });
    return result.violations
      .filter((v) => v.nodes.length > 0)
      .map((v) => ({
        id: v.id,
        impact: v.impact ?? "",
        help: v.help,
        targets: v.nodes.slice(0, 5).map((node) => JSON.stringify(node.target)),
      }));
  }, layer ?? null);
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => ({ where, rule: v.id, impact: v.impact, help: v.help, targets: v.targets }));
}

/** Waits until the screen has loaded its data and left every spinner and skeleton. */
async function settle(page: Page) {
  await expect(page.locator("#root")).not.toBeEmpty();
  await expect(page.locator('[aria-busy="true"]')).toHaveCount(0, { timeout: 10_000 });
  await expect(page.getByRole("status").filter({ hasText: /^(Carregando|Loading)\.\.\.$/ })).toHaveCount(0, {
    timeout: 10_000,
  });
  // theme transitions finish before colours are read
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 200))));
}

/**
 * Opens a path inside the running app, as its own links do: the router follows the history
 * change, so each screen is checked without loading the page again.
 */
async function open(page: Page, path: string) {
  await page.evaluate((to) => {
    history.pushState(null, "", to);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

interface Fixture {
  owner: Owner;
  folderId: number;
  taskId: number;
}

const fill = (pattern: string, { owner, folderId, taskId }: Fixture) =>
  pattern.replace(/:([A-Za-z_]+)/g, (_, name: string) => {
    switch (name) {
      case "enterprise_id":
      case "enterprise_uuid":
        return owner.enterprise.uuid;
      case "environment_id":
        return owner.environment.uuid;
      case "folder_id":
        return String(folderId);
      case "task_id":
        return String(taskId);
      default:
        return `a11y-${name}`;
    }
  });

async function openContext(browser: Browser, combo: Combo) {
  const context = await browser.newContext({
    colorScheme: combo.theme,
    locale: combo.language,
    viewport: { width: 1280, height: 800 },
  });
  await context.addInitScript(
    ([language, theme]) => {
      localStorage.setItem("uiLanguage", language);
      localStorage.setItem("theme", theme);
    },
    [combo.language, combo.theme],
  );
  // the server's copies of the preferences answer with the combination checked
  await context.route("**/api/user-language", (route) =>
    route.fulfill({ json: { language: combo.language } }),
  );
  await context.route("**/api/user-theme", (route) => route.fulfill({ json: { theme: combo.theme } }));
  return context;
}

const screens = (rows: RouteRow[]) => rows.filter((row) => !row.placeholder && !row.redirect);

let fixture: Fixture;

test.beforeAll(async ({ request }) => {
  const owner = await freshOwner(request, "a11y", PASSWORD);
  const folder = await call<{ folder?: { id: number }; id?: number }>(
    request,
    "post",
    "/api/folder",
    owner.token,
    {
      name: "Pasta acessível",
      parent_id: null,
      enterprise_id: owner.enterprise.id,
      emoji: "",
    },
  );
  const column = await call<{ pipeline: { id: number } }>(request, "post", "/api/pipeline", owner.token, {
    name: "Coluna",
    enterprise_id: owner.enterprise.id,
    environment_id: owner.environment.id,
    color: "#3b82f6",
    hide: 0,
    photo: "",
  });
  const card = await call<{ card?: { id: number }; id?: number }>(request, "post", "/api/card", owner.token, {
    title: "Tarefa acessível",
    environment_id: owner.environment.id,
    pipeline_id: column.pipeline.id,
  });
  fixture = { owner, folderId: folder.folder?.id ?? folder.id ?? 0, taskId: card.card?.id ?? card.id ?? 0 };
});

for (const combo of COMBOS) {
  test(`no serious or critical findings on any screen or main dialog (${combo.language}, ${combo.theme})`, async ({
    browser,
  }) => {
    test.setTimeout(180_000);
    const findings: Finding[] = [];
    const en = combo.language === "en";

    // signed out: the public screens
    const anonymous = await openContext(browser, combo);
    const publicPage = await anonymous.newPage();
    await publicPage.goto("/login");
    for (const row of screens(ROUTE_TABLE.filter((r) => r.layout === "public"))) {
      await open(publicPage, fill(row.path, fixture));
      await settle(publicPage);
      findings.push(...(await audit(publicPage, `${row.path} (signed out)`)));
    }
    await anonymous.close();

    // signed in: every other screen
    const context = await openContext(browser, combo);
    const page = await context.newPage();
    await page.goto("/login");
    await page.getByLabel("E-mail").fill(fixture.owner.email);
    await page.getByLabel(en ? "Password" : "Senha").fill(PASSWORD);
    await page.getByRole("button", { name: en ? "Sign in" : "Entrar", exact: true }).click();
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 15_000 });
    for (const row of screens(ROUTE_TABLE.filter((r) => r.layout !== "public"))) {
      await open(page, fill(row.path, fixture));
      await settle(page);
      findings.push(...(await audit(page, row.path)));
    }

    // the main dialogs, on the enterprise's home
    await open(page, `/c/${fixture.owner.enterprise.uuid}`);
    await settle(page);
    await page.keyboard.press("Control+k");
    await expect(page.getByRole("dialog", { name: en ? "Global search" : "Busca global" })).toBeVisible();
    await settle(page);
    findings.push(...(await audit(page, "search palette", "[role=dialog]")));
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: en ? /User menu/ : /Menu do usuário/ }).click();
    await expect(page.getByRole("menu")).toBeVisible();
    findings.push(...(await audit(page, "user menu", "[role=menu]")));
    await page.keyboard.press("Escape");

    await page
      .getByRole("button", { name: en ? "Add environment" : "Adicionar ambiente", exact: true })
      .first()
      .click();
    const registration = page.getByRole("dialog");
    await expect(registration).toBeVisible();
    await settle(page);
    findings.push(...(await audit(page, "environment registration dialog", "[role=dialog]")));
    await page
      .getByRole("dialog")
      .getByRole("button", { name: en ? "New environment" : "Novo ambiente" })
      .click();
    const iconButton = registration.getByRole("button", {
      name: en ? "Choose colour or emoji" : "Escolher cor ou emoji",
      exact: true,
    });
    await iconButton.first().click();
    await page.getByRole("tab", { name: "Emoji" }).click();
    await expect(page.getByRole("searchbox", { name: en ? "Search emoji" : "Buscar emoji" })).toBeVisible();
    await settle(page);
    findings.push(...(await audit(page, "emoji picker", "[data-radix-popper-content-wrapper]")));
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await context.close();

    expect(findings, JSON.stringify(findings, null, 1)).toEqual([]);
  });
}
