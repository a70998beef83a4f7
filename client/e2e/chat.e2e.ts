import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, test, type Browser, type Page } from "@playwright/test";
import config from "../playwright.config";
import { signIn, type SignedInWindow, type WindowPrefs } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Two people in two windows on one direct chat: what one does reaches the other once, live.
const PASSWORD = "chat-demo-7a";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });
// A fake microphone that is always allowed, for recording audio messages.
const launch = config.use?.launchOptions ?? {};
test.use({
  launchOptions: {
    ...launch,
    args: [...(launch.args ?? []), "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
  },
});

test.beforeAll(async () => {
  test.setTimeout(180_000);
  // Link previews may fetch the page this file serves on loopback.
  standIn = await startStandIn({
    serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD, KVOR_LINK_PREVIEW_LOOPBACK: "1" },
  });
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
    await page.route("**/api/user-language", (route) =>
      route.fulfill({ json: { language: prefs.language } }),
    );
  if (prefs.theme)
    await page.route("**/api/user-theme", (route) => route.fulfill({ json: { theme: prefs.theme } }));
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
  await expect(messageRow(ownerPage, edited).getByRole("button", { name: /reagiu com 👍/ })).toContainText(
    "1",
  );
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
  const item = mila.page
    .getByTestId("chat-sidebar")
    .getByRole("listitem")
    .filter({ hasText: "Olivia Owner" });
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

  // Ctrl+B and the toolbar write markup over the selection, which stays on the same words.
  await field.fill("Oi mundo");
  for (let i = 0; i < 5; i += 1) await field.press("Shift+ArrowLeft");
  await field.press("Control+b");
  await expect(field).toHaveValue("Oi *mundo*");
  await ownerPage.getByRole("button", { name: "Formatar texto" }).click();
  const toolbar = ownerPage.getByRole("toolbar", { name: "Formatação" });
  await expect(toolbar.getByRole("button", { name: "Negrito (Ctrl+B)" })).toHaveAttribute(
    "aria-pressed",
    "true",
  );
  await toolbar.getByRole("button", { name: "Itálico (Ctrl+I)" }).click();
  await expect(field).toHaveValue("Oi *_mundo_*");
  await expect(field).toBeFocused();
  await toolbar.getByRole("button", { name: "Lista com marcadores" }).click();
  await expect(field).toHaveValue("- Oi *_mundo_*");
  // Shift+Enter adds an item; on an empty item it ends the list.
  await field.press("End");
  await field.press("Shift+Enter");
  await expect(field).toHaveValue("- Oi *_mundo_*\n- ");
  await field.press("Shift+Enter");
  await expect(field).toHaveValue("- Oi *_mundo_*\n");
  // A link from the popover lands at the caret; the field is markup all along.
  await toolbar.getByRole("button", { name: "Adicionar link" }).click();
  const linkDialog = ownerPage.getByRole("dialog", { name: "Adicionar link" });
  await linkDialog.getByRole("textbox", { name: "Texto" }).fill("ajuda");
  await linkDialog.getByRole("textbox", { name: "Link" }).fill("kvor.io/ajuda");
  await linkDialog.getByRole("textbox", { name: "Link" }).press("Enter");
  await expect(linkDialog).toHaveCount(0);
  await expect(field).toHaveValue("- Oi *_mundo_*\n[ajuda](https://kvor.io/ajuda)");
  // Pasted HTML arrives as markup; its script and handlers are dropped, never run.
  await field.fill("");
  await field.evaluate((element) => {
    const data = new DataTransfer();
    data.setData(
      "text/html",
      '<p><b>Pauta</b></p><script>window.__pasted=1</script><img src=x onerror="window.__pasted=1">' +
        "<table><tr><th>Item</th><th>Dono</th></tr><tr><td>Site</td><td>Ana</td></tr></table>",
    );
    data.setData("text/plain", "Pauta Item Dono Site Ana");
    element.dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
    );
  });
  await expect(field).toHaveValue("*Pauta*\n\n| Item | Dono |\n| --- | --- |\n| Site | Ana |");
  expect(await ownerPage.evaluate(() => (window as { __pasted?: number }).__pasted)).toBeUndefined();
  await ownerPage.getByRole("button", { name: "Voltar" }).click();
  await expect(toolbar).toHaveCount(0);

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
  await ownerPage
    .getByRole("dialog", { name: "Emoji" })
    .locator("button")
    .filter({ hasText: /^🚀$/ })
    .first()
    .click();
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

/** A web page on loopback whose preview fields carry markup that must stay text. */
async function servePage(): Promise<{ server: Server; url: string }> {
  const html = `<html><head>
    <meta property="og:title" content="Relatório &lt;img src=x onerror=&quot;window.__pwned=1&quot;&gt;">
    <meta property="og:description" content="<script>window.__pwned=1</script> trimestre">
    <meta property="og:image" content="javascript:window.__pwned=1">
    <title>ignored</title></head><body>hi</body></html>`;
  const server = createServer((_req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(html);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/relatorio` };
}

test("a link shows its preview card as text, and a message is forwarded into another chat", async ({
  browser,
}) => {
  test.setTimeout(180_000);
  const site = await servePage();
  try {
    const owner = await open(browser, "owner@demo.kvor.local");
    const mila = await open(browser, "mila@demo.kvor.local");
    const ownerPage = await openDirectChat(owner, "Mila Member");
    const milaPage = await openDirectChat(mila, "Olivia Owner");

    // The draft shows the preview of its link; it can be removed before sending.
    const field = ownerPage.getByRole("textbox", { name: /Enviar mensagem para Mila Member/ });
    await field.fill(`Segue ${site.url}.`);
    const draft = ownerPage.getByRole("group", { name: "Pré-visualizações de links" });
    await expect(draft.getByTestId("link-preview")).toContainText("Relatório <img src=x");
    await draft.getByRole("button", { name: "Remover preview" }).click();
    await expect(draft).toHaveCount(0);
    // A picked file shows in the list with its size, and comes off it again.
    await ownerPage
      .locator('input[type="file"]')
      .first()
      .setInputFiles({
        name: "notas.txt",
        mimeType: "text/plain",
        buffer: Buffer.from("abc"),
      });
    const picked = ownerPage.getByRole("list", { name: "Anexos" });
    await expect(picked.getByRole("listitem")).toContainText("notas.txt");
    await picked.getByRole("button", { name: "Remover notas.txt" }).click();
    await expect(picked).toHaveCount(0);
    const stamp = String(Date.now());
    const text = `Segue ${site.url}. ${stamp}`;
    await field.fill(text);
    await field.press("Enter");

    // Mila sees the card: fields as text, the hostile image address dropped, the link allowed.
    // (The link's copy button sits inside the text, so the row is found by the stamp alone.)
    const row = messageRow(milaPage, stamp);
    const card = row.getByTestId("link-preview");
    await expect(card).toContainText('Relatório <img src=x onerror="window.__pwned=1">');
    await expect(card).toContainText("<script>window.__pwned=1</script> trimestre");
    await expect(card.locator("img")).toHaveCount(0);
    await expect(card.getByRole("link")).toHaveAttribute("href", site.url);
    expect(await milaPage.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();

    // Mila forwards it to the marketing channel with a comment, and lands there.
    await row.hover();
    await row.getByRole("button", { name: "Encaminhar" }).click();
    const dialog = milaPage.getByRole("dialog", { name: "Encaminhar mensagem" });
    const submit = dialog.getByRole("button", { name: /^Encaminhar/ });
    await expect(submit).toBeDisabled();
    await dialog.getByRole("searchbox").fill("MARK");
    await dialog.getByRole("checkbox", { name: "marketing" }).check();
    await dialog.getByRole("textbox", { name: "Adicionar comentário (opcional)" }).fill("Para o time");
    await dialog.getByRole("button", { name: "Encaminhar (1)" }).click();
    await expect(milaPage.getByText("Mensagem encaminhada", { exact: true })).toBeVisible();
    await expect(milaPage.getByRole("heading", { level: 1, name: "marketing" })).toBeVisible({
      timeout: 30_000,
    });
    const forwarded = messageRow(milaPage, "Para o time");
    await expect(forwarded).toHaveCount(1);
    await expect(forwarded.getByTestId("forwarded")).toContainText("Encaminhada de Olivia Owner");
    await expect(forwarded.getByTestId("forwarded")).toContainText(stamp);
    expect([...owner.problems, ...mila.problems]).toEqual([]);
    await owner.close();
    await mila.close();
  } finally {
    site.server.close();
  }
});

test("favourites by drag and drop, a link to an old message and the media viewer", async ({ browser }) => {
  test.setTimeout(240_000);
  const marco = await open(browser, "marco@demo.kvor.local");
  const { page } = marco;
  await page.getByRole("link", { name: "Conversas" }).first().click();
  const sidebar = page.getByTestId("chat-sidebar");
  const favorites = sidebar.getByRole("list", { name: "Favoritos" });
  const directs = sidebar.getByRole("list", { name: "Conversas diretas" });
  const mila = directs.getByRole("listitem").filter({ hasText: "Mila Member" });
  await expect(mila).toBeVisible({ timeout: 30_000 });
  await expect(favorites).toHaveCount(0);

  // With no favourites yet, a drop zone appears once the pointer has moved 8 px.
  const box = await mila.boundingBox();
  if (!box) throw new Error("the chat row has no box");
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 20, box.y + box.height / 2 - 12, { steps: 4 });
  const zone = sidebar.getByTestId("favorites-dropzone");
  await expect(zone).toHaveText("Arraste aqui para favoritar");
  const target = await zone.boundingBox();
  if (!target) throw new Error("the drop zone has no box");
  await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 8 });
  await expect(zone).toHaveText("Solte para favoritar");
  await page.mouse.up();
  await expect(favorites.getByRole("listitem")).toHaveText([/Mila Member$/]);

  // The favourite comes back from the server after a reload.
  await page.reload();
  await expect(favorites.getByRole("listitem")).toHaveText([/Mila Member$/], { timeout: 30_000 });

  // From the keyboard: a second favourite moved above the first with its handle, and kept.
  const olivia = directs.getByRole("listitem").filter({ hasText: "Olivia Owner" });
  await olivia.getByRole("link").focus();
  await olivia.getByRole("button", { name: "Favoritar" }).click();
  await expect(favorites.getByRole("listitem")).toHaveText([/Mila Member$/, /Olivia Owner$/]);
  const oliviaFavourite = favorites.getByRole("listitem").filter({ hasText: "Olivia Owner" });
  await oliviaFavourite.getByRole("link").focus();
  await page.keyboard.press("Tab");
  const handle = oliviaFavourite.getByRole("button", { name: "Reordenar Olivia Owner" });
  await expect(handle).toBeFocused();
  const live = page.locator('[id^="DndLiveRegion"]');
  await handle.press("Space");
  // Picked up, it is first announced as picked, then as over its own place.
  await expect(live).toHaveText(/^Olivia Owner (selecionada|está sobre Olivia Owner)\.$/);
  await page.keyboard.press("ArrowUp");
  await expect(live).toHaveText("Olivia Owner está sobre Mila Member.");
  const saved = page.waitForResponse(
    (response) => response.url().endsWith("/chats/chats-style") && response.request().method() === "PUT",
  );
  await page.keyboard.press("Space");
  await expect(live).toHaveText("Olivia Owner foi solta em Mila Member.");
  expect((await saved).ok()).toBe(true);
  await expect(favorites.getByRole("listitem")).toHaveText([/Olivia Owner$/, /Mila Member$/]);
  await page.reload();
  await expect(favorites.getByRole("listitem")).toHaveText([/Olivia Owner$/, /Mila Member$/], {
    timeout: 30_000,
  });

  // A link to the first message of a long chat loads the pages up to it and centres it.
  const token = await page.evaluate(() => localStorage.getItem("token") ?? "");
  const api = (path: string) => `${standIn.url}/api${path}`;
  const headers = { Authorization: `Bearer ${token}`, "X-Enterprise-Id": marco.enterprise };
  const list = (await (await page.request.get(api("/chats"), { headers })).json()) as {
    data: { favorites: { id: number; name: string }[] };
  };
  const chatId = list.data.favorites.find((chat) => chat.name === "Mila Member")?.id;
  const first = (await (await page.request.get(api(`/chats/${chatId}/messages`), { headers })).json()) as {
    data: { paginate: { data: { id: number }[] } };
  };
  const firstId = first.data.paginate.data[0]?.id;
  // 60 more messages put the first one on the second page.
  for (let i = 0; i < 60; i += 1)
    await page.request.post(api(`/chats/${chatId}/messages`), {
      headers,
      multipart: { "content[text]": `Linha ${i}` },
    });
  const chatUrl = `/c/${marco.enterprise}/chat/${chatId}/messages`;
  await page.goto(`${chatUrl}?jumpTo=${firstId}`);
  const oldest = page.locator(`[data-message-id="${firstId}"]`);
  await expect(oldest).toBeInViewport({ timeout: 30_000 });
  await expect(oldest).toContainText("a reunião de amanhã continua de pé?");
  await expect(page).toHaveURL(new RegExp(`${chatUrl}$`));
  // A message that is not in this chat is reported, and the address is cleaned.
  await page.goto(`${chatUrl}?jumpTo=99999999`);
  await expect(page.getByText("Mensagem não encontrada no histórico.")).toBeVisible({ timeout: 30_000 });
  await expect(page).toHaveURL(new RegExp(`${chatUrl}$`));

  // Images open the viewer over every image of the chat: arrows step, Escape closes.
  const pixel = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
    "base64",
  );
  const sent = await page.request.post(api(`/chats/${chatId}/messages`), {
    headers,
    multipart: {
      "content[text]": "Fotos da visita",
      "content[medias][]": { name: "sala.png", mimeType: "image/png", buffer: pixel },
    },
  });
  expect(sent.status()).toBe(201);
  await page.request.post(api(`/chats/${chatId}/messages`), {
    headers,
    multipart: { "content[medias][]": { name: "fachada.png", mimeType: "image/png", buffer: pixel } },
  });
  // "geral" is hidden from the sidebar: the directories find it again further down.
  const channels = (await (await page.request.get(api("/chats"), { headers })).json()) as {
    data: { channel: { id: number; name: string }[] };
  };
  const general = channels.data.channel.find((chat) => chat.name === "geral")?.id;
  const hidden = (await (
    await page.request.post(api(`/chats/${general}/toggle-list`), { headers })
  ).json()) as { data: { action: string } };
  expect(hidden.data.action).toBe("hidden");
  await page.goto(chatUrl);
  await page.getByRole("button", { name: "Abrir sala.png" }).click({ timeout: 30_000 });
  const viewer = page.getByTestId("media-viewer");
  await expect(viewer.getByRole("heading", { name: "sala.png" })).toBeVisible();
  await expect(viewer).toContainText("1 / 2");
  await expect(viewer.getByRole("button", { name: "Anterior" })).toBeDisabled();
  await page.keyboard.press("ArrowRight");
  await expect(viewer.getByRole("heading", { name: "fachada.png" })).toBeVisible();
  await expect(viewer).toContainText("2 / 2");
  await expect(viewer.getByRole("link", { name: "Baixar" })).toHaveAttribute("download", "fachada.png");
  // The zoom buttons: in by 50 %, back to 100 % with the middle one.
  const zoomOut = viewer.getByRole("button", { name: "Diminuir zoom" });
  await expect(zoomOut).toBeDisabled();
  await viewer.getByRole("button", { name: "Aumentar zoom" }).click();
  await expect(viewer.getByRole("button", { name: "Resetar zoom (150%)" })).toBeVisible();
  await expect(zoomOut).toBeEnabled();
  await expect(viewer.getByRole("img", { name: "fachada.png" })).toHaveAttribute("style", /scale\(1\.5\)/);
  await viewer.getByRole("button", { name: "Resetar zoom (150%)" }).click();
  await expect(viewer.getByRole("button", { name: "Resetar zoom (100%)" })).toBeVisible();
  await expect(zoomOut).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(viewer).toHaveCount(0);

  // The directories: a tab, a search ignoring case, and the hidden channel opened and shown again.
  await expect(sidebar.getByRole("link", { name: "geral" })).toHaveCount(0);
  await sidebar.getByRole("link", { name: "Diretórios" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Diretórios" })).toBeVisible();
  const tabs = page.getByRole("navigation", { name: "Diretórios" });
  await expect(tabs.getByRole("link", { name: "Pessoas" })).toHaveAttribute("aria-current", "page");
  // Favourites come first, marked.
  const people = page.getByTestId("directory-list").getByRole("button");
  await expect(people.nth(0)).toContainText("Mila Member");
  await expect(people.nth(1)).toContainText("Olivia Owner");
  await expect(people.nth(1).getByLabel("Favoritos")).toBeVisible();
  await tabs.getByRole("link", { name: "Canais" }).click();
  await expect(tabs.getByRole("link", { name: "Canais" })).toHaveAttribute("aria-current", "page");
  const found = page.waitForResponse(
    (response) => response.url().includes("/chats/directories") && response.url().includes("GER"),
  );
  await page.getByRole("searchbox", { name: "Buscar por nome" }).fill("GER");
  await found;
  const entries = page.getByTestId("directory-list").getByRole("button");
  await expect(entries).toHaveText([/^geral/]);
  await entries.first().click();
  await expect(page.getByRole("heading", { level: 1, name: "geral" })).toBeVisible({ timeout: 30_000 });
  await expect(page).toHaveURL(new RegExp(`/chat/${general}/messages$`));
  await expect(sidebar.getByRole("link", { name: "geral" })).toHaveCount(1);

  expect(marco.problems).toEqual([]);
  await marco.close();
});

test("the environment's chat beside its board, a recorded audio message and a webhook card", async ({
  browser,
}) => {
  test.setTimeout(240_000);
  const owner = await open(browser, "owner@demo.kvor.local");
  const { page } = owner;
  await page.goto(`/c/${owner.enterprise}/e/5eed0000-0000-4000-8000-000000000001/k`);
  await expect(page.getByTestId("board-screen")).toBeVisible({ timeout: 30_000 });

  // The "Conversas" button opens the environment's chat; its composer takes the focus.
  const toggle = page.getByRole("button", { name: "Conversas", exact: true });
  await toggle.click();
  await expect(toggle).toHaveAttribute("aria-pressed", "true");
  const panel = page.getByRole("complementary", { name: "Conversas do ambiente" });
  const field = panel.getByRole("textbox", { name: /Enviar mensagem para/ });
  await expect(field).toBeFocused({ timeout: 30_000 });
  const stamp = `painel ${Date.now()}`;
  await field.fill(stamp);
  await field.press("Enter");
  await expect(panel.locator("[data-message-id]").filter({ hasText: stamp })).toHaveCount(1);
  await expect(panel.locator("[data-message-id]").filter({ hasText: stamp })).not.toHaveAttribute(
    "data-message-id",
    /^temp-/,
    { timeout: 30_000 },
  );

  // A recording from the (fake) microphone is attached, then sent as the message's audio.
  await panel.getByRole("button", { name: "Gravar Áudio" }).click();
  const strip = panel.getByRole("group", { name: "Gravando áudio" });
  await expect(strip.getByRole("timer")).toHaveText(/00:0[1-9]/, { timeout: 15_000 });
  await strip.getByRole("button", { name: "Pausar e anexar áudio" }).click();
  const takes = panel.getByRole("list", { name: "Áudios gravados" });
  await expect(takes.getByTestId("audio-player")).toHaveCount(1);
  await panel.getByRole("button", { name: "Enviar mensagem", exact: true }).click();
  await expect(takes).toHaveCount(0);
  const player = panel.getByTestId("chat-timeline").getByTestId("audio-player").last();
  await expect(player).toBeVisible();
  const audio = player.locator("audio");
  await expect(audio).toHaveAttribute("src", /\/api\/chats\/files\//, { timeout: 30_000 });
  const served = await page.request.get((await audio.getAttribute("src")) ?? "");
  expect(served.headers()["content-type"]).toBe("audio/webm");
  await expect(player.getByRole("slider", { name: "Posição do áudio" })).toBeVisible();

  // Escape closes the panel and gives the focus back to its button.
  await panel.getByRole("log").focus();
  await page.keyboard.press("Escape");
  await expect(panel).toHaveCount(0);
  await expect(toggle).toBeFocused();

  // A hostile post to a channel's webhook is shown as a card of text; only its safe link stays.
  const token = await page.evaluate(() => localStorage.getItem("token") ?? "");
  const headers = { Authorization: `Bearer ${token}`, "X-Enterprise-Id": owner.enterprise };
  const list = (await (await page.request.get(`${standIn.url}/api/chats`, { headers })).json()) as {
    data: Record<string, unknown>;
  };
  const chats = Object.values(list.data)
    .filter((section): section is { id: number; name: string }[] => Array.isArray(section))
    .flat();
  const channel = chats.find((chat) => chat.name === "geral");
  if (!channel) throw new Error("the demo has no geral channel");
  const made = await page.request.post(`${standIn.url}/api/chats/${channel.id}/webhook`, {
    headers,
    data: {},
  });
  expect(made.status()).toBe(201);
  const url = ((await made.json()) as { data: { url: string } }).data.url;
  const hook = `${standIn.url}${url.slice(url.indexOf("/api/hooks/"))}`;
  const posted = await page.request.post(hook, {
    data: {
      message: '<img src=x onerror="window.__pwned=1"> falhou',
      title: "<script>window.__pwned=1</script> Deploy",
      status: "error",
      source: "CI",
      url: "https://ci.example/run/7",
      meta: { buildNumber: 7, "<b>campo</b>": "javascript:alert(1)" },
    },
  });
  expect(posted.status()).toBe(201);
  await page.goto(`/c/${owner.enterprise}/chat/${channel.id}/messages`);
  const card = page.getByTestId("webhook-card").last();
  await expect(card).toContainText("<script>window.__pwned=1</script> Deploy", { timeout: 30_000 });
  await expect(card).toContainText('<img src=x onerror="window.__pwned=1"> falhou');
  await expect(card).toContainText("Build number");
  await expect(card).toContainText("javascript:alert(1)");
  await expect(card.locator("img, script")).toHaveCount(0);
  await expect(card.getByRole("link")).toHaveCount(1);
  await expect(card.getByRole("link", { name: "Ver detalhes" })).toHaveAttribute(
    "href",
    "https://ci.example/run/7",
  );
  expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();

  expect(owner.problems).toEqual([]);
  await owner.close();
});
