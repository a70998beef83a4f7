import { expect, test, type Browser, type Page } from "@playwright/test";
import { openSignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Its own stand-in with a known demo password: the owner and Mila edit the demo board,
// Marco only views it.
const PASSWORD = "board-demo-8f";
const BOARD = "5eed0000-0000-4000-8000-000000000001";
let standIn: StandIn;

// two or three signed-in windows per test: slow sign-ins on a busy machine need more than 30 s
test.describe.configure({ mode: "serial", timeout: 90_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function openBoard(browser: Browser, email: string, prefs: WindowPrefs = {}) {
  const { context, page, problems, enterprise } = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1440, height: 900 },
    prefs,
  });
  await page.goto(`/c/${enterprise}/e/${BOARD}/k`);
  await expect(page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });
  return { context, page, problems };
}

const column = (page: Page, name: string) => page.getByRole("region", { name, exact: true });
const cardIn = (page: Page, columnName: string, title: string) =>
  column(page, columnName).getByTestId("board-card").filter({ hasText: title });

async function dragCard(page: Page, title: string, toColumn: string) {
  const card = page.getByTestId("board-card").filter({ hasText: title });
  await card.scrollIntoViewIfNeeded();
  const from = await card.boundingBox();
  const to = await column(page, toColumn).boundingBox();
  if (!from || !to) throw new Error("card or column not on screen");
  await page.mouse.move(from.x + 40, from.y + 15);
  await page.mouse.down();
  await page.mouse.move(from.x + 50, from.y + 25, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + 60, { steps: 12 });
  await page.mouse.up();
}

test("a card dragged in one window shows in its new column in the other window, live", async ({
  browser,
}) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const mila = await openBoard(browser, "mila@demo.kvor.local");
  const title = "Corrigir login no Safari";
  await expect(cardIn(mila.page, "A fazer", title)).toBeVisible();

  await dragCard(owner.page, title, "Em revisão");
  await expect(cardIn(owner.page, "Em revisão", title)).toBeVisible();
  await expect(cardIn(mila.page, "Em revisão", title)).toBeVisible({ timeout: 5_000 });
  await expect(cardIn(mila.page, "A fazer", title)).toHaveCount(0);

  // the move was kept by the server: a fresh load shows it there too
  await mila.page.reload();
  await expect(cardIn(mila.page, "Em revisão", title)).toBeVisible();
  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.context.close();
  await mila.context.close();
});

const columnOrder = (page: Page) =>
  page
    .getByTestId("board-column")
    .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label") ?? ""));

/** Drags a column by its grip onto another column. */
async function dragColumn(page: Page, name: string, onto: string) {
  const grip = await page.getByRole("button", { name: `Mover coluna: ${name}`, exact: true }).boundingBox();
  const to = await column(page, onto).boundingBox();
  if (!grip || !to) throw new Error("column not on screen");
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + 10, grip.y + 10, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + 80, { steps: 15 });
  await page.mouse.up();
}

test("a column dragged to the front in one window takes that place in the other", async ({ browser }) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const mila = await openBoard(browser, "mila@demo.kvor.local");
  const before = await columnOrder(owner.page);
  expect(before.length).toBeGreaterThan(2);
  expect(await columnOrder(mila.page)).toEqual(before);
  const moved = before.at(-1) ?? "";
  const expected = [moved, ...before.slice(0, -1)];

  await dragColumn(owner.page, moved, before[0] ?? "");
  await expect(owner.page.getByText("Coluna reordenada!")).toBeVisible();
  await expect.poll(() => columnOrder(owner.page)).toEqual(expected);
  await expect.poll(() => columnOrder(mila.page), { timeout: 2_000 }).toEqual(expected);
  // kept by the server
  await mila.page.reload();
  await expect(mila.page.getByTestId("board-card").first()).toBeVisible();
  expect(await columnOrder(mila.page)).toEqual(expected);

  // back to the end, for the tests that follow
  await dragColumn(owner.page, moved, expected.at(-1) ?? "");
  await expect.poll(() => columnOrder(owner.page)).toEqual(before);
  await expect.poll(() => columnOrder(mila.page), { timeout: 2_000 }).toEqual(before);
  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.context.close();
  await mila.context.close();
});

test("a move the server refuses puts the column back and says so", async ({ browser }) => {
  const { context, page } = await openBoard(browser, "owner@demo.kvor.local");
  await page.route("**/api/card/order", (route) =>
    route.fulfill({ status: 422, json: { message: "refused" } }),
  );
  const title = "Planejar sprint de janeiro";
  const source = column(page, "A fazer");
  const before = await source.getByTestId("board-card").allInnerTexts();
  const total = await source.getByTestId("column-total").innerText();

  await dragCard(page, title, "Concluído");
  await expect(page.getByText("Erro ao mover card!")).toBeVisible();
  await expect(cardIn(page, "A fazer", title)).toBeVisible();
  await expect(cardIn(page, "Concluído", title)).toHaveCount(0);
  expect(await source.getByTestId("board-card").allInnerTexts()).toEqual(before);
  await expect(source.getByTestId("column-total")).toHaveText(total);
  await context.close();
});

test("a user with view access cannot drag", async ({ browser }) => {
  const { context, page } = await openBoard(browser, "marco@demo.kvor.local");
  const moves: string[] = [];
  page.on("request", (request) => request.url().includes("/api/card/order") && moves.push(request.url()));
  const title = "Escrever notas da versão 1.2";
  await dragCard(page, title, "Concluído");
  await page.waitForTimeout(500);
  await expect(cardIn(page, "A fazer", title)).toBeVisible();
  expect(moves).toEqual([]);
  await expect(page.getByRole("button", { name: "Nova Coluna" })).toHaveCount(0);
  await context.close();
});

test("a creation and a deletion in one window show in the other", async ({ browser }) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const mila = await openBoard(browser, "mila@demo.kvor.local");
  const title = `Nova tarefa ${Date.now()}`;
  await column(owner.page, "Em andamento")
    .getByRole("button", { name: "Adicionar novo", exact: true })
    .click();
  await owner.page.getByRole("textbox", { name: "Digite a tarefa" }).fill(title);
  await owner.page.keyboard.press("Enter");
  await expect(owner.page.getByText("Tarefa criada com sucesso!")).toBeVisible();
  await expect(cardIn(owner.page, "Em andamento", title)).toHaveCount(1);
  await expect(cardIn(mila.page, "Em andamento", title)).toBeVisible({ timeout: 1_000 });

  const card = cardIn(owner.page, "Em andamento", title);
  await card.hover();
  await card.getByRole("button", { name: "Ações da tarefa", exact: true }).click();
  await owner.page.getByRole("menuitem", { name: "Excluir" }).click();
  await expect(owner.page.getByText("Tarefa deletada com sucesso")).toBeVisible();
  await expect(cardIn(owner.page, "Em andamento", title)).toHaveCount(0);
  await expect(cardIn(mila.page, "Em andamento", title)).toHaveCount(0, { timeout: 1_000 });
  expect([...owner.problems, ...mila.problems]).toEqual([]);
  await owner.context.close();
  await mila.context.close();
});

test("a private card never reaches a user without access, even while it moves", async ({ browser }) => {
  const mila = await openBoard(browser, "mila@demo.kvor.local");
  const marco = await openBoard(browser, "marco@demo.kvor.local");
  const frames: string[] = [];
  marco.page.on("websocket", (socket) =>
    socket.on("framereceived", (frame) => frames.push(String(frame.payload))),
  );
  await marco.page.reload();
  await expect(marco.page.getByTestId("board-card").first()).toBeVisible();
  await expect(marco.page.getByTestId("board-card").filter({ hasText: "Proposta confidencial" })).toHaveCount(
    0,
  );

  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const watched = "Revisar layout do painel";
  await dragCard(owner.page, "Proposta confidencial", "Em andamento");
  await expect(cardIn(owner.page, "Em andamento", "Proposta confidencial")).toBeVisible();
  // Mila, its assignee, follows the move live on her own channel
  await expect(cardIn(mila.page, "Em andamento", "Proposta confidencial")).toBeVisible({ timeout: 2_000 });
  // a public move afterwards proves that Marco's channel was live all along
  await dragCard(owner.page, watched, "Em andamento");
  await expect(cardIn(marco.page, "Em andamento", watched)).toBeVisible({ timeout: 2_000 });
  expect(frames.some((frame) => frame.includes(watched))).toBe(true);
  expect(frames.filter((frame) => frame.includes("Proposta confidencial"))).toEqual([]);
  await expect(marco.page.getByTestId("board-card").filter({ hasText: "Proposta confidencial" })).toHaveCount(
    0,
  );
  await owner.context.close();
  await marco.context.close();
  await mila.context.close();
});

for (const [language, theme] of [
  ["pt-BR", "light"],
  ["pt-BR", "dark"],
  ["en", "light"],
  ["en", "dark"],
] as const) {
  test(`board screenshot, ${language}, ${theme}`, async ({ browser }, info) => {
    const { context, page } = await openBoard(browser, "owner@demo.kvor.local", { language, theme });
    await expect(
      page.getByRole("button", { name: language === "en" ? "New column" : "Nova Coluna" }),
    ).toBeVisible();
    await page.screenshot({ path: info.outputPath(`board-${language}-${theme}.png`) });
    await context.close();
  });
}
