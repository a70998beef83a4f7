import { expect, test, type Browser, type Page } from "@playwright/test";
import { openSignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// "Mover tarefa" between the demo board and the sales board, followed live by another member.
const PASSWORD = "board-move-3c";
const DEMO = "5eed0000-0000-4000-8000-000000000001";
const SALES = "5eed0000-0000-4000-8000-000000000002";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 90_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function openBoard(browser: Browser, email: string, board: string, prefs: WindowPrefs = {}) {
  const { context, page, problems, enterprise } = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1440, height: 900 },
    prefs,
  });
  await page.goto(`/c/${enterprise}/e/${board}/k`);
  await expect(page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });
  return { context, page, problems };
}

const column = (page: Page, name: string) => page.getByRole("region", { name, exact: true });
const cardIn = (page: Page, columnName: string, title: string) =>
  column(page, columnName).getByTestId("board-card").filter({ hasText: title });

async function openMoveDialog(page: Page, title: string) {
  const card = page.getByTestId("board-card").filter({ hasText: title });
  await card.hover();
  await card.getByRole("button", { name: /Ações da tarefa|Task actions/ }).click();
  await page.getByRole("menuitem", { name: /Mover tarefa|Move task/ }).click();
  return page.getByRole("dialog");
}

test("a task moved to another environment appears live at the top of the chosen column for another member", async ({
  browser,
}, info) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local", DEMO);
  const mila = await openBoard(browser, "mila@demo.kvor.local", SALES);
  const title = "Escrever notas da versão 1.2";
  await expect(cardIn(owner.page, "A fazer", title)).toBeVisible();

  const dialog = await openMoveDialog(owner.page, title);
  await dialog.getByRole("option", { name: "Vendas" }).click();
  await dialog.getByRole("combobox", { name: "Coluna de destino" }).selectOption({ label: "Contato" });
  await owner.page.screenshot({ path: info.outputPath("move-dialog.png") });
  await dialog.getByRole("button", { name: "Mover", exact: true }).click();

  await expect(owner.page.getByText("Tarefa movida com sucesso!")).toBeVisible();
  await expect(owner.page.getByTestId("board-card").filter({ hasText: title })).toHaveCount(0);
  // Mila's sales board gets it at the top of "Contato" without a reload
  await expect(cardIn(mila.page, "Contato", title)).toBeVisible({ timeout: 2_000 });
  await expect(column(mila.page, "Contato").getByTestId("board-card").first()).toContainText(title);

  // the server kept it: fresh loads agree
  await owner.page.reload();
  await expect(owner.page.getByTestId("board-card").first()).toBeVisible();
  await expect(owner.page.getByTestId("board-card").filter({ hasText: title })).toHaveCount(0);
  await mila.page.reload();
  await expect(cardIn(mila.page, "Contato", title)).toBeVisible();
  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.context.close();
  await mila.context.close();
});

test("a task moved under another leaves the board; the task list never offers the task itself", async ({
  browser,
}) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local", DEMO);
  const mila = await openBoard(browser, "mila@demo.kvor.local", DEMO);
  const title = "Planejar sprint de janeiro";
  const dialog = await openMoveDialog(owner.page, title);
  // the search finds the task itself, which is never offered
  const answered = owner.page.waitForResponse(
    (response) => response.url().includes("/card/all-card/") && response.url().includes("Planejar"),
  );
  await dialog.getByRole("textbox", { name: "Buscar tarefa" }).fill("Planejar");
  const found = (await (await answered).json()) as unknown;
  expect(JSON.stringify(found)).toContain(title);
  await expect(dialog.getByRole("option", { name: title })).toHaveCount(0);

  await dialog.getByRole("textbox", { name: "Buscar tarefa" }).fill("Revisar layout");
  await dialog.getByRole("option", { name: "Revisar layout do painel" }).click();
  await dialog.getByRole("button", { name: "Mover", exact: true }).click();
  await expect(owner.page.getByText("Tarefa movida com sucesso!")).toBeVisible();
  await expect(owner.page.getByTestId("board-card").filter({ hasText: title })).toHaveCount(0);
  await expect(mila.page.getByTestId("board-card").filter({ hasText: title })).toHaveCount(0, {
    timeout: 2_000,
  });
  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.context.close();
  await mila.context.close();
});

/** A signed-in API client for one demo user (the stand-in's own HTTP API). */
async function apiAs(email: string) {
  const signIn = await fetch(`${standIn.url}/api/auth`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const session = (await signIn.json()) as { token: string; user: { id: number } };
  const call = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(`${standIn.url}/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${session.token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    expect(response.status, `${method} ${path}`).toBeLessThan(300);
    return (await response.json()) as Record<string, unknown>;
  };
  return { id: session.user.id, call };
}

/** The demo board's id and columns, read through the API. */
async function demoBoard(call: Awaited<ReturnType<typeof apiAs>>["call"]) {
  const answer = await call("GET", `/environment/${DEMO}/uuid`);
  const record = (
    typeof answer.environment === "object" && answer.environment ? answer.environment : answer
  ) as {
    id: number;
  };
  const { pipelines } = (await call("GET", `/pipeline/${record.id}`)) as {
    pipelines: { id: number; name: string }[];
  };
  return { environmentId: record.id, pipelines };
}

test("a private card created on the board reaches its assignee live and never a member without access", async ({
  browser,
}) => {
  const mila = await openBoard(browser, "mila@demo.kvor.local", DEMO);
  const marco = await openBoard(browser, "marco@demo.kvor.local", DEMO);
  const frames: string[] = [];
  marco.page.on("websocket", (socket) =>
    socket.on("framereceived", (frame) => frames.push(String(frame.payload))),
  );
  await marco.page.reload();
  await expect(marco.page.getByTestId("board-card").first()).toBeVisible();

  const owner = await apiAs("owner@demo.kvor.local");
  const milaId = (await apiAs("mila@demo.kvor.local")).id;
  const { environmentId, pipelines } = await demoBoard(owner.call);
  const todo = pipelines.find((entry) => entry.name === "A fazer")?.id;
  const secret = "Plano de aquisição sigiloso";
  await owner.call("POST", "/card", {
    title: secret,
    environment_id: environmentId,
    pipeline_id: todo,
    private: true,
    top: true,
    responsables: [milaId],
  });
  await expect(cardIn(mila.page, "A fazer", secret)).toBeVisible({ timeout: 2_000 });

  // a public card afterwards proves that Marco's channel was live all along
  const visible = "Revisão pública do roteiro";
  await owner.call("POST", "/card", { title: visible, environment_id: environmentId, pipeline_id: todo });
  await expect(cardIn(marco.page, "A fazer", visible)).toBeVisible({ timeout: 2_000 });
  expect(frames.some((frame) => frame.includes(visible))).toBe(true);
  expect(frames.filter((frame) => frame.includes(secret))).toEqual([]);
  await expect(marco.page.getByTestId("board-card").filter({ hasText: secret })).toHaveCount(0);
  expect([...mila.problems, ...marco.problems]).toEqual([]);
  await mila.context.close();
  await marco.context.close();
});

test("a long column loads its later cards by cursor as it scrolls", async ({ browser }) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const { environmentId, pipelines } = await demoBoard(owner.call);
  const review = pipelines.find((entry) => entry.name === "Em revisão")?.id;
  for (let index = 1; index <= 45; index++)
    await owner.call("POST", "/card", {
      title: `Revisão em lote ${String(index).padStart(2, "0")}`,
      environment_id: environmentId,
      pipeline_id: review,
    });

  const { context, page, problems } = await openBoard(browser, "owner@demo.kvor.local", DEMO);
  const cursorRequests: string[] = [];
  page.on("request", (request) => {
    if (request.url().includes("/pipeline/cards/") && request.url().includes("after="))
      cursorRequests.push(request.url());
  });
  const scroll = column(page, "Em revisão").getByTestId("column-scroll");
  for (let step = 0; step < 12; step++) {
    if ((await cardIn(page, "Em revisão", "Revisão em lote 45").count()) > 0) break;
    await scroll.evaluate((node) => node.scrollTo({ top: node.scrollHeight }));
    await page.waitForTimeout(300);
  }
  await expect(cardIn(page, "Em revisão", "Revisão em lote 45")).toBeVisible();
  expect(cursorRequests.length).toBeGreaterThanOrEqual(2);
  // every card once: no page repeated an item
  const titles = await column(page, "Em revisão")
    .getByTestId("card-title")
    .evaluateAll((nodes) => nodes.map((node) => node.textContent));
  expect(new Set(titles).size).toBe(titles.length);
  expect(problems).toEqual([]);
  await context.close();
});

for (const [language, theme] of [
  ["pt-BR", "light"],
  ["pt-BR", "dark"],
  ["en", "light"],
  ["en", "dark"],
] as const) {
  test(`move dialog screenshot, ${language}, ${theme}`, async ({ browser }, info) => {
    const { context, page } = await openBoard(browser, "owner@demo.kvor.local", DEMO, { language, theme });
    const dialog = await openMoveDialog(page, "Migrar banco para WAL");
    await dialog.getByRole("option", { name: "Vendas" }).click();
    await expect(dialog.getByRole("combobox")).toBeVisible();
    await page.screenshot({ path: info.outputPath(`move-dialog-${language}-${theme}.png`) });
    await context.close();
  });
}
