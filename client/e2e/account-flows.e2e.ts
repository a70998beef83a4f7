import { expect, test, type Page } from "@playwright/test";
import { call, freshOwner, sql, type Owner } from "./accounts";
import { outboxCode, signIn } from "./helpers";

// The account flows a person reaches from an e-mail or the sign-in screen, end to end
// against the stand-in: the mailed codes and links are read from its development outbox.
const PASSWORD = "contas-fluxo-7";

/** Marks the account deleted `daysAgo` days ago (the server's clock, UTC); returns the stored text. */
function deleteAccount(owner: Owner, daysAgo = 2): string {
  sql(
    `UPDATE users SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now', '-${daysAgo} days') WHERE id = ?`,
    owner.userId,
  );
  return sql("SELECT deleted_at FROM users WHERE id = ?", owner.userId);
}

/** The newest link mailed to the address for the purpose. */
const outboxLink = (email: string, purpose: string) =>
  sql("SELECT link FROM dev_outbox WHERE email = ? AND purpose = ? ORDER BY id DESC LIMIT 1", email, purpose);

async function expectHome(page: Page, owner: Owner) {
  await expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}/?$`), { timeout: 15_000 });
}

test.describe("account recovery", () => {
  test.setTimeout(90_000);

  test("the mailed link restores the account, in its query form and its path form", async ({
    page,
    request,
  }) => {
    const owner = await freshOwner(request, "recupera-link", PASSWORD);
    for (const form of ["query", "path"] as const) {
      deleteAccount(owner);
      await call(request, "post", "/api/account/request-recovery", null, { email: owner.email });
      const mailed = new URL(outboxLink(owner.email, "recovery"));
      expect(mailed.pathname).toBe("/recover-account");
      const uuid = mailed.searchParams.get("uuid") ?? "";
      const token = mailed.searchParams.get("token") ?? "";
      const path = form === "query" ? mailed.pathname + mailed.search : `/recover-account/${uuid}/${token}`;
      await page.context().clearCookies();
      await page.goto("/login");
      await page.evaluate(() => localStorage.clear());
      await page.goto(path);
      await expect(page.getByText("Conta restaurada com sucesso!")).toBeVisible({ timeout: 15_000 });
      await expectHome(page, owner);
      expect(sql("SELECT deleted_at IS NULL FROM users WHERE id = ?", owner.userId)).toBe("1");
      // used once: the same link now fails and says so
      await page.evaluate(() => localStorage.clear());
      await page.goto(path);
      await expect(page.getByRole("alert")).toContainText(
        /Esta conta já está ativa|Link de recuperação inválido/,
      );
      await expect(page.getByRole("button", { name: "Ir para o login" })).toBeVisible();
    }
  });

  test("the sign-in dialog shows the deletion time in local time and restores with the mailed code", async ({
    browser,
    request,
  }) => {
    const owner = await freshOwner(request, "recupera-codigo", PASSWORD);
    const stored = deleteAccount(owner, 3);
    // São Paulo is three hours behind the server's UTC clock
    const context = await browser.newContext({ timezoneId: "America/Sao_Paulo" });
    const page = await context.newPage();
    await signIn(page, owner.email, PASSWORD);
    const dialog = page.getByRole("dialog", { name: "Conta em processo de exclusão" });
    // the sign-in itself hashes the password: on a busy machine it takes a few seconds
    await expect(dialog).toBeVisible({ timeout: 15_000 });
    const utc = new Date(`${stored.replace(" ", "T")}Z`);
    const local = new Date(utc.getTime() - 3 * 3600_000);
    const two = (n: number) => String(n).padStart(2, "0");
    const shown = `${two(local.getUTCDate())}/${two(local.getUTCMonth() + 1)}/${local.getUTCFullYear()} às ${two(local.getUTCHours())}:${two(local.getUTCMinutes())}`;
    await expect(dialog).toContainText(`Data da solicitação: ${shown}`);
    await expect(dialog).toContainText(/Você tem \d+ dias para recuperar sua conta\./);
    await dialog.getByRole("button", { name: "Recuperar conta" }).click();
    // the dialog's second step is titled by its code field
    // the code is mailed by the request the click sends: read the outbox once it holds it
    const code = page.getByRole("dialog").getByLabel("Código");
    await expect(code).toBeVisible();
    let mailed = "";
    await expect
      .poll(() => {
        try {
          mailed = outboxCode(owner.email, "recovery");
        } catch {
          mailed = "";
        }
        return mailed;
      })
      .not.toBe("");
    await code.fill(mailed);
    await expect(page.getByText("Conta restaurada com sucesso!")).toBeVisible();
    await expectHome(page, owner);
    await context.close();
  });
});

test.describe("forgotten password", () => {
  test.setTimeout(90_000);

  test("code from the mail, the server's password rule, a refused password keeps the code, then sign-in", async ({
    page,
    request,
  }, info) => {
    const owner = await freshOwner(request, "esqueci", PASSWORD);
    await page.goto("/forgot-password");
    await page.getByLabel("E-mail").fill(owner.email);
    await page.getByRole("button", { name: "Enviar código" }).click();
    const code = page.getByLabel("Código");
    await expect(code).toBeVisible();
    await code.fill(outboxCode(owner.email, "reset"));
    const password = page.getByLabel("Nova senha");
    await expect(password).toBeVisible();

    // six characters passed here once; the server wants eight with a letter and a digit
    await password.fill("abc123");
    await page.getByLabel("Confirmar senha").fill("abc123");
    await page.getByRole("button", { name: "Alterar senha" }).click();
    await expect(page.getByText("A senha deve ter pelo menos 8 caracteres.")).toBeVisible();
    await password.fill("somenteletras");
    await page.getByLabel("Confirmar senha").fill("somenteletras");
    await page.getByRole("button", { name: "Alterar senha" }).click();
    await expect(page.getByText("A senha deve conter letras e números.")).toBeVisible();

    // a refusal the client could not foresee: the server's words, same step, same code
    let refusals = 0;
    await page.route("**/api/auth/change-password", async (route) => {
      if (refusals++ > 0) return route.continue();
      await route.fulfill({
        status: 422,
        json: { message: "Os dados informados são inválidos.", errors: { password: ["Senha muito comum."] } },
      });
    });
    const fresh = "outra-senha-42";
    await password.fill(fresh);
    await page.getByLabel("Confirmar senha").fill(fresh);
    await page.getByRole("button", { name: "Alterar senha" }).click();
    await expect(page.getByText("Senha muito comum.")).toBeVisible();
    await expect(password).toBeVisible();
    await page.screenshot({ path: info.outputPath("reset-server-field-error.png") });
    // the same code still works: the second try goes through to the server
    await page.getByRole("button", { name: "Alterar senha" }).click();
    await expect(page.getByRole("heading", { name: "Senha alterada!" })).toBeVisible();

    await page.evaluate(() => localStorage.clear());
    await signIn(page, owner.email, fresh);
    await expectHome(page, owner);
  });
});
