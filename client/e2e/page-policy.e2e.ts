import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pickableEmojis, toEmojiData, type EmojibaseEntry, type EmojibaseMessages } from "../ui/emoji/data";
import { openSignedInWindow, outboxCode, uniqueEmail } from "./helpers";

// The stand-in serves the web client under the same page policy as the shell's own scheme:
// scripts from its own origin only, connections to its own API, payments and push ports.

interface Violation {
  directive: string;
  blocked: string;
}

/** Records every policy violation the page reports, from the first script on. */
async function watchViolations(page: Page) {
  await page.addInitScript(() => {
    const seen: { directive: string; blocked: string }[] = [];
    (window as unknown as { __violations: typeof seen }).__violations = seen;
    document.addEventListener("securitypolicyviolation", (event) =>
      seen.push({ directive: event.effectiveDirective, blocked: event.blockedURI }),
    );
  });
  return () => page.evaluate(() => (window as unknown as { __violations: Violation[] }).__violations);
}

test("the served client runs under the page policy and an injected inline script is refused", async ({
  page,
  request,
  baseURL,
}) => {
  const violations = await watchViolations(page);
  const response = await page.goto("/login");
  expect(response?.status()).toBe(200);
  const headers = response?.headers() ?? {};
  const policy = headers["content-security-policy"] ?? "";
  const directive = (name: string) =>
    policy
      .split(";")
      .map((part) => part.trim())
      .find((part) => part.startsWith(`${name} `));
  expect(directive("script-src")).toBe("script-src 'self'");
  expect(directive("object-src")).toBe("object-src 'none'");
  expect(directive("base-uri")).toBe("base-uri 'none'");
  expect(directive("frame-ancestors")).toBe("frame-ancestors 'none'");
  const own = new URL(baseURL ?? "").origin;
  const port = Number(new URL(own).port);
  expect(directive("connect-src")).toBe(
    `connect-src 'self' ${own} http://127.0.0.1:${port + 1} ws://127.0.0.1:${port} http://127.0.0.1:49200`,
  );
  expect(headers["x-frame-options"]).toBe("DENY");
  expect(headers["referrer-policy"]).toBe("no-referrer");
  expect(headers["x-content-type-options"]).toBe("nosniff");

  // the built page has no inline script: every script element names its file
  const html = await (await request.get("/")).text();
  const scripts = html.match(/<script\b[^>]*>/g) ?? [];
  expect(scripts.length).toBeGreaterThan(0);
  for (const tag of scripts) expect(tag).toMatch(/\ssrc="\/assets\//);

  // the page works under the policy: nothing it does itself is refused
  await expect(page.getByRole("button", { name: "Entrar", exact: true })).toBeVisible();
  expect(await violations()).toEqual([]);

  // what an injection would add runs nowhere: an inline script, an inline event handler
  const ran = await page.evaluate(async () => {
    const flags = window as unknown as Record<string, unknown>;
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.head.appendChild(script);
    const holder = document.createElement("div");
    holder.innerHTML =
      '<img src="data:," onerror="window.__handlerRan = true" onload="window.__handlerRan = true">';
    document.body.appendChild(holder);
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { inline: flags.__inlineRan === true, handler: flags.__handlerRan === true };
  });
  expect(ran).toEqual({ inline: false, handler: false });
  await expect
    .poll(async () => (await violations()).map((v) => `${v.directive} ${v.blocked}`))
    .toEqual(expect.arrayContaining(["script-src-elem inline", "script-src-attr inline"]));
});

const PASSWORD = "icone-forte-3";

// eslint-disable-next-line @typescript-eslint/no-unnecessary-type-parameters -- the caller names the answer's shape
async function call<T>(
  request: APIRequestContext,
  method: "post" | "put",
  path: string,
  token: string | null,
  data: unknown,
): Promise<{ status: number; body: T }> {
  const answer = await request[method](path, {
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    data,
  });
  return { status: answer.status(), body: (await answer.json()) as T };
}

test("icons: the server takes every picker emoji and refuses words, several emoji and markup; icons stay in their box", async ({
  browser,
  request,
}) => {
  test.setTimeout(90_000);
  const email = uniqueEmail("icons");
  await call(request, "post", "/api/user", null, {
    name: "Ícones",
    email,
    phone: "+5511912345670",
    password: PASSWORD,
  });
  const session = (
    await call<{ token: string; user: { id: number } }>(request, "post", "/api/auth", null, {
      email,
      password: PASSWORD,
    })
  ).body;
  await call(request, "post", "/api/email/verify-code", session.token, {
    code: outboxCode(email, "verify_email"),
  });
  const { enterprise } = (
    await call<{ enterprise: { id: number; uuid: string } }>(
      request,
      "post",
      "/api/enterprise",
      session.token,
      {
        name: "Empresa Ícones",
        description: "e2e",
      },
    )
  ).body;
  const created = await call<{ environment: { id: number } }>(
    request,
    "post",
    "/api/environment",
    session.token,
    {
      name: "Ambiente com ícone",
      user_id: session.user.id,
      enterprise_id: enterprise.id,
      permission: "public",
      photo: "",
      folder_id: null,
      lead: true,
      color: "#3b82f6",
    },
  );
  expect(created.status).toBe(201);
  const environmentId = created.body.environment.id;
  const setIcon = (photo: string) =>
    call<{ errors?: Record<string, string[]> }>(
      request,
      "put",
      "/api/environment/color/emoji",
      session.token,
      {
        id: environmentId,
        color: null,
        photo,
      },
    );

  // every emoji the picker can hand out, each skin tone included, a batch at a time
  const dataset = (file: string): unknown =>
    JSON.parse(readFileSync(createRequire(import.meta.url).resolve(`emojibase-data/en/${file}`), "utf8"));
  const offered = pickableEmojis(
    toEmojiData(
      "en",
      dataset("data.json") as EmojibaseEntry[],
      dataset("messages.json") as EmojibaseMessages,
    ),
  );
  for (let start = 0; start < offered.length; start += 16) {
    const batch = offered.slice(start, start + 16);
    const statuses = await Promise.all(batch.map(async (emoji) => (await setIcon(emoji)).status));
    expect(batch.filter((_, index) => statuses[index] !== 200)).toEqual([]);
  }
  for (const hostile of ["W64WWWWWWWWWWWWW", "__proto__", "🚀✨", "<img src=x onerror=alert(1)>"]) {
    const refused = await setIcon(hostile);
    expect(refused.status, hostile).toBe(422);
    expect(Object.keys(refused.body.errors ?? {})).toEqual(["photo"]);
  }
  // a family drawn as one glyph, or as four where the font has no ligature for it
  expect((await setIcon("👨‍👩‍👧‍👦")).status).toBe(200);
  const folder = await call(request, "post", "/api/folder", session.token, {
    name: "Pasta com ícone",
    parent_id: null,
    enterprise_id: enterprise.id,
    emoji: "🇧🇷",
  });
  expect(folder.status).toBe(201);

  const window = await openSignedInWindow(browser, { email, password: PASSWORD });
  const { page } = window;
  // signed in, the page reaches the API, the payments API and the push socket without a refusal
  const violations = await watchViolations(page);
  const socket = page.waitForEvent("websocket", { timeout: 15_000 });
  await page.reload();
  await socket;
  const boxes = async (scope: ReturnType<Page["locator"]>) =>
    scope.locator('[data-icon="emoji"]').evaluateAll((icons) =>
      icons.map((icon) => {
        const style = getComputedStyle(icon);
        const box = icon.getBoundingClientRect();
        return { overflow: style.overflow, width: Math.round(box.width), height: Math.round(box.height) };
      }),
    );
  const tree = page.getByRole("tree");
  await expect(tree.getByRole("treeitem", { name: "Ambiente com ícone" })).toBeVisible({ timeout: 15_000 });
  expect(await boxes(tree.getByRole("treeitem", { name: "Ambiente com ícone" }))).toEqual([
    { overflow: "hidden", width: 16, height: 16 },
  ]);
  expect(
    await boxes(tree.getByRole("treeitem", { name: "Pasta com ícone" }).locator("> div").first()),
  ).toEqual([{ overflow: "hidden", width: 16, height: 16 }]);
  expect(await violations()).toEqual([]);
  expect(window.problems).toEqual([]);
  await window.close();
});
