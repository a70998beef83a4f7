import { expect, test, type Browser, type Page } from "@playwright/test";
import { openSignedInWindow } from "./helpers";
import { signedInApi, startStandIn, type ApiCall, type StandIn } from "./stand-in";

// Its own stand-in with a known demo password: the owner and Mila edit the demo board,
// Marco only views it.
const PASSWORD = "task-comments-7d";
const BOARD = "5eed0000-0000-4000-8000-000000000001";
let standIn: StandIn;

test.describe.configure({ mode: "serial", timeout: 150_000 });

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

async function openTask(browser: Browser, email: string, uuid: string) {
  const window = await openSignedInWindow(browser, {
    email,
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 1440, height: 900 },
  });
  const dialogs: string[] = [];
  window.page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });
  await window.page.goto(`/c/${window.enterprise}/e/${BOARD}/k?task_id=${uuid}&tab=comments`);
  await expect(window.page.getByTestId("task-comments")).toBeVisible({ timeout: 20_000 });
  return { ...window, dialogs };
}

const comments = (page: Page) => page.getByTestId("task-comment");

test("comments are written in one window and arrive live in another; hostile text stays text; a viewer cannot comment; files come along", async ({
  browser,
}) => {
  const owner = await apiAs("owner@demo.kvor.local");
  const marco = await apiAs("marco@demo.kvor.local");
  const environment = (await owner("GET", `/environment/${BOARD}/uuid`)).body.environment as { id: number };
  const { pipelines } = (await owner("GET", `/pipeline/${environment.id}`)).body as {
    pipelines: { id: number; name: string }[];
  };
  const created = await owner("POST", "/card", {
    title: "Comentários ao vivo",
    environment_id: environment.id,
    pipeline_id: pipelines[0].id,
    top: true,
  });
  expect(created.status).toBe(201);
  const card = created.body.card as { id: number; uuid: string };

  const a = await openTask(browser, "owner@demo.kvor.local", card.uuid);
  const b = await openTask(browser, "mila@demo.kvor.local", card.uuid);
  await expect(a.page.getByText("Nenhum comentário recebido.")).toBeVisible();

  // B writes through the composer; A sees it without reloading, with the tab's counter
  const composer = b.page.getByRole("textbox", { name: "Escreva um comentário!" });
  await composer.fill("Revisei o orçamento");
  await b.page.getByRole("button", { name: "Enviar" }).click();
  await expect(comments(b.page)).toHaveCount(1);
  await expect(composer).toHaveValue("");
  await expect(comments(a.page).filter({ hasText: "Revisei o orçamento" })).toHaveCount(1);
  await expect(a.page.getByRole("tab", { name: /Comentários/ })).toContainText("1");

  // A's hostile text arrives in B's window as text: no element made, nothing runs
  const hostile = `<img src=x onerror="window.__hit=1"> [x](javascript:window.__hit=2)`;
  await a.page.getByRole("textbox", { name: "Escreva um comentário!" }).fill(hostile);
  await a.page.keyboard.press("Control+Enter");
  await expect(comments(b.page).nth(1)).toContainText("<img src=x");
  await expect(comments(b.page).nth(1).locator("img")).toHaveCount(0);
  await expect(comments(b.page).nth(1).locator('a[href^="javascript"]')).toHaveCount(0);
  expect(await b.page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined();

  // B edits and then deletes their comment; A follows both
  await comments(b.page).first().getByRole("button", { name: "Editar" }).click();
  const editor = b.page.getByRole("textbox", { name: "Editar comentário" });
  await editor.fill("Revisei o orçamento de novo");
  await b.page.getByRole("button", { name: "Salvar" }).click();
  await expect(comments(a.page).first()).toContainText("Revisei o orçamento de novo");
  await comments(b.page).first().getByRole("button", { name: "Excluir" }).click();
  await expect(comments(a.page)).toHaveCount(1);

  // Marco only views: no composer, and the server refuses his comment
  const c = await openTask(browser, "marco@demo.kvor.local", card.uuid);
  await expect(comments(c.page)).toHaveCount(1);
  await expect(c.page.getByRole("textbox", { name: "Escreva um comentário!" })).toHaveCount(0);
  expect((await marco("POST", `/cards/${card.id}/comments`, { comment: "Marco" })).status).toBe(403);

  // B attaches a file; A sees it on the comment and gets it back as a download of its bytes
  await b.page.getByTestId("comment-file-input").setInputFiles({
    name: "relatorio.txt",
    mimeType: "text/plain",
    buffer: Buffer.from("linha 1\nlinha 2"),
  });
  await expect(b.page.getByRole("list", { name: "Anexos" })).toContainText("relatorio.txt");
  await b.page.getByRole("textbox", { name: "Escreva um comentário!" }).fill("Segue o relatório");
  await b.page.getByRole("button", { name: "Enviar" }).click();
  const withFile = comments(a.page).filter({ hasText: "Segue o relatório" });
  await expect(withFile).toContainText("relatorio.txt");
  const href = await withFile.getByRole("link").last().getAttribute("href");
  expect(href).toMatch(/\/api\/comment-files\/[0-9a-f-]{36}$/);
  const file = await a.page.request.get(href ?? "");
  expect(file.status()).toBe(200);
  expect(await file.text()).toBe("linha 1\nlinha 2");
  expect(file.headers()["content-disposition"]).toMatch(/^attachment/);
  expect(file.headers()["x-content-type-options"]).toBe("nosniff");

  expect(a.problems).toEqual([]);
  expect(b.problems).toEqual([]);
  await a.close();
  await b.close();
  await c.close();
});
