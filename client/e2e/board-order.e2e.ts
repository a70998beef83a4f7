import { expect, test, type Browser, type Page, type Route } from "@playwright/test";
import { openSignedInWindow } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Where a dropped card lands, and that it stays there while reads, pushes and other
// moves come and go: two windows on the demo board against a real stand-in.
const PASSWORD = "board-order-5d";
const BOARD = "5eed0000-0000-4000-8000-000000000001";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 90_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function openBoard(browser: Browser, email: string) {
  const { context, page, problems, enterprise } = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1440, height: 900 },
  });
  await page.goto(`/c/${enterprise}/e/${BOARD}/k`);
  await expect(page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });
  return { context, page, problems };
}

const column = (page: Page, name: string) => page.getByRole("region", { name, exact: true });
const cardIn = (page: Page, columnName: string, title: string) =>
  column(page, columnName).getByTestId("board-card").filter({ hasText: title });
const titlesIn = (page: Page, columnName: string) =>
  column(page, columnName)
    .getByTestId("board-card")
    .evaluateAll((nodes) => nodes.map((node) => node.textContent));

/** Reloads and waits for the board's cards (a busy machine takes a while to paint them). */
async function reload(page: Page) {
  await page.reload();
  await expect(page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });
}

/** Picks a card up and drops it at a point (the pointer path the board's drag expects). */
async function dragTo(page: Page, title: string, to: { x: number; y: number }) {
  const card = page.getByTestId("board-card").filter({ hasText: title });
  await card.scrollIntoViewIfNeeded();
  const from = await card.boundingBox();
  if (!from) throw new Error(`${title} is not on screen`);
  await page.mouse.move(from.x + 40, from.y + 15);
  await page.mouse.down();
  await page.mouse.move(from.x + 50, from.y + 25, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.move(to.x, to.y + 1, { steps: 2 });
  await page.mouse.up();
}

/** Drops a card at the top of a column. */
async function dragToColumn(page: Page, title: string, columnName: string) {
  const box = await column(page, columnName).boundingBox();
  if (!box) throw new Error(`${columnName} is not on screen`);
  await dragTo(page, title, { x: box.x + box.width / 2, y: box.y + 60 });
}

/** Drops a card on the gap between two cards shown one above the other. */
async function dragBetween(page: Page, title: string, above: string, below: string) {
  const top = await page.getByTestId("board-card").filter({ hasText: above }).boundingBox();
  const bottom = await page.getByTestId("board-card").filter({ hasText: below }).boundingBox();
  if (!top || !bottom) throw new Error("neighbours not on screen");
  await dragTo(page, title, { x: top.x + top.width / 2, y: (top.y + top.height + bottom.y) / 2 });
}

/** Holds the card move requests until released, one at a time, in the order they were sent. */
function holdMoves(page: Page) {
  const held: Route[] = [];
  void page.route("**/api/card/order", (route) => {
    held.push(route);
  });
  return {
    count: () => held.length,
    next: async () => {
      await expect.poll(() => held.length).toBeGreaterThan(0);
      return held.shift() as Route;
    },
  };
}

/** A signed-in API client for one demo user. */
async function apiAs(email: string) {
  const signIn = await fetch(`${standIn.url}/api/auth`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const { token } = (await signIn.json()) as { token: string };
  return async (method: string, path: string, body?: unknown) => {
    const response = await fetch(`${standIn.url}/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    expect(response.status, `${method} ${path}`).toBeLessThan(300);
    return (await response.json()) as Record<string, unknown>;
  };
}

// The server places the move beside the neighbours the client names (after_card_id /
// before_card_id); the searched list's index alone would land elsewhere in the whole column.
test("with a search in one window, a card dropped between two cards lands between them in both windows and after a reload", async ({
  browser,
}) => {
  const call = await apiAs("owner@demo.kvor.local");
  const environment = (await call("GET", `/environment/${BOARD}/uuid`)).environment as { id: number };
  const { pipelines } = (await call("GET", `/pipeline/${environment.id}`)) as {
    pipelines: { id: number; name: string }[];
  };
  const doing = pipelines.find((entry) => entry.name === "Em andamento")?.id;
  const todo = pipelines.find((entry) => entry.name === "A fazer")?.id;
  // a column where the search hides a card before X and one between X and Y
  for (const title of ["Ordem oculta 1", "Ordem marca X", "Ordem oculta 2", "Ordem marca Y"])
    await call("POST", "/card", { title, environment_id: environment.id, pipeline_id: doing });
  await call("POST", "/card", {
    title: "Ordem marca Z",
    environment_id: environment.id,
    pipeline_id: todo,
    top: true,
  });

  const searching = await openBoard(browser, "owner@demo.kvor.local");
  const plain = await openBoard(browser, "admin@demo.kvor.local");
  await searching.page.getByRole("searchbox", { name: "Buscar tarefas" }).fill("marca");
  await expect(cardIn(searching.page, "Em andamento", "Ordem oculta 2")).toHaveCount(0);
  await expect(cardIn(searching.page, "Em andamento", "Ordem marca Y")).toBeVisible();

  const answered = searching.page.waitForResponse((response) => response.url().includes("/card/order"));
  await dragBetween(searching.page, "Ordem marca Z", "Ordem marca X", "Ordem marca Y");
  const sent = (await answered).request().postDataJSON() as Record<string, unknown>;
  expect(sent.after_card_id).toEqual(expect.any(Number));
  expect(sent.before_card_id).toEqual(expect.any(Number));

  const between = (titles: string[]) => {
    const at = (title: string) => titles.findIndex((text) => text.includes(title));
    return at("Ordem marca X") < at("Ordem marca Z") && at("Ordem marca Z") < at("Ordem marca Y");
  };
  await expect.poll(async () => between(await titlesIn(searching.page, "Em andamento"))).toBe(true);
  await expect
    .poll(async () => between(await titlesIn(plain.page, "Em andamento")), { timeout: 2_000 })
    .toBe(true);
  // the server put it right after X in the whole column, before the hidden card
  const plainTitles = await titlesIn(plain.page, "Em andamento");
  const index = (title: string) => plainTitles.findIndex((text) => text.includes(title));
  expect(index("Ordem marca Z")).toBe(index("Ordem marca X") + 1);

  for (const window of [searching, plain]) {
    await reload(window.page);
    await expect(cardIn(window.page, "Em andamento", "Ordem marca Z")).toBeVisible();
    expect(between(await titlesIn(window.page, "Em andamento"))).toBe(true);
  }
  expect([...searching.problems, ...plain.problems]).toEqual([]);
  await searching.context.close();
  await plain.context.close();
});

test("a move in flight survives a board read, and a column renamed in one window shows in the other", async ({
  browser,
}) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const admin = await openBoard(browser, "admin@demo.kvor.local");
  const title = "Corrigir login no Safari";
  const moves = holdMoves(owner.page);

  await dragToColumn(owner.page, title, "Em revisão");
  const held = await moves.next();
  await expect(cardIn(owner.page, "Em revisão", title)).toBeVisible();

  // the other window renames a column: the owner's board is read again meanwhile
  const reread = owner.page.waitForResponse((response) => /\/environment\/\d+\/board/.test(response.url()));
  await admin.page.getByRole("button", { name: "Renomear coluna: Concluído" }).click();
  await admin.page.getByRole("textbox", { name: "Renomear coluna" }).fill("Entregue");
  await admin.page.keyboard.press("Enter");
  await expect(column(owner.page, "Entregue")).toBeVisible({ timeout: 2_000 });
  await reread;
  // that read still has the card in "A fazer": the pending move lies over it
  await expect(cardIn(owner.page, "Em revisão", title)).toBeVisible();
  await expect(cardIn(owner.page, "A fazer", title)).toHaveCount(0);

  await held.continue();
  await expect(cardIn(admin.page, "Em revisão", title)).toBeVisible({ timeout: 2_000 });
  await expect(cardIn(owner.page, "Em revisão", title)).toBeVisible();
  await reload(owner.page);
  await expect(cardIn(owner.page, "Em revisão", title)).toBeVisible();
  await expect(column(owner.page, "Entregue")).toBeVisible();
  expect([...owner.problems, ...admin.problems]).toEqual([]);
  await owner.context.close();
  await admin.context.close();
});

test("a refused move puts back only its own card and says so", async ({ browser }) => {
  const owner = await openBoard(browser, "owner@demo.kvor.local");
  const refused = "Migrar banco para WAL";
  const refusedFrom = "Em andamento";
  const kept = "Escrever notas da versão 1.2";
  await expect(cardIn(owner.page, refusedFrom, refused)).toBeVisible();
  const moves = holdMoves(owner.page);

  await dragToColumn(owner.page, refused, "Em revisão");
  const first = await moves.next();
  await dragToColumn(owner.page, kept, "Em revisão");
  const second = await moves.next();
  await second.continue();
  await expect(cardIn(owner.page, "Em revisão", kept)).toBeVisible();

  await first.fulfill({
    status: 403,
    contentType: "application/json",
    body: JSON.stringify({ message: "Sem permissão" }),
  });
  await expect(owner.page.getByText("Erro ao mover card!")).toBeVisible();
  await expect(cardIn(owner.page, refusedFrom, refused)).toBeVisible();
  await expect(cardIn(owner.page, "Em revisão", refused)).toHaveCount(0);
  // the later move that went through stays
  await expect(cardIn(owner.page, "Em revisão", kept)).toBeVisible();
  await reload(owner.page);
  await expect(cardIn(owner.page, "Em revisão", kept)).toBeVisible();
  await expect(cardIn(owner.page, refusedFrom, refused)).toBeVisible();
  expect(owner.problems).toEqual([]);
  await owner.context.close();
});
