import { randomUUID } from "node:crypto";
import { expect, test } from "@playwright/test";
import { call, freshOwner, sql } from "./accounts";
import { openSignedInWindow, outboxCode, signIn, uniqueEmail } from "./helpers";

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

  const { page, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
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

  const { page, problems, close } = await openSignedInWindow(browser, {
    email: guest.email,
    password: PASSWORD,
  });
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

test("a member of a workspace still being set up uses it; only its owner is led to the set-up", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "montando", PASSWORD);
  const member = await freshOwner(request, "ajudante", PASSWORD);
  const { enterprise } = await call<{ enterprise: { id: number; uuid: string } }>(
    request,
    "post",
    "/api/enterprise",
    owner.token,
    { name: "Em montagem", is_new_enterprise: true },
  );
  sql(
    "INSERT INTO memberships (enterprise_id, user_id, role) VALUES (?, ?, 'member')",
    enterprise.id,
    member.userId,
  );
  const { page, problems, close } = await openSignedInWindow(browser, {
    email: member.email,
    password: PASSWORD,
  });
  await page.goto(`/c/${enterprise.uuid}`);
  const notice = page.getByTestId("set-up-notice");
  await expect(notice).toHaveText(
    "O dono ainda está configurando este espaço de trabalho. Você já pode usá-lo.",
  );
  await expect(page).toHaveURL(new RegExp(`/c/${enterprise.uuid}$`));
  // The set-up's own address sends them back to the workspace.
  await page.goto("/onboarding");
  await expect(page).toHaveURL(new RegExp(`/c/${enterprise.uuid}$`));
  await notice.getByRole("button", { name: "Fechar aviso" }).click();
  await expect(notice).toHaveCount(0);
  expect(problems).toEqual([]);
  await close();
});

// A 1×1 transparent PNG.
const LOGO = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

test("a new workspace goes through the set-up and opens on its first board with the columns in order", async ({
  browser,
  request,
}, info) => {
  test.setTimeout(120_000);
  const owner = await freshOwner(request, "guiada", PASSWORD);
  const { page, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
  await page.goto("/manage-enterprises");
  await page.getByRole("button", { name: "Criar novo espaço de trabalho" }).click();

  // The unfinished workspace leads to its set-up, at the step the server expects.
  await expect(page).toHaveURL(/\/onboarding\/usage-type$/);
  const steps = page.getByRole("navigation", { name: "Etapas da configuração" });
  await expect(steps.getByRole("listitem")).toHaveCount(7);
  await page.screenshot({ path: info.outputPath("onboarding-usage-type.png") });
  await page.getByRole("radio", { name: /Empresarial/ }).click();

  await expect(page).toHaveURL(/\/onboarding\/enterprise$/);
  await page.getByLabel("Nome da empresa").fill("Padaria Sol");
  await page
    .getByLabel("Escolher logo")
    .setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: LOGO });
  await expect(page.getByRole("img", { name: "Prévia do logo" })).toBeVisible();
  await page.getByRole("button", { name: "Continuar" }).click();

  await expect(page).toHaveURL(/\/onboarding\/invite$/);
  // The first address signs up later and accepts; each run invites new people.
  const ana = uniqueEmail("ana");
  const bia = uniqueEmail("bia");
  const email = page.getByLabel("E-mail");
  await email.fill("ana@x");
  await email.press("Enter");
  await expect(page.getByText("E-mail inválido")).toBeVisible();
  await email.fill(ana);
  await email.press("Enter");
  await email.fill(ana.toUpperCase());
  await email.press("Enter");
  await expect(page.getByText("E-mail já adicionado")).toBeVisible();
  await email.fill(bia);
  await page.getByLabel("Papel").selectOption("manager");
  await page.getByRole("button", { name: "Adicionar" }).click();
  const invites = page.getByRole("list", { name: "Convites" }).getByRole("listitem");
  await expect(invites).toHaveText([new RegExp(`${ana}\\s*Membro`), new RegExp(`${bia}\\s*Gerente`)]);
  await page.screenshot({ path: info.outputPath("onboarding-invite.png") });
  await page.getByRole("button", { name: "Continuar" }).click();

  await expect(page).toHaveURL(/\/onboarding\/environment$/);
  // Continuing without a name points at the field.
  await page.getByRole("button", { name: "Continuar" }).click();
  await expect(page.getByText("Informe o nome do quadro.")).toBeVisible();
  await expect(page.getByLabel("Nome do quadro")).toBeFocused();
  await page.getByLabel("Nome do quadro").fill("Pedidos");
  const stageNames = () =>
    page
      .getByTestId("stage-list")
      .getByRole("textbox")
      .evaluateAll((nodes) => nodes.map((node) => (node as HTMLInputElement).value));
  // Dragged by its handle with the pointer: "Concluído" onto "Em progresso".
  const handle = page.getByRole("button", { name: "Arrastar Concluído" });
  const target = page.getByTestId("stage-row").nth(1);
  const from = await handle.boundingBox();
  const to = await target.boundingBox();
  if (!from || !to) throw new Error("the stage rows are not laid out");
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y - 10, { steps: 5 });
  await page.mouse.move(from.x + from.width / 2, to.y + to.height / 4, { steps: 10 });
  await page.mouse.up();
  await expect.poll(stageNames).toEqual(["Pendente", "Concluído", "Em progresso"]);
  await page.getByLabel("Nova etapa").fill("Entregue");
  await page.getByLabel("Nova etapa").press("Enter");
  // And with the keyboard from its handle: picked up, one place up, dropped, announced.
  await page.getByRole("button", { name: "Arrastar Entregue" }).focus();
  await page.keyboard.press("Space");
  await expect(page.getByText("Entregue selecionada, na posição 4 de 4.")).toBeAttached();
  await page.keyboard.press("ArrowUp");
  await expect(page.getByText("Entregue está na posição 3 de 4.")).toBeAttached();
  await page.keyboard.press("Space");
  await expect(page.getByText("Entregue solta na posição 3 de 4.")).toBeAttached();
  await expect.poll(stageNames).toEqual(["Pendente", "Concluído", "Entregue", "Em progresso"]);
  await page.getByRole("button", { name: "Mover Entregue para baixo" }).click();
  await expect.poll(stageNames).toEqual(["Pendente", "Concluído", "Em progresso", "Entregue"]);
  await page.screenshot({ path: info.outputPath("onboarding-environment.png") });
  await page.getByRole("button", { name: "Continuar" }).click();

  await expect(page).toHaveURL(/\/onboarding\/plan$/);
  await page.getByRole("button", { name: "Continuar sem plano" }).click();

  // Done: the celebration waits on the new workspace's home until it is dismissed by completing.
  const celebration = page.getByRole("alertdialog", { name: "Parabéns! Sua nova jornada começa agora." });
  await expect(celebration).toBeVisible();
  await page.screenshot({ path: info.outputPath("onboarding-celebration.png") });
  await page.keyboard.press("Escape");
  await expect(celebration).toBeVisible();
  await celebration.getByRole("button", { name: "Começar a usar" }).click();
  await expect(celebration).toHaveCount(0);
  const uuid = /\/c\/([0-9a-f-]{36})$/.exec(page.url())?.[1] ?? "";
  expect(uuid).not.toBe("");
  expect(uuid).not.toBe(owner.enterprise.uuid);

  // The invitations went out, and the board opens with its columns in the order chosen.
  const enterpriseId = Number(sql("SELECT id FROM enterprises WHERE uuid = ?", uuid));
  expect(sql("SELECT name FROM enterprises WHERE id = ?", enterpriseId)).toBe("Padaria Sol");
  expect(
    sql("SELECT email || ':' || role FROM invitations WHERE enterprise_id = ? ORDER BY email", enterpriseId),
  ).toBe(`${ana}:member\n${bia}:manager`);
  const board = sql(
    "SELECT uuid FROM environments WHERE enterprise_id = ? AND name = 'Pedidos'",
    enterpriseId,
  );
  await expect(page.getByRole("treeitem", { name: "Pedidos", exact: true })).toBeVisible();
  // Opened by its address at once: a fresh load right after completion stays on the board.
  await page.goto(`/c/${uuid}/e/${board}/k`);
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}/e/${board}/k$`));
  await expect
    .poll(() =>
      page
        .getByTestId("board-column")
        .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label"))),
    )
    .toEqual(["Pendente", "Concluído", "Em progresso", "Entregue"]);
  await page.reload();
  await expect
    .poll(() =>
      page
        .getByTestId("board-column")
        .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label"))),
    )
    .toEqual(["Pendente", "Concluído", "Em progresso", "Entregue"]);
  // Finished: the set-up is no longer offered.
  await page.goto("/onboarding");
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}$`));
  expect(problems).toEqual([]);
  await close();

  // The first invited person makes an account, follows the mailed link and finds the board.
  await call(request, "post", "/api/user", null, {
    name: "Ana Convidada",
    email: ana,
    phone: "+5511912345679",
    password: PASSWORD,
  });
  const session = await call<{ token: string }>(request, "post", "/api/auth", null, {
    email: ana,
    password: PASSWORD,
  });
  await call(request, "post", "/api/email/verify-code", session.token, {
    code: outboxCode(ana, "verify_email"),
  });
  const link = sql(
    "SELECT link FROM dev_outbox WHERE email = ? AND purpose = 'enterprise_invite' ORDER BY id DESC LIMIT 1",
    ana,
  );
  const guest = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const guestPage = await guest.newPage();
  const guestProblems: string[] = [];
  guestPage.on("pageerror", (error) => guestProblems.push(error.message));
  await signIn(guestPage, ana, PASSWORD);
  await expect(guestPage).not.toHaveURL(/\/login/);
  await guestPage.goto(new URL(link).pathname);
  await expect(guestPage.getByText("Convite aceito com sucesso!")).toBeVisible();
  await expect(guestPage).toHaveURL(new RegExp(`/c/${uuid}/?$`));
  await guestPage.getByRole("treeitem", { name: "Pedidos", exact: true }).click();
  await expect(guestPage).toHaveURL(new RegExp(`/c/${uuid}/e/${board}/k$`));
  await expect
    .poll(() =>
      guestPage
        .getByTestId("board-column")
        .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label"))),
    )
    .toEqual(["Pendente", "Concluído", "Em progresso", "Entregue"]);
  expect(guestProblems).toEqual([]);
  await guest.close();
});
