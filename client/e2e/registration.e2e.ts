import { expect, test, type APIRequestContext, type Browser, type Page } from "@playwright/test";
import {
  openSignedInWindow,
  outboxCode,
  type SignedInWindow,
  type WindowPrefs,
  uniqueEmail,
} from "./helpers";

// Each test signs up its own owner with a fresh enterprise holding one environment, so the
// "last environment" rule applies to it alone.
const PASSWORD = "registro-forte-8";

interface Owner {
  email: string;
  token: string;
  userId: number;
  enterprise: { id: number; uuid: string };
  environment: { id: number; uuid: string; name: string };
}

async function call<T>(
  request: APIRequestContext,
  method: "post" | "get",
  path: string,
  token: string | null,
  data?: unknown,
): Promise<T> {
  const answer = await request[method](path, {
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    ...(data === undefined ? {} : { data }),
  });
  expect(answer.ok(), `${method.toUpperCase()} ${path}: ${answer.status()} ${await answer.text()}`).toBe(
    true,
  );
  return (await answer.json()) as T;
}

/** A verified user owning a new enterprise with a single environment, all through the API. */
async function freshOwner(request: APIRequestContext, tag: string): Promise<Owner> {
  const email = uniqueEmail(tag);
  await call(request, "post", "/api/user", null, {
    name: `Dona ${tag}`,
    email,
    phone: "+5511912345678",
    password: PASSWORD,
  });
  const session = await call<{ token: string; user: { id: number } }>(request, "post", "/api/auth", null, {
    email,
    password: PASSWORD,
  });
  await call(request, "post", "/api/email/verify-code", session.token, {
    code: outboxCode(email, "verify_email"),
  });
  const { enterprise } = await call<{ enterprise: { id: number; uuid: string } }>(
    request,
    "post",
    "/api/enterprise",
    session.token,
    { name: `Empresa ${tag}`, description: "e2e" },
  );
  const name = `Único ${tag}`;
  const created = await call<{ environment: { id: number; uuid: string } }>(
    request,
    "post",
    "/api/environment",
    session.token,
    {
      name,
      user_id: session.user.id,
      enterprise_id: enterprise.id,
      permission: "public",
      photo: "",
      folder_id: null,
      lead: true,
      color: "#3b82f6",
    },
  );
  return {
    email,
    token: session.token,
    userId: session.user.id,
    enterprise: { id: enterprise.id, uuid: enterprise.uuid },
    environment: { ...created.environment, name },
  };
}

async function openAs(browser: Browser, owner: Owner, prefs: WindowPrefs = {}): Promise<SignedInWindow> {
  const window = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
    viewport: { width: 1280, height: 860 },
    prefs,
  });
  expect(window.enterprise).toBe(owner.enterprise.uuid);
  return window;
}

const dialog = (page: Page) => page.getByRole("dialog");
/** A row of the environments page, by the folder's or environment's name. */
const entry = (page: Page, name: string) => page.locator("main").getByRole("button", { name, exact: true });

test.describe("environment registration", () => {
  test.setTimeout(150_000);

  test("an environment with three columns made through the dialog opens on its board with the columns in order", async ({
    browser,
    request,
  }, info) => {
    const owner = await freshOwner(request, "cols");
    const { page, close, problems } = await openAs(browser, owner);
    await page.goto(`/c/${owner.enterprise.uuid}/environments`);
    await expect(page.getByRole("heading", { level: 1, name: "Ambientes" })).toBeVisible({ timeout: 20_000 });
    await expect(page).toHaveTitle("Ambientes | Kvor");
    await expect(entry(page, owner.environment.name)).toBeVisible();

    // the page's own "Adicionar ambiente" opens the quick sheet; the sidebar's "+" opens the dialog
    await page.getByTestId("sidebar-tree").getByRole("button", { name: "Adicionar ambiente" }).click();
    const form = dialog(page);
    await expect(form.getByRole("heading", { name: "Cadastrar pasta ou ambiente" })).toBeVisible();
    await form.getByRole("button", { name: "Novo ambiente" }).click();
    await expect(form.getByRole("button", { name: "Novo ambiente" })).toHaveAttribute("aria-pressed", "true");
    const columns = form.getByRole("textbox", { name: /^Coluna \d$/ });
    await expect(columns).toHaveCount(3);
    await expect(columns.nth(0)).toHaveValue("Pendentes");

    await form.getByPlaceholder("Digite o nome do ambiente").fill("Projeto Atlas");
    await form.getByRole("button", { name: "Escolher cor ou emoji", exact: true }).click();
    await page.getByRole("tab", { name: "Emoji" }).click();
    await page.getByRole("searchbox", { name: "Buscar emoji" }).fill("foguete");
    await page.locator("button").filter({ hasText: /^🚀$/ }).first().click();
    await columns.nth(0).fill("Ideias");
    await columns.nth(1).fill("Fazendo");
    await columns.nth(2).fill("Feito");
    // the last column moves to the top, then back: the order shown is the order sent
    await form.getByRole("button", { name: 'Mover "Feito" para cima' }).click();
    await expect(columns.nth(1)).toHaveValue("Feito");
    await form.getByRole("button", { name: 'Mover "Feito" para baixo' }).click();
    await page.screenshot({ path: info.outputPath("registration-dialog-pt-BR-light.png") });

    const created = page.waitForResponse(
      (r) => r.url().endsWith("/api/environment") && r.request().method() === "POST",
    );
    await form.getByRole("button", { name: "Cadastrar" }).click();
    const body = (await (await created).request().postDataJSON()) as Record<string, unknown>;
    expect(body).toMatchObject({
      name: "Projeto Atlas",
      photo: "🚀",
      color: "#6366f1",
      lead: true,
      folder_id: null,
    });
    expect(body).not.toHaveProperty("old_environment_id");

    await expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}/e/[0-9a-f-]{36}/k$`), {
      timeout: 15_000,
    });
    await expect(page.getByText("Nova base de dados criada com sucesso!")).toBeVisible();
    await expect(page.getByRole("region", { name: "Ideias", exact: true })).toBeVisible({ timeout: 15_000 });
    const names = await page
      .getByRole("region")
      .evaluateAll((regions) => regions.map((region) => region.getAttribute("aria-label")));
    expect(names.filter((name) => ["Ideias", "Fazendo", "Feito"].includes(name ?? ""))).toEqual([
      "Ideias",
      "Fazendo",
      "Feito",
    ]);

    await page.goto(`/c/${owner.enterprise.uuid}/environments`);
    await expect(page.getByText("2 ambientes")).toBeVisible();
    await expect(entry(page, "Projeto Atlas")).toBeVisible();
    expect(problems).toEqual([]);
    await close();
  });

  test("deleting the enterprise's last environment offers its replacement, which takes its place", async ({
    browser,
    request,
  }, info) => {
    const owner = await freshOwner(request, "last");
    const { page, close, problems } = await openAs(browser, owner);
    await page.goto(`/c/${owner.enterprise.uuid}/environments`);
    const name = owner.environment.name;
    await page.getByRole("button", { name: `Mais ações: ${name}` }).click();
    await page.getByRole("menuitem", { name: "Excluir" }).click();
    const confirm = dialog(page);
    await expect(
      confirm.getByRole("heading", { name: "Deseja realmente deletar o ambiente?" }),
    ).toBeVisible();
    const refused = page.waitForResponse((r) => r.url().includes(`/api/environment/${owner.environment.id}`));
    await confirm.getByRole("button", { name: "Excluir" }).click();
    const answer = await refused;
    expect(answer.status()).toBe(403);
    expect(((await answer.json()) as { code?: string }).code).toBe("last_environment");

    const form = dialog(page);
    await expect(form.getByRole("heading", { name: "Cadastrar pasta ou ambiente" })).toBeVisible();
    await expect(form.getByText(/Crie um novo ambiente para substituir o atual/)).toBeVisible();
    await expect(form.getByRole("button", { name: "Nova pasta" })).toHaveCount(0);
    await form.getByPlaceholder("Digite o nome do ambiente").fill("Substituto");
    await page.screenshot({ path: info.outputPath("replacement-dialog-pt-BR-light.png") });
    const created = page.waitForResponse(
      (r) => r.url().endsWith("/api/environment") && r.request().method() === "POST",
    );
    await form.getByRole("button", { name: "Cadastrar" }).click();
    expect((await created).request().postDataJSON()).toMatchObject({
      name: "Substituto",
      old_environment_id: owner.environment.id,
    });
    await expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}/e/[0-9a-f-]{36}/k$`), {
      timeout: 15_000,
    });

    // within the app (no reload), from the sidebar's "more options"
    await page.getByRole("link", { name: "Ambientes", exact: true }).click();
    await expect(entry(page, "Substituto")).toBeVisible({ timeout: 15_000 });
    await expect(entry(page, name)).toHaveCount(0);
    await expect(page.getByText("1 ambiente", { exact: true })).toBeVisible();
    expect(problems).toEqual([]);
    await close();
  });

  test("the page and the dialog in both languages and themes", async ({ browser, request }, info) => {
    const owner = await freshOwner(request, "looks");
    // a folder with a sub-folder and an environment inside, so the page shows its nesting
    const folder = await call<{ folder?: { id: number }; id?: number }>(
      request,
      "post",
      "/api/folder",
      owner.token,
      { name: "Comercial", parent_id: null, enterprise_id: owner.enterprise.id, emoji: "💼" },
    );
    const folderId = folder.folder?.id ?? folder.id ?? 0;
    await call(request, "post", "/api/folder", owner.token, {
      name: "Negociação",
      parent_id: folderId,
      enterprise_id: owner.enterprise.id,
      emoji: "",
    });
    await call(request, "post", "/api/folder/move-item", owner.token, {
      item_type: "environment",
      item_id: owner.environment.id,
      target_folder_id: folderId,
      position: 0,
    });
    for (const [language, theme] of [
      ["pt-BR", "light"],
      ["en", "dark"],
      ["en", "light"],
      ["pt-BR", "dark"],
    ] as const) {
      const { page, close, problems } = await openAs(browser, owner, { language, theme });
      await page.goto(`/c/${owner.enterprise.uuid}/environments`);
      const heading = language === "en" ? "Environments" : "Ambientes";
      await expect(page.getByRole("heading", { level: 1, name: heading })).toBeVisible({ timeout: 20_000 });
      await expect(entry(page, "Negociação")).toBeVisible();
      await expect(page.getByText(language === "en" ? "2 folders" : "2 pastas")).toBeVisible();
      await page.screenshot({ path: info.outputPath(`environments-page-${language}-${theme}.png`) });

      await page
        .getByRole("button", { name: `${language === "en" ? "More actions" : "Mais ações"}: Comercial` })
        .click();
      await page
        .getByRole("menuitem", { name: language === "en" ? "Add environment" : "Adicionar ambiente" })
        .click();
      const form = dialog(page);
      await expect(
        form.getByRole("combobox", {
          name: language === "en" ? "Choose the folder to move to" : "Escolher a pasta para mover",
        }),
      ).toContainText("Comercial");
      await form.getByRole("button", { name: language === "en" ? "Add column" : "Adicionar coluna" }).click();
      await page.screenshot({ path: info.outputPath(`registration-dialog-${language}-${theme}.png`) });
      await form.getByRole("button", { name: language === "en" ? "Cancel" : "Cancelar" }).click();
      await expect(form).toHaveCount(0);
      expect(problems).toEqual([]);
      await close();
    }
  });
});
