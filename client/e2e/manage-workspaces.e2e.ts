import { randomUUID } from "node:crypto";
import { expect, test } from "@playwright/test";
import { call, freshOwner, sql } from "./accounts";
import { openSignedInWindow } from "./helpers";

const PASSWORD = "senha-forte-1";

test("a deleted workspace is restored with its boards", async ({ browser, request }) => {
  const owner = await freshOwner(request, "restaura", PASSWORD);
  const column = await call<{ pipeline: { id: number } }>(request, "post", "/api/pipeline", owner.token, {
    name: "Coluna viva",
    enterprise_id: owner.enterprise.id,
    environment_id: owner.environment.id,
    color: "#3b82f6",
    hide: 0,
    photo: "",
  });
  for (const title of ["Primeira", "Segunda"])
    await call(request, "post", "/api/card", owner.token, {
      title,
      environment_id: owner.environment.id,
      pipeline_id: column.pipeline.id,
    });
  // A second enterprise to land in once the first is gone.
  await call(request, "post", "/api/enterprise", owner.token, { name: "Outra empresa", description: "e2e" });
  const deleted = await request.delete(`/api/enterprise/${owner.enterprise.id}`, {
    headers: { Authorization: `Bearer ${owner.token}` },
  });
  expect(deleted.status()).toBe(200);

  const { page, problems, close } = await openSignedInWindow(browser, { email: owner.email, password: PASSWORD });
  await page.goto("/manage-enterprises?tab=excluidos");
  await expect(page.getByTestId("count-deleted_workspaces")).toHaveText("1");
  await page.getByRole("link", { name: "Restaurar Empresa restaura" }).click();
  await expect(page).toHaveURL(new RegExp(`/manage-enterprises/recover/${owner.enterprise.uuid}$`));
  await expect(page.getByText("Quadro restaura", { exact: true })).toBeVisible();
  await expect(page.getByText("Coluna viva: 2 itens")).toBeVisible();
  await expect(page.getByTestId("restore-environments")).toHaveText("1");
  await expect(page.getByTestId("restore-items")).toHaveText("2");

  await page.getByRole("button", { name: "Confirmar restauração" }).click();
  await expect(page.getByText("Espaço de trabalho restaurado!")).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`/c/${owner.enterprise.uuid}$`));
  await page.goto(`/c/${owner.enterprise.uuid}/e/${owner.environment.uuid}/k`);
  await expect(page.getByText("Primeira")).toBeVisible();
  await expect(page.getByText("Segunda")).toBeVisible();

  await page.goto("/manage-enterprises?tab=excluidos");
  await expect(page.getByTestId("count-deleted_workspaces")).toHaveText("0");
  await expect(page.getByText("Nenhum espaço de trabalho excluído para restaurar.")).toBeVisible();
  expect(problems).toEqual([]);
  await close();
});

test("an invitation is accepted from the list and the workspace appears among the active ones", async ({
  browser,
  request,
}) => {
  const host = await freshOwner(request, "anfitria", PASSWORD);
  const guest = await freshOwner(request, "convidada", PASSWORD);
  const other = await freshOwner(request, "terceira", PASSWORD);
  for (const [enterprise, role] of [
    [host.enterprise.id, "member"],
    [other.enterprise.id, "manager"],
  ] as const)
    sql(
      "INSERT INTO invitations (uuid, enterprise_id, email, role) VALUES (?, ?, ?, ?)",
      randomUUID(),
      enterprise,
      guest.email,
      role,
    );

  const { page, problems, close } = await openSignedInWindow(browser, { email: guest.email, password: PASSWORD });
  await page.goto("/manage-enterprises?tab=convites");
  await expect(page.getByTestId("count-invites")).toHaveText("2");

  // Declining asks first; the other invitations wait meanwhile.
  await page.getByRole("button", { name: "Recusar o convite de Empresa terceira" }).click();
  const dialog = page.getByRole("dialog", { name: "Recusar convite?" });
  await dialog.getByRole("button", { name: "Recusar" }).click();
  await expect(page.getByText("Convite rejeitado")).toBeVisible();
  await expect(page.getByTestId("count-invites")).toHaveText("1");

  await page.getByRole("button", { name: "Aceitar o convite de Empresa anfitria" }).click();
  await expect(page.getByText("Convite aceito com sucesso!")).toBeVisible();
  await page.getByRole("link", { name: /^Ativos/ }).click();
  await expect(page).toHaveURL(/\/manage-enterprises\?tab=ativos$/);
  await expect(page.getByRole("button", { name: "Acessar Empresa anfitria" })).toBeVisible();
  await page.getByRole("button", { name: "Acessar Empresa anfitria" }).click();
  await expect(page).toHaveURL(new RegExp(`/c/${host.enterprise.uuid}$`));
  expect(problems).toEqual([]);
  await close();
});
