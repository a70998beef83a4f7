import { mkdirSync } from "node:fs";
import { expect, test, type Page } from "@playwright/test";
import { call, freshOwner } from "./accounts";
import { openSignedInWindow, signIn, uniqueEmail } from "./helpers";

const PASSWORD = "senha-forte-1";
const NEW_PASSWORD = "outra-senha-2";

/** The "get the desktop app" banner would cover the forms' buttons; it is dismissed for the next load. */
const hideDesktopBanner = (page: Page) =>
  page.evaluate(() => localStorage.setItem("kvor:desktop-banner-dismissed", String(Date.now())));

test("a new password with sign-out everywhere ends the other window and this one; the new one signs in", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "perfil", PASSWORD);
  const here = await openSignedInWindow(browser, { email: owner.email, password: PASSWORD });
  const other = await openSignedInWindow(browser, { email: owner.email, password: PASSWORD });
  const { page } = here;
  await hideDesktopBanner(page);

  // the old tab name is rewritten to the tab shown
  await page.goto(`/c/${owner.enterprise.uuid}/profile/profile-user?tab=seguranca`);
  await expect(page).toHaveURL(/tab=security$/);
  await expect(page).toHaveTitle("Perfil do usuário | Kvor");

  // the rules are checked before anything is sent
  await page.getByLabel("Nova senha").fill("curta");
  await page.getByRole("button", { name: "Salvar", exact: true }).click();
  await expect(page.getByText("Senha atual inválida!")).toBeVisible();

  await page.getByLabel("Senha atual").fill("errada-123");
  await page.getByLabel("Nova senha").fill(NEW_PASSWORD);
  await page.getByLabel("Confirmar senha").fill(NEW_PASSWORD);
  await page.getByRole("button", { name: "Mostrar senha" }).first().click();
  await expect(page.getByLabel("Senha atual")).toHaveAttribute("type", "text");
  await page.getByRole("button", { name: "Salvar e deslogar todos" }).click();
  await expect(page.getByText("Senha atual inválida!")).toBeVisible();
  await expect(page).toHaveURL(/tab=security$/);

  await page.getByLabel("Senha atual").fill(PASSWORD);
  await page.getByRole("button", { name: "Salvar e deslogar todos" }).click();
  await expect(page).toHaveURL(/\/login/, { timeout: 10_000 });

  // the other window's session is over: its next request sends it to sign-in
  await other.page.goto(`/c/${owner.enterprise.uuid}`);
  await expect(other.page).toHaveURL(/\/login/, { timeout: 10_000 });

  expect((await request.post("/api/auth", { data: { email: owner.email, password: PASSWORD } })).ok()).toBe(
    false,
  );
  await signIn(page, owner.email, NEW_PASSWORD);
  await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 15_000 });
  expect(here.problems).toEqual([]);
  await here.close();
  await other.close();
});

test("a new name is saved and shows in the frame; a bad one is refused", async ({ browser, request }) => {
  const owner = await freshOwner(request, "nome", PASSWORD);
  const { page, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
  await hideDesktopBanner(page);
  await page.goto(`/c/${owner.enterprise.uuid}/profile/profile-user`);
  await expect(page).toHaveURL(/tab=information$/);
  const name = page.getByLabel("Nome do usuário");
  await expect(name).toHaveValue(`Dona nome`);

  await name.fill("");
  await page.getByRole("button", { name: "Salvar", exact: true }).click();
  await expect(page.getByText("Informe seu nome")).toBeVisible();

  await name.fill("Dona Renomeada");
  await page.getByPlaceholder("Nome", { exact: true }).fill("Dona");
  await page.getByPlaceholder("Sobrenome").fill("Renomeada");
  await page.getByRole("button", { name: /Fuso horário/ }).click();
  await page.getByRole("combobox").fill("lisbon");
  await page.getByRole("option", { name: /Lisbon/ }).click();
  await page.getByRole("button", { name: "Salvar", exact: true }).click();
  await expect(page.getByText("Perfil atualizado com sucesso!")).toBeVisible();
  await expect(page.getByRole("button", { name: "Menu do usuário" })).toContainText("Dona Renomeada");

  await page.reload();
  await expect(page.getByLabel("Nome do usuário")).toHaveValue("Dona Renomeada");
  await expect(page.getByRole("button", { name: /Fuso horário/ })).toContainText("Lisbon");
  expect(problems).toEqual([]);
  await close();
});

test("the referral link is copied, and whoever signs up through it is listed", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "indica", PASSWORD);
  const { page, context, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await hideDesktopBanner(page);
  await page.goto(`/c/${owner.enterprise.uuid}/profile/profile-user?tab=affiliates`);
  const link = page.getByTestId("referral-link");
  await expect(link).toHaveValue(/\/invite-ref\/[a-z0-9]{12}$/);
  await expect(page.getByText("Nenhum afiliado encontrado.")).toBeVisible();
  await page.getByRole("button", { name: "Copiar" }).click();
  await expect(page.getByText("Link copiado com sucesso!")).toBeVisible();
  await expect(page.getByRole("button", { name: "Copiado!" })).toBeVisible();
  const address = await link.inputValue();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(address);

  const code = address.split("/").pop() ?? "";
  await call(request, "post", "/api/user", null, {
    name: "Indicada Um",
    email: uniqueEmail("indicada"),
    phone: "+5511912345670",
    password: PASSWORD,
    token: code,
  });
  await page.reload();
  await expect(page.getByRole("list", { name: "Meus afiliados" }).getByRole("listitem")).toContainText([
    "Indicada Um",
  ]);
  expect(problems).toEqual([]);
  await close();
});

test("the home greets, counts and shows honest empty states for a new owner", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "inicio", PASSWORD);
  const { page, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
  await expect(page.getByRole("heading", { level: 1, name: `Empresa inicio` })).toBeVisible();
  await expect(page).toHaveTitle("Empresa inicio | Kvor");
  await expect(page.getByText(/^(Bom dia|Boa tarde|Boa noite), Dona 👋$/)).toBeVisible();
  await expect(page.getByRole("group", { name: "Itens pendentes: 0" })).toBeVisible();
  await expect(page.getByText("Sua agenda está limpa")).toBeVisible();
  await expect(page.getByText("Tudo sob controle")).toBeVisible();
  await expect(page.getByText("Silêncio por aqui")).toBeVisible();
  await page
    .getByRole("region", { name: "Acessos rápidos" })
    .getByRole("link", { name: "Ambientes" })
    .click();
  await expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}/environments$`));
  expect(problems).toEqual([]);
  await close();
});

// Pictures of every built tab and of the home, in both languages and themes; they go to
// KVOR_SHOTS_DIR when set (for review), else to the test's output folder. With
// KVOR_E2E_DEMO_PASSWORD (a stand-in seeded with it) the home is the demo owner's.
test("profile tabs and home in both languages and themes", async ({ browser, request }, info) => {
  test.setTimeout(240_000);
  const owner = await freshOwner(request, "fotos", PASSWORD);
  const demo = process.env.KVOR_E2E_DEMO_PASSWORD;
  const account = demo
    ? { email: "owner@demo.kvor.local", password: demo }
    : { email: owner.email, password: PASSWORD };
  const dir = process.env.KVOR_SHOTS_DIR ?? info.outputPath();
  mkdirSync(dir, { recursive: true });
  for (const language of ["pt-BR", "en"])
    for (const theme of ["light", "dark"]) {
      const window = await openSignedInWindow(browser, { ...account, prefs: { language, theme } });
      const { page } = window;
      await hideDesktopBanner(page);
      await page.reload();
      await expect(page.getByRole("group", { name: /^(Itens pendentes|Pending items): \d+$/ })).toBeVisible({
        timeout: 15_000,
      });
      await page.waitForTimeout(1500);
      await page.screenshot({ path: `${dir}/home-${language}-${theme}.png`, fullPage: true });
      for (const tab of [
        "information",
        "security",
        "language",
        "appearance",
        "notifications",
        "affiliates",
        "danger_zone",
      ]) {
        await page.goto(`/c/${window.enterprise}/profile/profile-user?tab=${tab}`);
        await expect(page.getByRole("tabpanel")).toBeVisible({ timeout: 15_000 });
        await page.waitForTimeout(300);
        await page.screenshot({ path: `${dir}/profile-${tab}-${language}-${theme}.png` });
      }
      expect(window.problems).toEqual([]);
      await window.close();
    }
});
