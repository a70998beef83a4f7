import { expect, test, type Browser } from "@playwright/test";
import { signIn, uniqueEmail } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

const PASSWORD = "integrations-demo-7e";
const OWNER = "owner@demo.kvor.local";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(180_000);
  standIn = await startStandIn({
    serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD },
    clientSettings: {
      tag_manager_id: "GTM-E2E",
      signup_conversion_id: "AW-E2E/signup",
      support_widget_id: "widget-e2e",
    },
  });
});

test.afterAll(async () => {
  await standIn.stop();
});

/** A browser page on the stand-in that records script requests and sockets; outside hosts are cut off. */
async function watchedPage(browser: Browser) {
  const context = await browser.newContext({ baseURL: standIn.url });
  await context.route(/^https:\/\/www\.googletagmanager\.com\//, (route) => route.abort());
  const page = await context.newPage();
  const scripts: string[] = [];
  const sockets: string[] = [];
  page.on("request", (request) => {
    if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
  });
  page.on("websocket", (socket) => sockets.push(socket.url()));
  return { context, page, scripts, sockets };
}

const supportContext = (page: import("@playwright/test").Page) =>
  page.evaluate(() => (window as { kvorSupportContext?: Record<string, unknown> }).kvorSupportContext);

test("the sign-in page loads no signed-in frame and no push connection; signing in brings both", async ({
  browser,
}) => {
  const { context, page, scripts, sockets } = await watchedPage(browser);
  await page.goto("/login");
  await expect(page.getByRole("button", { name: "Entrar", exact: true })).toBeVisible();
  await page.waitForLoadState("networkidle");
  expect(scripts.filter((path) => /SignedInFrame|PlanLimitDialog/.test(path))).toEqual([]);
  expect(sockets).toEqual([]);
  expect(await supportContext(page)).toMatchObject({ is_authenticated: false, name: null, device: "web" });

  await signIn(page, OWNER, PASSWORD);
  await expect(page.locator("#app-sidebar")).toBeVisible();
  expect(scripts.some((path) => /SignedInFrame/.test(path))).toBe(true);
  await expect.poll(() => sockets.length).toBeGreaterThan(0);

  // the widget knows the person and the enterprise, never the session's token
  await expect
    .poll(async () => (await supportContext(page))?.enterprise_name ?? null)
    .toEqual(expect.any(String));
  const known = await supportContext(page);
  expect(known).toMatchObject({ is_authenticated: true, email: OWNER, source: "kvor", device: "web" });
  const token = await page.evaluate(() => localStorage.getItem("token") ?? "");
  expect(token).not.toBe("");
  expect(JSON.stringify(known)).not.toContain(token);
  await context.close();
});

test("a sign-up reports the conversion to the tag manager once", async ({ browser }) => {
  const { context, page } = await watchedPage(browser);
  const password = "senha-forte-2";
  await page.goto("/sign-up");
  await page.getByLabel("Nome").fill("Bia Teste");
  await page.getByLabel("E-mail").fill(uniqueEmail("bia"));
  await page.getByLabel("Telefone").fill("+5511912345679");
  await page.getByLabel("Senha", { exact: true }).fill(password);
  await page.getByLabel("Confirmar senha").fill(password);
  await page.getByLabel(/termos de uso/).check();
  await page.getByRole("button", { name: "Criar conta" }).click();
  await expect(page).toHaveURL(/\/verify-email$/, { timeout: 15_000 });
  await expect(page.getByRole("heading", { name: "Verifique seu e-mail" })).toBeVisible();

  const conversions = () =>
    page.evaluate(() =>
      ((window as { dataLayer?: { event?: string }[] }).dataLayer ?? []).filter(
        (entry) => entry.event === "sign_up_conversion",
      ),
    );
  await expect.poll(conversions).toEqual([{ event: "sign_up_conversion", send_to: "AW-E2E/signup" }]);
  // leaving the screen and coming back within the same page load reports nothing more
  await page.getByLabel("Idioma").selectOption("en");
  await page.evaluate(() => window.history.pushState(null, "", "/verify-email"));
  expect(await conversions()).toHaveLength(1);
  await context.close();
});
