import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { expect, test, type Browser, type Page } from "@playwright/test";
import { openSignedInWindow, type WindowPrefs } from "./helpers";
import { signedInApi, startStandIn, type ApiCall, type StandIn } from "./stand-in";

// Its own stand-in with a known demo password: the owner and Mila edit the demo board,
// Marco only views it.
const PASSWORD = "task-panel-3c";
const BOARD = "5eed0000-0000-4000-8000-000000000001";
const SHOTS = process.env.KVOR_SHOTS_DIR ?? "";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 120_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

type Call = ApiCall;

/** A signed-in API client for one demo user. */
const apiAs = (email: string): Promise<Call> => signedInApi(standIn, email, PASSWORD);

async function openBoard(browser: Browser, email: string, query = "", prefs: WindowPrefs = {}) {
  const window = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1440, height: 900 },
    prefs,
  });
  const alerts: string[] = [];
  window.page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await window.page.goto(`/c/${window.enterprise}/e/${BOARD}/k${query}`);
  await expect(window.page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });
  return { ...window, alerts };
}

/** A fresh card of the demo board in "A fazer", with an open subtask. */
async function freshCard(call: Call, title: string) {
  const environment = (await call("GET", `/environment/${BOARD}/uuid`)).body.environment as { id: number };
  const { pipelines } = (await call("GET", `/pipeline/${environment.id}`)).body as {
    pipelines: { id: number; name: string }[];
  };
  const todo = pipelines.find((entry) => entry.name === "A fazer")!.id;
  const created = await call("POST", "/card", {
    title,
    environment_id: environment.id,
    pipeline_id: todo,
    top: true,
  });
  expect(created.status).toBe(201);
  const card = created.body.card as { id: number; uuid: string };
  const sub = await call("POST", "/card", {
    title: `${title} · passo`,
    environment_id: environment.id,
    parent_card_id: card.id,
  });
  expect(sub.status).toBe(201);
  return { ...card, environmentId: environment.id };
}

const panel = (page: Page) => page.getByTestId("task-panel");

test("a colleague's edits reach the open panel live without losing typing in another field; pending items; read-only member", async ({
  browser,
}) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const mila = await apiAs("mila@demo.kvor.local");
  const marco = await apiAs("marco@demo.kvor.local");
  const card = await freshCard(owner, "Painel ao vivo");

  const a = await openBoard(browser, "owner@demo.kvor.local");
  await a.page.getByTestId("board-card").filter({ hasText: "Painel ao vivo" }).first().click();
  await expect(panel(a.page)).toBeVisible();
  await expect(a.page.getByTestId("task-title")).toHaveValue("Painel ao vivo");
  await expect(a.page).toHaveURL(new RegExp(`task_id=${card.uuid}`));

  // A types into a field and keeps the focus there
  const cliente = panel(a.page).getByRole("textbox", { name: "Cliente" });
  await cliente.click();
  await cliente.pressSequentially("digitando");

  // B renames, sets a priority and writes content
  expect((await mila("PUT", `/card/${card.id}`, { title: "Painel ao vivo (B)" })).status).toBe(200);
  await expect(a.page.getByTestId("task-title")).toHaveValue("Painel ao vivo (B)");
  expect((await mila("PUT", `/card/${card.id}`, { priority: "Alta" })).status).toBe(200);
  await expect(a.page.getByTestId("task-priority")).toHaveValue("Alta");
  const content = [{ type: "p", children: [{ text: "Escrito por B" }] }];
  expect((await mila("PUT", "/card/content", { card_id: card.id, content })).status).toBe(200);
  await expect(a.page.getByTestId("task-content-editor").getByRole("textbox")).toHaveText("Escrito por B");
  await expect(a.page.getByTestId("history-entry").filter({ hasText: "Painel ao vivo (B)" })).toHaveCount(1);
  // A's typing is still there, and it saves when A leaves the field
  await expect(cliente).toHaveValue("digitando");
  await cliente.press("Enter");
  await expect
    .poll(async () => JSON.stringify((await owner("GET", `/card/v2/${card.uuid}`)).body.content_inputs))
    .toContain("digitando");

  // finishing with an open subtask shows the pending items; completing them all finishes the task
  await panel(a.page).getByTestId("task-status").selectOption("completed");
  const pending = a.page.getByRole("dialog", { name: "Existem pendências nesta tarefa" });
  await expect(pending).toBeVisible();
  await expect(pending.getByTestId("pending-subtasks")).toContainText("Painel ao vivo · passo");
  await expect(panel(a.page).getByTestId("task-status")).toHaveValue("pending");
  await pending.getByRole("button", { name: "Concluir todas as pendentes" }).click();
  await expect(pending).toBeHidden();
  await expect(panel(a.page).getByTestId("task-status")).toHaveValue("completed");

  // Marco (view only) opens the same task by its link: read-only, and the server refuses his writes
  const c = await openBoard(browser, "marco@demo.kvor.local", `?task_id=${card.uuid}`);
  await expect(panel(c.page)).toBeVisible();
  await expect(c.page.getByTestId("task-read-only")).toBeVisible();
  await expect(c.page.getByTestId("task-title")).toHaveAttribute("readonly", "");
  await expect(c.page.getByTestId("task-content-view")).toContainText("Escrito por B");
  await expect(c.page.getByTestId("task-priority")).toBeDisabled();
  expect((await marco("PUT", `/card/${card.id}`, { title: "Marco" })).status).toBe(403);
  expect((await marco("PUT", "/card/content", { card_id: card.id, content })).status).toBe(403);

  expect(a.problems).toEqual([]);
  expect(c.problems).toEqual([]);
  await a.close();
  await c.close();
});

test("hostile content and titles show as text; nothing runs", async ({ browser }) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const card = await freshCard(owner, "Conteúdo hostil");
  // the server refuses such content; an older database may still hold it
  const hostile = JSON.stringify([
    { type: "p", children: [{ type: "a", url: "javascript:alert(1)", children: [{ text: "clique" }] }] },
    { type: "script", children: [{ text: "alert(2)" }] },
  ]);
  const title = `<img src=x onerror="alert(3)">`;
  execFileSync("sqlite3", [
    join(standIn.dataDir, "kvor.db"),
    `UPDATE cards SET content = '${hostile.replace(/'/g, "''")}' WHERE id = ${card.id};`,
  ]);
  expect((await owner("PUT", `/card/${card.id}`, { title })).status).toBe(200);
  expect(
    (await owner("PUT", "/card/content", { card_id: card.id, content: JSON.parse(hostile) as unknown }))
      .status,
  ).toBe(422);

  const a = await openBoard(browser, "owner@demo.kvor.local", `?task_id=${card.uuid}`);
  await expect(a.page.getByTestId("task-title")).toHaveValue(title);
  // the unknown block shows its text, the link keeps its text without the address
  const editor = a.page.getByTestId("task-content-editor").getByRole("textbox");
  await expect(editor).toHaveText("cliquealert(2)");
  await expect(panel(a.page).locator("a[href^='javascript']")).toHaveCount(0);
  await expect(panel(a.page).locator("img[src='x']")).toHaveCount(0);
  await expect(panel(a.page).locator("script")).toHaveCount(0);
  // typing saves the cleaned blocks when the editor loses focus
  await editor.click();
  await a.page.keyboard.press("ControlOrMeta+End");
  await a.page.keyboard.type(" visto");
  await a.page.getByTestId("task-title").focus();
  await expect
    .poll(async () => JSON.stringify((await owner("GET", `/card/v2/${card.uuid}`)).body.card))
    .toContain("alert(2) visto");
  const saved = JSON.stringify((await owner("GET", `/card/v2/${card.uuid}`)).body.card);
  expect(saved).not.toContain("javascript:");
  expect(saved).not.toContain('"script"');
  expect(a.alerts).toEqual([]);
  expect(a.problems).toEqual([]);
  await a.close();
});

test("the creation dialog creates a task on the chosen column with its draft recurrence and opens it", async ({
  browser,
}) => {
  const mila = await apiAs("mila@demo.kvor.local");
  const a = await openBoard(browser, "owner@demo.kvor.local");
  await a.page.getByTestId("new-task").click();
  const dialog = a.page.getByTestId("create-task-dialog");
  await expect(dialog).toBeVisible();
  await a.page.getByTestId("create-task-title").fill("Criada no diálogo");
  // the recurrence is a draft until the task exists; Escape closes only the recurrence dialog
  await a.page.getByTestId("create-task-recurrence").click();
  const recurrence = a.page.getByTestId("template-recurrence");
  await recurrence.getByRole("combobox").first().selectOption("daily");
  await a.page.keyboard.press("Escape");
  await expect(recurrence).toBeHidden();
  await expect(dialog).toBeVisible();
  await expect(a.page.getByTestId("create-task-recurrence")).toHaveAttribute("aria-pressed", "false");
  await a.page.getByTestId("create-task-recurrence").click();
  await recurrence.getByRole("combobox").first().selectOption("daily");
  await recurrence.getByRole("button", { name: "Salvar" }).click();
  await expect(a.page.getByTestId("create-task-recurrence")).toHaveText(/Diariamente às 09:00/);
  await a.page.getByTestId("create-task-and-open").click();
  await expect(a.page.getByTestId("task-title")).toHaveValue("Criada no diálogo");
  await expect(a.page.getByTestId("board-card").filter({ hasText: "Criada no diálogo" })).toHaveCount(1);
  await expect(panel(a.page).getByTestId("task-recurrence")).toHaveText(/Diariamente às 09:00/);
  // the colleague's board holds it too, recurring into the column it was created in
  const environment = (await mila("GET", `/environment/${BOARD}/uuid`)).body.environment as { id: number };
  const board = await mila("GET", `/environment/${environment.id}/board`);
  expect(JSON.stringify(board.body)).toContain("Criada no diálogo");
  const uuid = new URL(a.page.url()).searchParams.get("task_id")!;
  const card = (await mila("GET", `/card/v2/${uuid}`)).body.card as {
    recurrent: boolean;
    recurrent_info: { type: { frequency: string }; environment_id: number; pipeline_id: number };
    pipeline_id: number;
  };
  expect(card.recurrent).toBe(true);
  expect(card.recurrent_info.type.frequency).toBe("daily");
  expect(card.recurrent_info.environment_id).toBe(environment.id);
  expect(card.recurrent_info.pipeline_id).toBe(card.pipeline_id);
  // turned off from the panel
  await panel(a.page).getByTestId("task-recurrence").click();
  await a.page.getByTestId("recurrence-disable").click();
  await expect(panel(a.page).getByTestId("task-recurrence")).toHaveText("Não recorrente");
  await a.close();
});

test("contact fields are checked and saved; the phone links to WhatsApp; a hidden field leaves the panel", async ({
  browser,
}) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const card = await freshCard(owner, "Contato do cliente");
  const stored = async () =>
    (await owner("GET", `/card/v2/${card.uuid}`)).body.card as Record<string, unknown>;
  const a = await openBoard(browser, "owner@demo.kvor.local", `?task_id=${card.uuid}`);
  const properties = a.page.getByTestId("task-properties");

  const email = properties.getByTestId("task-email");
  await email.fill("ana");
  await email.press("Enter");
  await expect(properties.getByRole("alert")).toHaveText("E-mail inválido.");
  await email.fill("ana@example.com");
  await email.press("Enter");
  await expect.poll(async () => (await stored()).email).toBe("ana@example.com");

  const phone = properties.getByTestId("task-phone");
  await phone.fill("(11) 8765-432");
  await phone.press("Enter");
  await expect(properties.getByRole("alert")).toBeVisible();
  await expect(properties.getByTestId("task-whatsapp-link")).toHaveCount(0);
  await phone.fill("+55 (11) 98765-4321");
  await phone.press("Enter");
  await expect.poll(async () => (await stored()).phone).toBe("5511987654321");
  await expect(properties.getByTestId("task-whatsapp-link")).toHaveAttribute(
    "href",
    "https://wa.me/5511987654321",
  );

  const information = properties.getByTestId("task-information");
  await information.fill("Cliente desde 2020\nPrefere e-mail");
  await email.focus();
  await expect.poll(async () => (await stored()).description).toBe("Cliente desde 2020\nPrefere e-mail");

  // the phone's switch hides it from the details for everyone on the board; on again, it is back
  const fieldOf = async () => {
    const body = (await owner("GET", `/environment/${BOARD}/uuid`)).body.environment as {
      fields: { native_fields: { key: string; view_option: string }[] };
    };
    return body.fields.native_fields.find((field) => field.key === "phone")?.view_option;
  };
  await a.page.getByTestId("task-field-visibility").click();
  const toggle = a.page.getByRole("switch", { name: "Telefone" });
  await expect(toggle).toBeChecked();
  await toggle.click();
  await expect(phone).toHaveCount(0);
  await expect.poll(fieldOf).toBe("CARD");
  await toggle.click();
  await expect(properties.getByTestId("task-phone")).toHaveValue("5511987654321");
  await expect.poll(fieldOf).toBe("BOTH");
  expect(a.problems).toEqual([]);
  await a.close();
});

test("a task saved as a template is listed under Novo, marked default, applied into the board and made recurring live", async ({
  browser,
}) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const card = await freshCard(owner, "Modelo de onboarding");
  const a = await openBoard(browser, "owner@demo.kvor.local", `?task_id=${card.uuid}`);
  await expect(a.page.getByTestId("task-title")).toHaveValue("Modelo de onboarding");
  await a.page.getByRole("button", { name: "Ações da tarefa" }).click();
  await a.page.getByRole("menuitem", { name: "Salvar como modelo" }).click();
  await expect(a.page.getByText("Modelo salvo")).toBeVisible();
  await a.page.getByTestId("task-close").click();

  await a.page.getByTestId("new-task-templates").click();
  const menu = a.page.getByTestId("templates-menu");
  const row = menu.getByTestId("template-row").filter({ hasText: "Modelo de onboarding" });
  await expect(row).toHaveCount(1);
  await expect(menu.getByTestId("template-blank")).toContainText("Padrão");
  await row.getByRole("button", { name: "Opções do modelo Modelo de onboarding" }).click();
  await a.page.getByRole("menuitem", { name: "Definir como padrão" }).click();
  await expect(row).toContainText("Padrão");
  await expect(menu.getByTestId("template-blank")).not.toContainText("Padrão");

  await row.getByRole("button", { name: "Opções do modelo Modelo de onboarding" }).click();
  await a.page.getByRole("menuitem", { name: "Criar tarefa com este modelo" }).click();
  await expect(a.page.getByText("Tarefa criada a partir do modelo")).toBeVisible();
  await expect(a.page.getByTestId("task-title")).toHaveValue("Modelo de onboarding");
  await expect(a.page).not.toHaveURL(new RegExp(`task_id=${card.uuid}`));
  await a.page.getByTestId("task-close").click();
  await expect(a.page.getByTestId("board-card").filter({ hasText: "Modelo de onboarding" })).toHaveCount(2);

  // Mila keeps the template menu open while the owner gives the template a recurrence: her
  // menu marks it recurring without being opened again
  const b = await openBoard(browser, "mila@demo.kvor.local", "");
  await b.page.getByTestId("new-task-templates").click();
  const seen = b.page
    .getByTestId("templates-menu")
    .getByTestId("template-row")
    .filter({ hasText: "Modelo de onboarding" });
  await expect(seen).toHaveCount(1);
  await expect(seen.getByLabel("Modelo recorrente")).toHaveCount(0);
  await a.page.getByTestId("new-task-templates").click();
  await row.getByRole("button", { name: "Opções do modelo Modelo de onboarding" }).click();
  await a.page.getByRole("menuitem", { name: "Recorrência" }).click();
  const dialog = a.page.getByTestId("template-recurrence");
  await dialog.getByLabel("Frequência").selectOption("daily");
  await dialog.getByLabel("Horário").fill("07:30");
  await expect(dialog.getByTestId("recurrence-summary")).toHaveText("Resumo: Diariamente às 07:30");
  await dialog.getByRole("button", { name: "Salvar" }).click();
  await expect(a.page.getByText("Recorrência configurada com sucesso.")).toBeVisible();
  await expect(seen.getByLabel("Modelo recorrente")).toHaveCount(1);
  expect(a.problems).toEqual([]);
  expect(b.problems).toEqual([]);
  await a.close();
  await b.close();
});

test("screenshots of the panel in its layouts and of the creation dialog", async ({ browser }) => {
  test.skip(SHOTS === "", "KVOR_SHOTS_DIR names where the screenshots go");
  mkdirSync(SHOTS, { recursive: true });
  const owner = await apiAs("owner@demo.kvor.local");
  const card = await freshCard(owner, "Revisar proposta comercial");
  await owner("PUT", "/card/content", {
    card_id: card.id,
    content: [
      { type: "h2", children: [{ text: "Objetivo" }] },
      { type: "p", children: [{ text: "Revisar os valores e o prazo antes de enviar ao cliente." }] },
      {
        type: "ul",
        children: [
          { type: "li", children: [{ text: "Conferir impostos" }] },
          { type: "li", children: [{ text: "Anexar contrato" }] },
        ],
      },
    ],
  });
  await owner("PUT", `/card/${card.id}`, { priority: "Alta", due_date: "2026-12-20" });
  for (const prefs of [
    { language: "pt-BR", theme: "light" },
    { language: "en", theme: "dark" },
  ]) {
    const a = await openBoard(browser, "owner@demo.kvor.local", `?task_id=${card.uuid}`, prefs);
    const tag = `${prefs.language}-${prefs.theme}`;
    await expect(a.page.getByTestId("task-title")).toHaveValue("Revisar proposta comercial");
    await expect(a.page.getByTestId("task-sheet")).toBeVisible();
    await a.page.waitForTimeout(400);
    await a.page.screenshot({ path: join(SHOTS, `panel-sidebar-${tag}.png`) });
    const full = prefs.language === "en" ? "Full page" : "Página inteira";
    for (const [layout, testId, name] of [
      ["modal", "task-modal", /Modal/],
      ["full", "task-full", new RegExp(full)],
    ] as const) {
      await a.page.getByTestId("task-layout-menu").click();
      await a.page.getByRole("menuitem", { name }).click();
      await expect(a.page.getByTestId(testId)).toBeVisible();
      await expect(a.page.getByTestId("task-title")).toHaveValue("Revisar proposta comercial");
      await a.page.waitForTimeout(400);
      await a.page.screenshot({ path: join(SHOTS, `panel-${layout}-${tag}.png`) });
    }
    // the choice is kept for this environment
    await expect
      .poll(async () => JSON.stringify((await owner("GET", `/environment/${BOARD}/uuid`)).body.environment))
      .toContain('"card_painel_size":"full"');
    await owner("PUT", "/environment/preferences", {
      environment_id: card.environmentId,
      card_painel_size: "sidebar",
    });
    await a.page.goto(`/c/${a.enterprise}/e/${BOARD}/k`);
    await a.page.getByTestId("new-task").click();
    await a.page.getByTestId("create-task-title").fill("Preparar reunião");
    await a.page.waitForTimeout(300);
    await a.page.screenshot({ path: join(SHOTS, `create-dialog-${tag}.png`) });
    await a.close();
  }
});
