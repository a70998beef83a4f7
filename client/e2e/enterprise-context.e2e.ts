import { randomUUID } from "node:crypto";
import { expect, test, type Browser, type Page } from "@playwright/test";
import { call, freshOwner, sql, type Owner } from "./accounts";
import { openSignedInWindow, signIn } from "./helpers";

// Which enterprise a person lands on and what happens when their access changes: the
// invitation link, the start screen's order of choices, the report of the enterprise in
// use, losing an enterprise and losing an open environment.
const PASSWORD = "contexto-empresa-6";

/** Two owners, each with an enterprise; the guest is also a member of the host's. */
let host: Owner;
let guest: Owner;

test.beforeAll(async ({ request }) => {
  host = await freshOwner(request, "anfitria", PASSWORD);
  guest = await freshOwner(request, "convidada", PASSWORD);
});

const join = (who: Owner, where: Owner, role = "member") =>
  sql(
    "INSERT OR REPLACE INTO memberships (enterprise_id, user_id, role) VALUES (?, ?, ?)",
    where.enterprise.id,
    who.userId,
    role,
  );
const leave = (who: Owner, where: Owner) =>
  sql("DELETE FROM memberships WHERE enterprise_id = ? AND user_id = ?", where.enterprise.id, who.userId);

async function freshWindow(browser: Browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  return { context, page, problems };
}

const landsOn = (page: Page, owner: Owner) =>
  expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}/?$`), { timeout: 15_000 });

test.describe("enterprise context", () => {
  test.setTimeout(120_000);

  test("the invitation link joins the enterprise once; the next visit to / is quiet", async ({
    browser,
    request,
  }) => {
    const invited = await freshOwner(request, "convite", PASSWORD);
    const uuid = randomUUID();
    sql(
      "INSERT INTO invitations (uuid, enterprise_id, email, role) VALUES (?, ?, ?, 'member')",
      uuid,
      host.enterprise.id,
      invited.email,
    );
    const { context, page, problems } = await freshWindow(browser);
    // signed out, the link leads to sign-up with the invitation kept
    await page.goto(`/invite/${uuid}`);
    await expect(page).toHaveURL(new RegExp(`/sign-up\\?invite=${uuid}`));
    await signIn(page, invited.email, PASSWORD);
    await landsOn(page, invited);
    // on the invited enterprise the frame reads the last-enterprise reference, which reports the acceptance
    const referenceRead = page.waitForResponse(
      async (r) =>
        r.url().includes("/api/users/last-enterprise") &&
        r.request().method() === "GET" &&
        ((await r.json()) as { invite_accepted?: boolean }).invite_accepted === true,
    );
    await page.goto(`/invite/${uuid}`);
    await expect(page.getByText("Convite aceito com sucesso!").first()).toBeVisible();
    await landsOn(page, host);
    await referenceRead;
    // the acceptance was reported: opening / again neither toasts nor jumps again
    await page.evaluate(() => sessionStorage.setItem("selectedEnterprise", "null"));
    await page.goto("/");
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}\/?$/, { timeout: 15_000 });
    await page.waitForTimeout(1000);
    await expect(page.getByText("Convite aceito com sucesso!")).toHaveCount(0);
    // an invitation for someone else says so instead of joining
    const other = randomUUID();
    sql(
      "INSERT INTO invitations (uuid, enterprise_id, email, role) VALUES (?, ?, 'alguem@e2e.kvor.local', 'member')",
      other,
      guest.enterprise.id,
    );
    await page.goto(`/invite/${other}`);
    await expect(page.getByText("alguem@e2e.kvor.local")).toBeVisible({ timeout: 15_000 });
    await expect(page.getByRole("button", { name: "Trocar de conta" })).toBeVisible();
    expect(problems).toEqual([]);
    await context.close();
  });

  test("the start screen: the stored choice, then the last enterprise, then a fallback", async ({
    browser,
  }) => {
    join(guest, host);
    const { context, page } = await freshWindow(browser);
    await signIn(page, guest.email, PASSWORD);
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}\/?$/, { timeout: 15_000 });
    const start = async (stored: Owner | null) => {
      await page.evaluate(
        (uuid) =>
          uuid
            ? sessionStorage.setItem("selectedEnterprise", JSON.stringify({ uuid }))
            : sessionStorage.removeItem("selectedEnterprise"),
        stored?.enterprise.uuid ?? null,
      );
      await page.goto("/");
    };
    const lastIs = (owner: Owner | null) =>
      sql(
        `UPDATE users SET last_enterprise_id = ${owner ? owner.enterprise.id : "NULL"}, current_enterprise_id = ${owner ? owner.enterprise.id : "NULL"} WHERE id = ?`,
        guest.userId,
      );

    // 1. the window's stored choice wins over the last enterprise
    lastIs(guest);
    await start(host);
    await landsOn(page, host);
    // 2. without one, the last enterprise the server knows
    lastIs(host);
    await start(null);
    await landsOn(page, host);
    // 3. a stored choice the user lost falls through to the last enterprise
    leave(guest, host);
    lastIs(guest);
    await start(host);
    await landsOn(page, guest);
    // 4. no last enterprise: the server's suggestion, else one of the user's enterprises
    join(guest, host);
    lastIs(null);
    await start(null);
    await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}\/?$/, { timeout: 15_000 });
    await context.close();
  });

  test("the enterprise in use is reported, and a later sign-in lands on it", async ({ browser }) => {
    join(guest, host);
    const window = await openSignedInWindow(browser, { email: guest.email, password: PASSWORD });
    const reported = window.page.waitForRequest(
      (r) =>
        r.url().endsWith("/api/users/last-enterprise") &&
        r.method() === "POST" &&
        (r.postDataJSON() as { enterprise_uuid?: string }).enterprise_uuid === host.enterprise.uuid,
    );
    await window.page.goto(`/c/${host.enterprise.uuid}`);
    await reported;
    await expect
      .poll(() => sql("SELECT last_enterprise_id FROM users WHERE id = ?", guest.userId))
      .toBe(String(host.enterprise.id));
    await window.close();
    const { context, page } = await freshWindow(browser);
    await signIn(page, guest.email, PASSWORD);
    await landsOn(page, host);
    await context.close();
  });

  test("someone removed from the enterprise in use is told so and taken to another", async ({ browser }) => {
    join(guest, host);
    const window = await openSignedInWindow(browser, { email: guest.email, password: PASSWORD });
    const { page } = window;
    await page.goto(`/c/${host.enterprise.uuid}`);
    await landsOn(page, host);
    await expect(page.getByRole("heading", { level: 1, name: "Empresa anfitria" })).toBeVisible();
    leave(guest, host);
    // Coming back to the window reports the enterprise in use; the server refuses it now. A
    // report of the same enterprise within five seconds is skipped, so the return waits that out.
    await page.waitForTimeout(5_500);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog"));
    await expect(dialog.filter({ hasText: "Acesso removido" })).toBeVisible({ timeout: 15_000 });
    await dialog.getByRole("button", { name: "Entendi" }).click();
    await landsOn(page, guest);
    await window.close();
  });

  test("a link to an enterprise one no longer belongs to says so and opens another", async ({ browser }) => {
    join(guest, host);
    const window = await openSignedInWindow(browser, { email: guest.email, password: PASSWORD });
    const { page } = window;
    await page.goto(`/c/${guest.enterprise.uuid}`);
    await landsOn(page, guest);
    leave(guest, host);
    await page.goto(`/c/${host.enterprise.uuid}`);
    await expect(page.getByText("O link da empresa é inválido e não está disponível.")).toBeVisible();
    await landsOn(page, guest);
    await window.close();
  });

  test("losing access to the open board: a toast, back to the enterprise, the tree without it", async ({
    browser,
    request,
  }) => {
    join(guest, host);
    // the host's board turns private with the guest listed as an editor
    await call(request, "post", "/api/environment/update-permission", host.token, {
      environment_id: host.environment.id,
      permission: "private",
      only_member: 0,
    });
    await call(request, "post", "/api/permission-environment", host.token, {
      environment_id: host.environment.id,
      user_id: guest.userId,
      permission: "edit",
    });
    const window = await openSignedInWindow(browser, { email: guest.email, password: PASSWORD });
    const { page } = window;
    await page.goto(`/c/${host.enterprise.uuid}/e/${host.environment.uuid}/k`);
    await expect(page.getByRole("tree").getByText(`Quadro anfitria`)).toBeVisible({ timeout: 15_000 });
    await page.waitForTimeout(1500); // the environment channel is joined
    await call(request, "post", "/api/permission-environment/delete", host.token, {
      environment_id: host.environment.id,
      user_id: guest.userId,
    });
    await expect(page.getByText("Sem permissão para acessar o ambiente")).toBeVisible({ timeout: 15_000 });
    await landsOn(page, host);
    await expect(page.getByRole("tree").getByText(`Quadro anfitria`)).toHaveCount(0, { timeout: 15_000 });
    await window.close();
  });
});
