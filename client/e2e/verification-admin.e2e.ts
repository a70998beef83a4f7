import { expect, test } from "@playwright/test";
import { call, freshOwner, sql } from "./accounts";
import { outboxCode, signIn, uniqueEmail } from "./helpers";

// The verification screen after sign-up and the admin console's own session.
const PASSWORD = "verifica-admin-4";

test.describe("e-mail verification", () => {
  test.setTimeout(60_000);

  test("a wrong code is refused and cleared, the mailed code verifies and opens the app", async ({
    page,
    request,
  }) => {
    const email = uniqueEmail("verifica");
    await call(request, "post", "/api/user", null, {
      name: "Vera",
      email,
      phone: "+5511912345678",
      password: PASSWORD,
    });
    await signIn(page, email, PASSWORD);
    await expect(page).toHaveURL(/\/verify-email$/, { timeout: 15_000 });
    await expect(page.getByRole("heading", { name: "Verifique seu e-mail" })).toBeVisible();

    // the address can be changed here: checked as the sign-up checks it, and the server's
    // refusal is shown on the field, which keeps what was typed
    const taken = uniqueEmail("ocupado");
    await call(request, "post", "/api/user", null, {
      name: "Otto",
      email: taken,
      phone: "+5511912345670",
      password: PASSWORD,
    });
    await page.getByRole("button", { name: "Alterar e-mail" }).click();
    const address = page.getByLabel("E-mail", { exact: true });
    await expect(address).toHaveValue(email);
    const save = page.getByRole("button", { name: "Salvar" });
    await address.fill("sem-arroba");
    await save.click();
    await expect(page.getByText("Informe um e-mail válido")).toBeVisible();
    await address.fill(taken);
    await save.click();
    await expect(page.getByText("Este e-mail já está em uso.")).toBeVisible();
    await expect(address).toBeFocused();
    await expect(address).toHaveValue(taken);
    await page.getByRole("button", { name: "Cancelar" }).click();
    await expect(address).toHaveCount(0);

    const mailed = outboxCode(email, "verify_email");
    const field = page.getByLabel("Código de verificação");
    const wrong = mailed === "000000" ? "111111" : "000000";
    await field.fill(wrong);
    await expect(page.getByText(/Código inválido|inválido/).first()).toBeVisible();
    await expect(field).toHaveValue("");
    // other signed-in routes wait for the verification
    await page.goto("/c");
    await expect(page).toHaveURL(/\/verify-email$/);
    await field.fill(mailed);
    await expect(page.getByText("E-mail verificado com sucesso!")).toBeVisible();
    await expect(page).toHaveURL(/\/onboarding/, { timeout: 15_000 });
  });
});

test.describe("admin session", () => {
  test.setTimeout(60_000);

  test("staff only; the session survives a reload and ends on expiry, revocation and sign-out", async ({
    page,
    request,
  }) => {
    const member = await freshOwner(request, "nao-equipe", PASSWORD);
    const staff = await freshOwner(request, "equipe", PASSWORD);
    sql("UPDATE users SET is_staff = 1 WHERE id = ?", staff.userId);

    await page.goto("/admin/releases");
    await expect(page).toHaveURL(/\/admin\/login$/);
    const login = async (email: string) => {
      await page.getByLabel("E-mail").fill(email);
      await page.getByLabel("Senha").fill(PASSWORD);
      await page.getByRole("button", { name: "Entrar no painel" }).click();
    };
    await login(member.email);
    await expect(page.getByText("Acesso restrito à equipe.")).toBeVisible();
    await login(staff.email);
    await expect(page).toHaveURL(/\/admin\/releases$/);
    await expect(page.getByText("Dona equipe")).toBeVisible();
    // the admin session is its own: the app itself stays signed out
    expect(await page.evaluate(() => localStorage.getItem("token"))).toBeNull();
    await page.reload();
    await expect(page.getByText("Dona equipe")).toBeVisible();

    // an expiry in the past ends it at the next start
    await page.evaluate(() => localStorage.setItem("kvor_admin_token_expires_at", "2020-01-01 00:00:00"));
    await page.goto("/admin/releases");
    await expect(page).toHaveURL(/\/admin\/login$/);
    expect(await page.evaluate(() => localStorage.getItem("kvor_admin_token"))).toBeNull();

    // a session the server revoked ends at its next answer
    await login(staff.email);
    await expect(page.getByText("Dona equipe")).toBeVisible();
    sql("DELETE FROM sessions WHERE user_id = ?", staff.userId);
    await page.reload();
    await expect(page).toHaveURL(/\/admin\/login$/, { timeout: 15_000 });

    // signing out
    await login(staff.email);
    await page.getByRole("button", { name: "Sair" }).click();
    await expect(page).toHaveURL(/\/admin\/login$/);
    expect(await page.evaluate(() => localStorage.getItem("kvor_admin_token"))).toBeNull();
  });
});
