import { expect, test, type Browser, type Page, type WebSocket } from "@playwright/test";
import { expectEnterpriseHome, signIn } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// This file runs its own stand-in, because it kills and restarts the server.
const PASSWORD = "realtime-demo-7a";
const OWNER = "owner@demo.kvor.local";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(180_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

interface PushLog {
  sockets: WebSocket[];
  /** Socket ids announced by the server, in order. */
  socketIds: string[];
  /** Channels the server confirmed, with the index of the socket that got the confirmation. */
  confirmed: { socket: number; channel: string }[];
}

type Frame = { event?: string; channel?: string; data?: unknown };

/** Follows the page's push sockets (the main connection's port is the stand-in's own). */
function watchPush(page: Page): PushLog {
  const log: PushLog = { sockets: [], socketIds: [], confirmed: [] };
  page.on("websocket", (socket) => {
    if (!socket.url().includes(`:${standIn.port}/app/`)) return;
    const index = log.sockets.push(socket) - 1;
    socket.on("framereceived", ({ payload }) => {
      const frame = JSON.parse(String(payload)) as Frame;
      if (frame.event === "pusher:connection_established") {
        const data = JSON.parse(String(frame.data)) as { socket_id: string };
        log.socketIds.push(data.socket_id);
      }
      if (frame.event === "pusher_internal:subscription_succeeded" && frame.channel)
        log.confirmed.push({ socket: index, channel: frame.channel });
    });
  });
  return log;
}

async function signedInPage(browser: Browser) {
  const context = await browser.newContext({ baseURL: standIn.url });
  const page = await context.newPage();
  await page.addInitScript(() => {
    const w = window as unknown as { reconnected: number };
    w.reconnected = 0;
    window.addEventListener("kvor:ws-reconnected", () => (w.reconnected += 1));
  });
  const push = watchPush(page);
  await signIn(page, OWNER, PASSWORD);
  await expectEnterpriseHome(page, "Kvor Demo");
  const ids = await page.evaluate(() => {
    const user = JSON.parse(localStorage.getItem("user") ?? "{}") as { id: number };
    const enterprise = JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "{}") as { id: number };
    return { user: user.id, enterprise: enterprise.id };
  });
  return { context, page, push, ids };
}

const channelsOf = (ids: { user: number; enterprise: number }) => [
  `private-enterprise.${ids.enterprise}`,
  `private-enterprise.${ids.enterprise}.user.${ids.user}`,
  `private-user.${ids.user}`,
];

const confirmedOn = (push: PushLog, socket: number) =>
  push.confirmed.filter((entry) => entry.socket === socket).map((entry) => entry.channel);

test("two windows of the same user see each other's do-not-disturb change live", async ({ browser }) => {
  const first = await signedInPage(browser);
  const second = await signedInPage(browser);
  for (const window of [first, second])
    await expect.poll(() => confirmedOn(window.push, 0).sort()).toEqual(channelsOf(window.ids).sort());

  const switchOf = (page: Page) => page.getByRole("switch", { name: "Não Perturbe" });
  await expect(switchOf(second.page)).toHaveAttribute("aria-checked", "false");
  await switchOf(first.page).click();
  await expect(switchOf(first.page)).toHaveAttribute("aria-checked", "true");
  await expect(first.page.getByText("Não Perturbe ativado")).toBeVisible();
  await expect(switchOf(second.page)).toHaveAttribute("aria-checked", "true");

  await switchOf(first.page).click();
  await expect(switchOf(second.page)).toHaveAttribute("aria-checked", "false");
  await first.context.close();
  await second.context.close();
});

test("after the server is killed and restarted the page reconnects once and holds its channels again", async ({
  browser,
}) => {
  const { context, page, push, ids } = await signedInPage(browser);
  await expect.poll(() => confirmedOn(push, 0).sort()).toEqual(channelsOf(ids).sort());

  await standIn.kill();
  await standIn.start();
  // the network and focus triggers both ask for a connection; one recovery is still reported once
  await page.evaluate(() => {
    window.dispatchEvent(new Event("online"));
    window.dispatchEvent(new Event("focus"));
  });

  const heldAgain = () =>
    [...new Set(push.confirmed.filter((e) => e.socket > 0).map((e) => e.channel))].sort();
  await expect.poll(heldAgain, { timeout: 20_000 }).toEqual(channelsOf(ids).sort());
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { reconnected: number }).reconnected))
    .toBe(1);
  expect(push.socketIds.length).toBeGreaterThan(1);
  await context.close();
});

test("sign-out leaves the push channels and reconnects with a new socket id", async ({ browser }) => {
  const { context, page, push } = await signedInPage(browser);
  // the main and the payments connection
  await expect.poll(() => push.socketIds.length).toBe(2);
  const before = [...push.socketIds];
  const socketHeaders: string[] = [];
  page.on("request", (request) => {
    const header = request.headers()["x-socket-id"];
    if (header) socketHeaders.push(header);
  });

  await page.getByRole("button", { name: "Olivia Owner", exact: true }).click();
  await page.getByRole("menuitem", { name: "Sair da conta" }).click();
  await expect(page.getByRole("heading", { name: "Entrar no Kvor" })).toBeVisible();
  await expect.poll(() => push.socketIds.length).toBe(4);
  const after = push.socketIds.slice(2);
  expect(after.filter((id) => before.includes(id))).toEqual([]);
  // the sockets opened after sign-out hold no channel of the old session
  expect(push.confirmed.filter((entry) => entry.socket >= 2)).toEqual([]);
  socketHeaders.length = 0;

  // requests of the next session never carry a socket id of the old one
  await signIn(page, OWNER, PASSWORD);
  await expectEnterpriseHome(page, "Kvor Demo");
  await expect.poll(() => socketHeaders.length).toBeGreaterThan(0);
  expect(socketHeaders.filter((id) => before.includes(id))).toEqual([]);
  await context.close();
});
