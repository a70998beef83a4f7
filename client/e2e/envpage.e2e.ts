import { expect, test, type Browser, type Locator, type Page } from "@playwright/test";
import { openSignedInWindow, type SignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// The environments page against its own stand-in with the demo enterprise: Olivia owns it,
// Mila is a member. The seed: the folder "Projetos" (holding the sub-folder "Produto" with
// "Quadro Demo"), and at the root "Vendas" (public) and "Diretoria" (private).
// The tests run in order: the environment the sheet creates is renamed, then dragged.
const PASSWORD = "envpage-demo-7q";
const OWNER = "owner@demo.kvor.local";
const MEMBER = "mila@demo.kvor.local";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 150_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function openPage(browser: Browser, email: string, prefs: WindowPrefs = {}): Promise<SignedInWindow> {
  const window = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1280, height: 860 },
    prefs,
  });
  await window.page.goto(`/c/${window.enterprise}/environments`);
  await expect(window.page.getByRole("heading", { level: 1 })).toBeVisible({ timeout: 20_000 });
  await expect(row(window.page, "Projetos")).toBeVisible({ timeout: 15_000 });
  return window;
}

/** A row of the page (its own line), by the folder's or environment's name. */
const row = (page: Page, name: string) =>
  page
    .locator("main [data-drag-id]")
    .filter({ has: page.locator("span.truncate").getByText(name, { exact: true }) })
    .first();
const sheet = (page: Page) => page.getByTestId("quick-sheet");

/** The page's rows from top to bottom, by name. */
const rowNames = (page: Page) =>
  page
    .locator("main [data-drag-id]")
    .evaluateAll((rows) => rows.map((element) => element.querySelector("span.truncate")?.textContent ?? ""));

/** Drags a row by its handle onto another row, ending at `at` of the target's height. */
async function drag(page: Page, name: string, to: Locator, at: number, shot?: string) {
  const from = row(page, name);
  await from.hover();
  const handle = from.getByRole("button", { name: `Reordenar: ${name}` });
  const box = await handle.boundingBox();
  if (!box) throw new Error("handle not on screen");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 10, { steps: 4 });
  const target = await to.boundingBox();
  if (!target) throw new Error("target row not on screen");
  await page.mouse.move(target.x + 120, target.y + target.height * at, { steps: 12 });
  await page.mouse.move(target.x + 121, target.y + target.height * at, { steps: 2 });
  if (shot) await page.screenshot({ path: shot });
  await page.mouse.up();
}

test("a member sees the page without the add menu, drag handles, folder menus or management entries", async ({
  browser,
}) => {
  const { page, close, problems } = await openPage(browser, MEMBER);
  await expect(row(page, "Vendas")).toBeVisible();
  await expect(page.getByRole("button", { name: "Adicionar", exact: true })).toHaveCount(0);
  await expect(page.locator("main").getByRole("button", { name: /^Reordenar/ })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Mais ações: Projetos" })).toHaveCount(0);
  // an environment's menu keeps only the link
  await row(page, "Vendas").hover();
  await page.getByRole("button", { name: "Mais ações: Vendas" }).click();
  await expect(page.getByRole("menuitem")).toHaveText(["Copiar link"]);
  await page.keyboard.press("Escape");
  expect(problems).toEqual([]);
  await close();
});

test("the quick sheet creates an environment whose board shows the three default columns in order", async ({
  browser,
}, info) => {
  const { page, close, problems } = await openPage(browser, OWNER);
  const openSheet = async () => {
    await page.getByRole("button", { name: "Adicionar", exact: true }).click();
    await page.getByRole("menuitem", { name: "Adicionar ambiente" }).click();
    await expect(sheet(page).getByRole("heading", { name: "Cadastrar ambiente" })).toBeVisible();
  };
  const columns = sheet(page).getByRole("textbox", { name: /^Coluna \d$/ });

  // cancel resets the name and the columns
  await openSheet();
  await sheet(page).getByLabel("Nome do ambiente").fill("Rascunho");
  await sheet(page).getByRole("button", { name: 'Remover "Entregue"' }).click();
  await sheet(page).getByRole("button", { name: "Cancelar" }).click();
  await expect(sheet(page)).toHaveCount(0);
  await openSheet();
  await expect(sheet(page).getByLabel("Nome do ambiente")).toHaveValue("");
  await expect(sheet(page).getByLabel("Nome do ambiente")).toBeFocused();
  await expect(columns).toHaveCount(3);
  await expect(columns.nth(0)).toHaveValue("Pendente");
  await expect(columns.nth(1)).toHaveValue("Em andamento");
  await expect(columns.nth(2)).toHaveValue("Entregue");

  await sheet(page).getByLabel("Nome do ambiente").fill("Entregas");
  const posted = page.waitForResponse(
    (r) => r.url().endsWith("/api/environment") && r.request().method() === "POST",
  );
  await sheet(page).getByRole("button", { name: "Salvar" }).click();
  expect((await posted).request().postDataJSON()).toMatchObject({
    name: "Entregas",
    permission: "public",
    photo: "",
    folder_id: null,
    color: "",
    lead: true,
  });
  await expect(page.getByText("Nova base de dados criada com sucesso!")).toBeVisible();
  await expect(sheet(page)).toHaveCount(0);
  await expect(row(page, "Entregas")).toBeVisible();

  await page.locator("main").getByRole("button", { name: "Entregas", exact: true }).click();
  await expect(page.getByRole("region", { name: "Pendente", exact: true })).toBeVisible({ timeout: 15_000 });
  const regions = await page
    .getByRole("region")
    .evaluateAll((list) => list.map((region) => region.getAttribute("aria-label")));
  expect(regions.filter((name) => ["Pendente", "Em andamento", "Entregue"].includes(name ?? ""))).toEqual([
    "Pendente",
    "Em andamento",
    "Entregue",
  ]);
  await info.attach("board", { body: await page.screenshot(), contentType: "image/png" });
  expect(problems).toEqual([]);
  await close();
});

test("the edit dialog renames an environment and the sidebar tree shows the new name", async ({
  browser,
}) => {
  const { page, close, problems } = await openPage(browser, OWNER);
  await row(page, "Entregas").hover();
  await page.getByRole("button", { name: "Mais ações: Entregas" }).click();
  await page.getByRole("menuitem", { name: "Editar" }).click();
  const form = page.getByRole("dialog");
  await expect(form.getByRole("heading", { name: "Editar ambiente" })).toBeVisible();
  await expect(form.getByLabel("Nome do ambiente")).toHaveValue("Entregas");
  await form.getByLabel("Nome do ambiente").fill("Entregas 2026");
  const put = page.waitForResponse(
    (r) => r.request().method() === "PUT" && /\/api\/environment\/\d+$/.test(r.url()),
  );
  await form.getByRole("button", { name: "Salvar" }).click();
  const answer = await put;
  expect(answer.status()).toBe(200);
  expect(answer.request().postDataJSON()).toMatchObject({
    name: "Entregas 2026",
    lead: true,
    folder_id: null,
  });
  await expect(page.getByText("Ambiente editado com sucesso!")).toBeVisible();
  await expect(form).toHaveCount(0);
  await expect(row(page, "Entregas 2026")).toBeVisible();
  await expect(
    page.getByRole("tree").getByRole("treeitem", { name: "Entregas 2026", exact: true }),
  ).toBeVisible();

  // a blank name cannot be saved
  await row(page, "Entregas 2026").hover();
  await page.getByRole("button", { name: "Mais ações: Entregas 2026" }).click();
  await page.getByRole("menuitem", { name: "Editar" }).click();
  await form.getByLabel("Nome do ambiente").fill("   ");
  await expect(form.getByRole("button", { name: "Salvar" })).toBeDisabled();
  await form.getByRole("button", { name: "Cancelar" }).click();
  expect(problems).toEqual([]);
  await close();
});

test("environments dragged into a folder on the page keep their place and order after a reload", async ({
  browser,
}, info) => {
  const { page, close, problems } = await openPage(browser, OWNER);
  // "Vendas" onto the middle of the "Projetos" row: into that folder, at its end
  const moved = () =>
    page.waitForResponse((r) => r.url().endsWith("/api/folder/move-item") && r.request().method() === "POST");
  let answer = moved();
  await drag(page, "Vendas", row(page, "Projetos"), 0.5, info.outputPath("environments-page-mid-drag.png"));
  expect((await answer).request().postDataJSON()).toMatchObject({ item_type: "environment" });
  await expect.poll(() => rowNames(page)).toEqual(expect.arrayContaining(["Projetos", "Vendas"]));
  // "Entregas 2026" onto "Vendas", now inside the folder: before it
  answer = moved();
  await drag(page, "Entregas 2026", row(page, "Vendas"), 0.3);
  const body = (await answer).request().postDataJSON() as { position: number; target_folder_id: number };
  expect(body.position).toBe(0);

  const inFolder = async () => {
    const names = await rowNames(page);
    const at = names.indexOf("Projetos");
    return names.slice(at + 1, at + 3);
  };
  await expect.poll(inFolder).toEqual(["Entregas 2026", "Vendas"]);

  // a second root folder, dragged above "Projetos": while a folder is dragged the root
  // folders are drawn closed; the new order is saved in the sidebar style
  const enterpriseId = await page.evaluate(
    () => (JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "{}") as { id: number }).id,
  );
  await page.evaluate(
    async (body) => {
      const response = await fetch("/api/folder", {
        method: "POST",
        headers: {
          Authorization: `Bearer ${localStorage.getItem("token") ?? ""}`,
          "Content-Type": "application/json",
          Accept: "application/json",
        },
        body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error(`POST /folder: ${response.status}`);
    },
    { name: "Arquivo", parent_id: null, enterprise_id: enterpriseId, emoji: "" },
  );
  await page.reload();
  await expect(row(page, "Arquivo")).toBeVisible({ timeout: 15_000 });
  const saved = page.waitForResponse(
    (r) => r.url().endsWith("/api/folder/sidebar-style") && r.request().method() === "PUT",
  );
  await drag(
    page,
    "Arquivo",
    row(page, "Projetos"),
    0.2,
    info.outputPath("environments-page-folder-drag.png"),
  );
  expect((await saved).status()).toBe(200);
  const rootFolders = async () =>
    (await rowNames(page)).filter((name) => ["Arquivo", "Projetos"].includes(name));
  await expect.poll(rootFolders).toEqual(["Arquivo", "Projetos"]);

  await page.reload();
  await expect(row(page, "Projetos")).toBeVisible({ timeout: 15_000 });
  await expect.poll(inFolder).toEqual(["Entregas 2026", "Vendas"]);
  await expect.poll(rootFolders).toEqual(["Arquivo", "Projetos"]);
  expect(problems).toEqual([]);
  await close();
});

test("the sheet, the edit dialog and the page in both languages and themes", async ({ browser }, info) => {
  for (const [language, theme] of [
    ["pt-BR", "light"],
    ["en", "dark"],
    ["en", "light"],
    ["pt-BR", "dark"],
  ] as const) {
    const { page, close, problems } = await openPage(browser, OWNER, { language, theme });
    const en = language === "en";
    await page.getByRole("button", { name: en ? "Add" : "Adicionar", exact: true }).click();
    await page.getByRole("menuitem", { name: en ? "Add environment" : "Adicionar ambiente" }).click();
    await expect(
      sheet(page).getByRole("heading", { name: en ? "Register environment" : "Cadastrar ambiente" }),
    ).toBeVisible();
    await page.screenshot({ path: info.outputPath(`quick-sheet-${language}-${theme}.png`) });
    await page.keyboard.press("Escape");
    await expect(sheet(page)).toHaveCount(0);

    await row(page, "Diretoria").hover();
    await page.getByRole("button", { name: `${en ? "More actions" : "Mais ações"}: Diretoria` }).click();
    await page.getByRole("menuitem", { name: en ? "Edit" : "Editar" }).click();
    const form = page.getByRole("dialog");
    await expect(
      form.getByRole("heading", { name: en ? "Edit environment" : "Editar ambiente" }),
    ).toBeVisible();
    await page.screenshot({ path: info.outputPath(`edit-dialog-${language}-${theme}.png`) });
    await form.getByRole("button", { name: en ? "Cancel" : "Cancelar" }).click();
    await row(page, "Diretoria").hover();
    await page.screenshot({ path: info.outputPath(`environments-page-${language}-${theme}.png`) });
    expect(problems).toEqual([]);
    await close();
  }
});
