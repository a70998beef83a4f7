import { expect, test, type Page, type Request } from "@playwright/test";
import { expectEnterpriseHome, localTraces, outboxCode, signIn, uniqueEmail } from "./helpers";

const PASSWORD = "senha-forte-1";

async function tokenOf(page: Page): Promise<string> {
  return page.evaluate(() => localStorage.getItem("token") ?? "");
}

async function createEnterprise(page: Page, name: string): Promise<{ uuid: string }> {
  const answer = await page.request.post("/api/enterprise", {
    headers: { Authorization: `Bearer ${await tokenOf(page)}` },
    data: { name, description: "e2e" },
  });
  expect(answer.status()).toBe(201);
  const body = (await answer.json()) as { enterprise: { uuid: string } };
  return body.enterprise;
}

const scopeOf = (request: Request): string | undefined => request.headers()["x-enterprise-id"];

/** Opens the frame's enterprise switcher, whose list names every enterprise of the user. */
/** The enterprises of the open switcher (its trigger also names the current one). */
const switcherList = (page: Page) => page.getByRole("list", { name: "Suas empresas" });

async function openSwitcher(page: Page) {
  await page.getByRole("button", { name: "Trocar de empresa" }).click();
  await expect(page.getByRole("list", { name: "Suas empresas" })).toBeVisible();
}

test.describe.serial("session", () => {
  const email = uniqueEmail("ana");
  let alfa = "";
  let beta = "";

  test("sign up, verify with the mailed code, create a first enterprise", async ({ page }, info) => {
    await page.goto("/sign-up");
    await page.getByLabel("Nome").fill("Ana Teste");
    await page.getByLabel("E-mail").fill(email);
    await page.getByLabel("Telefone").fill("+5511912345678");
    await page.getByLabel("Senha", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirmar senha").fill(PASSWORD);
    await page.getByLabel(/termos de uso/).check();
    await page.getByRole("button", { name: "Criar conta" }).click();

    await expect(page).toHaveURL(/\/verify-email$/);
    await expect(page.getByRole("heading", { name: "Verifique seu e-mail" })).toBeVisible();
    await page.screenshot({ path: info.outputPath("verify-email-pt-BR.png") });
    await page.getByLabel("Idioma").selectOption("en");
    await expect(page.getByRole("heading", { name: "Verify your e-mail" })).toBeVisible();
    await page.screenshot({ path: info.outputPath("verify-email-en.png") });
    await page.getByLabel("Language").selectOption("pt-BR");

    await page.getByLabel("Código de verificação").fill(outboxCode(email, "verify_email"));
    await expect(page).toHaveURL(/\/onboarding$/);
    await page.goto("/onboarding/enterprise");
    await page.getByLabel("Nome da empresa").fill("Alfa");
    await page.getByLabel("Descrição").fill("Primeira empresa");
    await page.getByRole("button", { name: "Criar empresa" }).click();
    await expectEnterpriseHome(page, "Alfa");
    alfa = /\/c\/([^/?]+)/.exec(page.url())?.[1] ?? "";
    beta = (await createEnterprise(page, "Beta")).uuid;
  });

  test("sign in: the start screen picks the enterprise; a second tab keeps another one", async ({
    page,
    context,
  }) => {
    await signIn(page, email, PASSWORD);
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/);
    const first = /\/c\/([^/?]+)/.exec(page.url())?.[1] ?? "";
    expect([alfa, beta]).toContain(first);
    const other = first === alfa ? beta : alfa;

    const second = await context.newPage();
    const secondScoped = second.waitForRequest((r) => r.url().includes("/api/") && scopeOf(r) !== undefined);
    await second.goto(`/c/${other}`);
    await expectEnterpriseHome(second, other === alfa ? "Alfa" : "Beta");
    expect(scopeOf(await secondScoped)).toBe(other);

    // the first tab still works in its own enterprise
    const firstScoped = page.waitForRequest((r) => r.url().includes("/api/") && scopeOf(r) !== undefined);
    await page.reload();
    await expectEnterpriseHome(page, first === alfa ? "Alfa" : "Beta");
    expect(scopeOf(await firstScoped)).toBe(first);
    await second.close();
  });

  test("a restart shows the enterprise list from the saved cache at once", async ({ page }) => {
    await signIn(page, email, PASSWORD);
    await openSwitcher(page);
    await expect(switcherList(page).getByRole("button", { name: "Beta" })).toBeVisible();
    await page.waitForTimeout(1500); // the cache is saved at most once a second
    // the list request never answers now: only the saved copy can show it
    await page.route("**/api/user/access/enterprise/**", () => undefined);
    await page.reload();
    await openSwitcher(page);
    await expect(switcherList(page).getByRole("button", { name: "Beta" })).toBeVisible();
    await expect(switcherList(page).getByRole("button", { name: "Alfa" })).toBeVisible();
  });

  test("a forced 403 plan-limit answer opens the dialog with its blocks", async ({ page }) => {
    await signIn(page, email, PASSWORD);
    await openSwitcher(page);
    await expect(switcherList(page).getByRole("button", { name: "Beta" })).toBeVisible();
    await page.route("**/api/users/switch-enterprise", (route) =>
      route.fulfill({
        status: 403,
        contentType: "application/json",
        body: JSON.stringify({
          data: {
            code: "PLAN_LIMIT_REACHED",
            errors: [
              { type: "limit", key: "members", usage: 3, limit: 5, new: 4 },
              { type: "storage", code: "STORAGE_BLOCKED" },
              { type: "feature", key: "automations" },
            ],
          },
        }),
      }),
    );
    const current = /\/c\/([^/?]+)/.exec(page.url())?.[1];
    await page.getByRole("button", { name: current === alfa ? "Beta" : "Alfa" }).click();
    const dialog = page.getByRole("dialog", { name: "Limite do plano atingido" });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByText("Uso atual: MEMBROS")).toBeVisible();
    await expect(dialog.getByText("Em uso: 3 · Esta ação: +4 · Máx: 5")).toBeVisible();
    await expect(
      dialog.getByText("Seu armazenamento foi bloqueado por exceder o limite máximo."),
    ).toBeVisible();
    await expect(dialog.getByText("automações", { exact: true })).toBeVisible();
    await expect(dialog.getByRole("button", { name: "Fazer Upgrade" })).toBeVisible(); // the creator owns it
    await dialog.getByRole("button", { name: "Fechar" }).last().click();
    await expect(dialog).toBeHidden();
  });

  test("an expired session shows the notice and lands on sign-in", async ({ page }) => {
    await signIn(page, email, PASSWORD);
    await openSwitcher(page);
    await expect(switcherList(page).getByRole("button", { name: "Beta" })).toBeVisible();
    // the server ends this session behind the page's back
    const ended = await page.request.post("/api/auth/logout", {
      headers: { Authorization: `Bearer ${await tokenOf(page)}` },
    });
    expect(ended.ok()).toBe(true);
    // the home's summary poll (every 10 s) is the page's next request
    await expect(page.getByText("Sessão expirada. Fazendo logout...")).toBeVisible({ timeout: 15_000 });
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
    expect((await localTraces(page)).local.token).toBeUndefined();
  });

  test("a redirect to another site after sign-in lands on /", async ({ page }) => {
    const seen: string[] = [];
    page.on("framenavigated", (frame) => seen.push(frame.url()));
    await signIn(page, email, PASSWORD, "/login?redirect=//evil.example");
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/);
    expect(seen.every((url) => new URL(url).host === new URL(page.url()).host)).toBe(true);
  });

  test("sign-out leaves nothing of the user in storage or the saved cache", async ({ page }) => {
    let signedOut = false;
    const subscribedAfterSignOut: string[] = [];
    page.on("websocket", (socket) =>
      socket.on("framesent", ({ payload }) => {
        if (signedOut && String(payload).includes("pusher:subscribe"))
          subscribedAfterSignOut.push(String(payload));
      }),
    );
    await signIn(page, email, PASSWORD);
    await openSwitcher(page);
    await expect(switcherList(page).getByRole("button", { name: "Beta" })).toBeVisible();
    await page.waitForTimeout(1200);
    expect((await localTraces(page)).saved).toBeTruthy();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Menu do usuário" }).click();
    await page.getByRole("menuitem", { name: "Sair da conta" }).click();
    await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
    signedOut = true;
    await page.waitForTimeout(1500); // longer than the save throttle: nothing may come back
    const traces = await localTraces(page);
    // the push library's transport memory says nothing about the user
    expect(Object.keys(traces.local).filter((key) => !key.startsWith("pusherTransport"))).toEqual([]);
    expect(Object.keys(traces.session)).toEqual([]);
    expect(traces.saved).toBeUndefined();
    // the push connections stay open (they live as long as the page) but hold no channel
    expect(subscribedAfterSignOut).toEqual([]);
  });

  test("sign-in screenshots in both languages", async ({ page }, info) => {
    await page.emulateMedia({ colorScheme: "light" });
    await page.goto("/login");
    await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
    await page.screenshot({ path: info.outputPath("sign-in-pt-BR.png") });
    await page.getByLabel("Idioma").selectOption("en");
    await expect(page.getByRole("heading", { name: "Sign in to Kvor" })).toBeVisible();
    await page.screenshot({ path: info.outputPath("sign-in-en.png") });
  });
});
