import { expect, test, type Browser, type Page } from "@playwright/test";
import { signIn, type SignedInWindow, type WindowPrefs } from "./helpers";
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

/** A signed-in window; sign-in hashes a password, so a busy machine gets time. */
async function open(browser: Browser, email: string, prefs: WindowPrefs = {}): Promise<SignedInWindow> {
  const context = await browser.newContext({
    baseURL: standIn.url,
    viewport: { width: 1280, height: 800 },
    colorScheme: prefs.theme === "dark" ? "dark" : "light",
  });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (prefs.language)
    await page.route("**/api/user-language", (route) => route.fulfill({ json: { language: prefs.language } }));
  if (prefs.theme) await page.route("**/api/user-theme", (route) => route.fulfill({ json: { theme: prefs.theme } }));
  await signIn(page, email, PASSWORD);
  await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/, { timeout: 60_000 });
  const enterprise = /\/c\/([0-9a-f-]{36})/.exec(page.url())?.[1] ?? "";
  return { context, page, problems, enterprise, close: () => context.close() };
}

async function openDirectChat(window: SignedInWindow, withName: string): Promise<Page> {
  const { page } = window;
  await page.getByRole("link", { name: "Conversas" }).first().click();
  const list = page.getByTestId("chat-sidebar");
  await list.getByRole("link", { name: withName }).click({ timeout: 30_000 });
  await expect(page.getByRole("heading", { level: 1, name: withName })).toBeVisible({ timeout: 30_000 });
  await expect(page.getByTestId("chat-timeline")).toBeVisible();
  return page;
}

const messageRow = (page: Page, text: string) =>
  page.getByTestId("chat-timeline").locator("[data-message-id]").filter({ hasText: text });

test("a message, its edit, a reaction and its deletion reach the other window once, without reload", async ({
  browser,
}) => {
  test.setTimeout(180_000);
  const owner = await open(browser, "owner@demo.kvor.local");
  const mila = await open(browser, "mila@demo.kvor.local");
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

test("a chat that is not open counts new messages live, and the emoji picker is reached from the keyboard", async ({
  browser,
}) => {
  test.setTimeout(180_000);
  const owner = await open(browser, "owner@demo.kvor.local");
  const mila = await open(browser, "mila@demo.kvor.local");
  const ownerPage = await openDirectChat(owner, "Mila Member");
  // Mila is on the chat section with no chat open: the list is all she sees of it.
  await mila.page.getByRole("link", { name: "Conversas" }).first().click();
  const item = mila.page.getByTestId("chat-sidebar").getByRole("listitem").filter({ hasText: "Olivia Owner" });
  await expect(item).toBeVisible({ timeout: 30_000 });
  const badge = item.getByLabel(/não lidas?$/);
  const before = (await badge.count()) > 0 ? Number((await badge.textContent())?.replace("+", "")) : 0;

  // "@" offers the chat's people; Escape closes the list, Enter takes the highlighted one.
  const field = ownerPage.getByRole("textbox", { name: /Enviar mensagem para Mila Member/ });
  await field.fill("");
  await field.pressSequentially("Oi @mi");
  const people = ownerPage.getByRole("listbox", { name: "Mencionar alguém" });
  await expect(people.getByRole("option", { name: "@Mila Member" })).toBeVisible();
  await field.press("Escape");
  await expect(people).toHaveCount(0);
  await field.pressSequentially("l");
  await field.press("Enter");
  await expect(field).toHaveValue("Oi @Mila Member ");

  // The owner writes with an emoji chosen from the keyboard: Shift+Tab from the field, Enter.
  await field.fill("Decolamos ");
  await field.press("Shift+Tab");
  const emojiButton = ownerPage.getByRole("button", { name: "Emoji", exact: true });
  await expect(emojiButton).toBeFocused();
  await emojiButton.press("Enter");
  const search = ownerPage.getByRole("searchbox", { name: "Buscar emoji" });
  await expect(search).toBeFocused({ timeout: 30_000 });
  // Escape closes it and gives the focus back to its button.
  await search.press("Escape");
  await expect(search).toHaveCount(0);
  await expect(emojiButton).toBeFocused();
  await emojiButton.press("Enter");
  await search.fill("foguete");
  await ownerPage.getByRole("dialog", { name: "Emoji" }).locator("button").filter({ hasText: /^🚀$/ }).first().click();
  await expect(field).toHaveValue("Decolamos 🚀");
  await expect(field).toBeFocused();
  await field.press("Enter");

  await expect(badge).toHaveText(String(before + 1));
  // Opening the chat reads it: the badge goes.
  await item.getByRole("link", { name: "Olivia Owner" }).click();
  await expect(messageRow(mila.page, "Decolamos 🚀")).toHaveCount(1);
  await expect(badge).toHaveCount(0);

  expect(owner.problems).toEqual([]);
  expect(mila.problems).toEqual([]);
  await owner.close();
  await mila.close();
});
