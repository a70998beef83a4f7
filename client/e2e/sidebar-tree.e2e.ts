import { expect, test, type Browser, type Locator, type Page } from "@playwright/test";
import { openSignedInWindow, type SignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Its own stand-in with a known demo password: Olivia owns the demo enterprise, Mila is a
// member. The demo tree: the folder "Projetos" holding "Produto", which holds "Quadro Demo";
// at the root "Vendas" (public) and "Diretoria" (private, not Mila's).
const PASSWORD = "tree-demo-4c";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 120_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

type Window = SignedInWindow;

async function openHome(browser: Browser, email: string, prefs: WindowPrefs = {}): Promise<Window> {
  const window = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    prefs,
  });
  await expect(tree(window.page)).toBeVisible({ timeout: 15_000 });
  return window;
}

const tree = (page: Page) => page.getByRole("tree");
const item = (page: Page, name: string) => tree(page).getByRole("treeitem", { name, exact: true });
/** The clickable row of a tree item (its own line, not its sub-tree). */
const row = (page: Page, name: string) => item(page, name).locator("> div").first();

/** The REST API with the page's own session. */
async function api<T = unknown>(page: Page, method: string, path: string, body?: unknown): Promise<T> {
  return page.evaluate(
    async ({ method, path, body }) => {
      const response = await fetch(`/api${path}`, {
        method,
        headers: {
          Authorization: `Bearer ${localStorage.getItem("token") ?? ""}`,
          "Content-Type": "application/json",
          Accept: "application/json",
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
      return (text ? JSON.parse(text) : null) as T;
    },
    { method, path, body },
  );
}

/** Drags one row onto another with the mouse, ending at `at` of the target's height. */
async function drag(page: Page, from: Locator, to: Locator, at = 0.5) {
  await from.scrollIntoViewIfNeeded();
  const source = await from.boundingBox();
  if (!source) throw new Error("source row not on screen");
  // by the name: the chevron and the row's buttons do not start a drag
  const x = source.x + source.width / 2;
  await page.mouse.move(x, source.y + source.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, source.y + source.height / 2 + 12, { steps: 4 });
  const target = await to.boundingBox();
  if (!target) throw new Error("target row not on screen");
  await page.mouse.move(target.x + 60, target.y + target.height * at, { steps: 12 });
  await page.mouse.move(target.x + 61, target.y + target.height * at, { steps: 2 });
  await page.mouse.up();
}

test("a folder made in the dialog takes an environment dragged into it; the order survives a reload", async ({
  browser,
}) => {
  const owner = await openHome(browser, "owner@demo.kvor.local");
  const { page } = owner;
  const roots = () =>
    tree(page)
      .locator('> li[role="treeitem"]')
      .evaluateAll((items) => items.map((element) => element.getAttribute("aria-label")));
  // the seed: "Projetos" (holding "Produto", which holds "Quadro Demo"), then the root environments
  await expect.poll(roots).toEqual(["Projetos", "Diretoria", "Vendas"]);

  // a root folder through the registration dialog
  await page.getByRole("button", { name: "Adicionar ambiente", exact: true }).first().click();
  await page.getByRole("button", { name: "Nova pasta", exact: true }).click();
  await page.getByPlaceholder("Nome da pasta").fill("Clientes");
  await page.getByRole("button", { name: "Cadastrar", exact: true }).click();
  await expect.poll(roots).toEqual(["Projetos", "Clientes", "Diretoria", "Vendas"]);

  // a sub-folder from the folder's menu; the parent opens to show it
  await row(page, "Clientes").hover();
  await page.getByRole("button", { name: 'Opções da pasta "Clientes"' }).click();
  await page.getByRole("menuitem", { name: "Nova subpasta" }).click();
  await page.getByPlaceholder("Minha pasta").fill("Arquivo");
  await page.getByRole("button", { name: "Criar", exact: true }).click();
  await expect(page.getByText("Subpasta criada")).toBeVisible();
  await expect(item(page, "Clientes")).toHaveAttribute("aria-expanded", "true");
  await expect(item(page, "Clientes").getByRole("treeitem", { name: "Arquivo", exact: true })).toBeVisible();

  // Vendas onto the middle of Clientes: the move call, not only the order
  await drag(page, row(page, "Vendas"), row(page, "Clientes"), 0.5);
  await expect(item(page, "Clientes").getByRole("treeitem", { name: "Vendas", exact: true })).toBeVisible();
  await expect.poll(roots).toEqual(["Projetos", "Clientes", "Diretoria"]);

  // Clientes onto the top quarter of Projetos: placed before it
  await drag(page, row(page, "Clientes"), row(page, "Projetos"), 0.1);
  await expect.poll(roots).toEqual(["Clientes", "Projetos", "Diretoria"]);

  // a folder never goes into its own sub-folder
  await drag(page, row(page, "Clientes"), row(page, "Arquivo"), 0.5);
  await page.waitForTimeout(300);
  await expect(item(page, "Clientes").getByRole("treeitem", { name: "Arquivo", exact: true })).toBeVisible();
  expect(await roots()).toEqual(["Clientes", "Projetos", "Diretoria"]);

  // closed, then everything read back from the server
  const saved = page.waitForResponse(
    (response) =>
      response.url().includes("/api/folder/sidebar-style") && response.request().method() === "PUT",
  );
  await row(page, "Clientes").getByRole("button", { name: "Recolher" }).click();
  await expect(item(page, "Clientes")).toHaveAttribute("aria-expanded", "false");
  expect((await saved).ok()).toBe(true);
  // the saved query cache is written a moment after a change
  await page.waitForTimeout(1500);
  await page.reload();
  await expect.poll(roots).toEqual(["Clientes", "Projetos", "Diretoria"]);
  await expect(item(page, "Clientes")).toHaveAttribute("aria-expanded", "false");
  await row(page, "Clientes").getByRole("button", { name: "Expandir" }).click();
  await expect(item(page, "Clientes").getByRole("treeitem", { name: "Vendas", exact: true })).toBeVisible();

  // the folder page lists its environments and opens them
  await row(page, "Clientes").click();
  await expect(page).toHaveURL(/\/f\/\d+$/);
  await expect(page.getByRole("heading", { level: 1, name: "Clientes" })).toBeVisible();
  await page.getByRole("button", { name: "Acessar Ambiente" }).click();
  await expect(page).toHaveURL(/\/e\/[0-9a-f-]{36}\/k$/);

  expect(owner.problems).toEqual([]);
  await owner.close();
});

test("another member's window shows a new environment without a reload; favourites follow the tree", async ({
  browser,
}) => {
  const owner = await openHome(browser, "owner@demo.kvor.local");
  const mila = await openHome(browser, "mila@demo.kvor.local");
  await expect(item(mila.page, "Projetos")).toBeVisible();
  // a member sees no add button or row menus
  await expect(mila.page.getByRole("button", { name: "Adicionar ambiente", exact: true })).toHaveCount(0);

  const me = await owner.page.evaluate(
    () => JSON.parse(localStorage.getItem("user") ?? "{}") as { id: number },
  );
  const enterpriseId = await owner.page.evaluate(
    () => (JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "{}") as { id: number }).id,
  );
  await api(owner.page, "POST", "/environment", {
    name: "Marketing",
    user_id: me.id,
    enterprise_id: enterpriseId,
    permission: "public",
    photo: "📣",
    folder_id: null,
    lead: true,
    color: "#6366f1",
  });
  await expect(item(mila.page, "Marketing")).toBeVisible({ timeout: 5_000 });
  await expect(item(owner.page, "Marketing")).toBeVisible({ timeout: 5_000 });

  // a favourite, for the member only
  await row(mila.page, "Marketing").hover();
  await row(mila.page, "Marketing").getByRole("button", { name: "Adicionar aos favoritos" }).click();
  const favourites = mila.page.getByTestId("tree-favourites");
  await expect(favourites.getByRole("button", { name: "Marketing" })).toBeVisible();
  await mila.page.reload();
  await expect(
    mila.page.getByTestId("tree-favourites").getByRole("button", { name: "Marketing" }),
  ).toBeVisible();
  await expect(owner.page.getByTestId("tree-favourites")).toHaveCount(0);

  // the keyboard: to the last row, Enter opens it
  await item(mila.page, "Projetos").focus();
  await mila.page.keyboard.press("End");
  await expect(item(mila.page, "Marketing")).toBeFocused();
  await mila.page.keyboard.press("Enter");
  await expect(mila.page).toHaveURL(/\/e\/[0-9a-f-]{36}\/k$/);

  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.close();
  await mila.close();
});

test("deleting the last environment offers its replacement; another refusal shows its message", async ({
  browser,
}) => {
  const owner = await openHome(browser, "owner@demo.kvor.local");
  const { page } = owner;
  // the server refuses with its own code when this is the last active environment
  await page.route("**/api/environment/*", (route) =>
    route.request().method() === "DELETE"
      ? route.fulfill({
          status: 403,
          json: { message: "Este é o último ambiente ativo.", code: "last_environment" },
        })
      : route.fallback(),
  );
  await row(page, "Diretoria").hover();
  await page.getByRole("button", { name: 'Opções do ambiente "Diretoria"' }).click();
  await page.getByRole("menuitem", { name: "Excluir" }).click();
  await page.getByRole("button", { name: "Excluir", exact: true }).click();
  await expect(page.getByText("Crie um novo ambiente para substituir o atual")).toBeVisible();
  await page.keyboard.press("Escape");

  // a permission refusal is not the last-environment rule
  await page.unroute("**/api/environment/*");
  await page.route("**/api/environment/*", (route) =>
    route.request().method() === "DELETE"
      ? route.fulfill({ status: 403, json: { message: "Sem permissão para excluir." } })
      : route.fallback(),
  );
  await row(page, "Diretoria").hover();
  await page.getByRole("button", { name: 'Opções do ambiente "Diretoria"' }).click();
  await page.getByRole("menuitem", { name: "Excluir" }).click();
  await page.getByRole("button", { name: "Excluir", exact: true }).click();
  await expect(page.getByText("Sem permissão para excluir.")).toBeVisible();
  await expect(page.getByText("Crie um novo ambiente para substituir o atual")).toHaveCount(0);
  await owner.close();
});

for (const language of ["pt-BR", "en"])
  for (const theme of ["light", "dark"])
    test(`the tree in ${language}, ${theme}`, async ({ browser }) => {
      const window = await openHome(browser, "owner@demo.kvor.local", { language, theme });
      const { page } = window;
      await expect(
        page.getByRole("heading", { name: language === "en" ? "Environments" : "Ambientes" }).first(),
      ).toBeVisible();
      // opened once, the folder stays open (the style is saved per user)
      if ((await item(page, "Projetos").getAttribute("aria-expanded")) === "false")
        await row(page, "Projetos")
          .getByRole("button", { name: language === "en" ? "Expand" : "Expandir" })
          .click();
      await expect(item(page, "Produto")).toBeVisible();
      await row(page, "Diretoria").hover();
      await page.screenshot({ path: `test-results/sidebar-tree-${language}-${theme}.png` });
      expect(window.problems).toEqual([]);
      await window.close();
    });
