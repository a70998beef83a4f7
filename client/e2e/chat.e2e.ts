import { expect, test, type Page } from "@playwright/test";
import { openSignedInWindow, type SignedInWindow } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Two people in two windows on one direct chat: what one does reaches the other once, live.
const PASSWORD = "chat-demo-7a";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(180_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

async function openDirectChat(window: SignedInWindow, withName: string): Promise<Page> {
  const { page } = window;
  await page.getByRole("link", { name: "Conversas" }).first().click();
  const list = page.getByTestId("chat-sidebar");
  await list.getByRole("link", { name: withName }).click();
  await expect(page.getByRole("heading", { level: 1, name: withName })).toBeVisible();
  await expect(page.getByTestId("chat-timeline")).toBeVisible();
  return page;
}

const messageRow = (page: Page, text: string) =>
  page.getByTestId("chat-timeline").locator("[data-message-id]").filter({ hasText: text });

test("a message, its edit, a reaction and its deletion reach the other window once, without reload", async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const owner = await openSignedInWindow(browser, {
    email: "owner@demo.kvor.local",
    password: PASSWORD,
    baseURL: standIn.url,
  });
  const mila = await openSignedInWindow(browser, {
    email: "mila@demo.kvor.local",
    password: PASSWORD,
    baseURL: standIn.url,
  });
  const ownerPage = await openDirectChat(owner, "Mila Member");
  const milaPage = await openDirectChat(mila, "Olivia Owner");
  // Both windows hold the chat's channel before anything is sent.
  await expect(milaPage.getByText("Te mando a planilha em seguida.")).toBeVisible();

  const text = `Reunião às 15h? ${Date.now()}`;
  const field = ownerPage.getByRole("textbox", { name: /Enviar mensagem para Mila Member/ });
  await field.fill(text);
  await field.press("Enter");
  await expect(messageRow(milaPage, text)).toHaveCount(1);
  await expect(messageRow(ownerPage, text)).toHaveCount(1);
  // The owner's optimistic copy was replaced by the server's, not doubled by the push echo.
  await expect(messageRow(ownerPage, text)).not.toHaveClass(/opacity-70/);

  // Edit within the 5 minutes (the row is followed by its id: editing hides its text).
  const id = await messageRow(ownerPage, text).getAttribute("data-message-id");
  expect(id).toMatch(/^\d+$/);
  const ownRow = ownerPage.locator(`[data-message-id="${id}"]`);
  await ownRow.hover();
  await ownRow.getByRole("button", { name: "Mais ações" }).click();
  await ownerPage.getByRole("menuitem", { name: "Editar" }).click();
  const edited = `${text} (sala 2)`;
  const editField = ownRow.getByRole("textbox", { name: "Editar" });
  await editField.fill(edited);
  await editField.press("Enter");
  await expect(messageRow(milaPage, edited)).toHaveCount(1);
  await expect(messageRow(milaPage, edited).getByText("(editado)")).toBeVisible();

  // A reaction from the other side.
  const theirRow = messageRow(milaPage, edited);
  await theirRow.hover();
  await theirRow.getByRole("button", { name: "Reagir com 👍" }).click();
  await expect(messageRow(ownerPage, edited).getByRole("button", { name: /reagiu com 👍/ })).toContainText("1");
  await expect(theirRow.getByRole("button", { name: /reagiu com 👍/ })).toHaveCount(1);

  // Deletion.
  await ownRow.hover();
  await ownRow.getByRole("button", { name: "Mais ações" }).click();
  await ownerPage.getByRole("menuitem", { name: "Excluir" }).click();
  await ownerPage.getByRole("dialog").getByRole("button", { name: "Excluir" }).click();
  await expect(messageRow(milaPage, edited)).toHaveCount(0);
  await expect(milaPage.getByText("Esta mensagem foi apagada")).toHaveCount(1);

  expect(owner.problems).toEqual([]);
  expect(mila.problems).toEqual([]);
  await owner.close();
  await mila.close();
});
