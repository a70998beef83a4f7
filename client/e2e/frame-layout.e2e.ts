import { expect, test, type Browser, type Page } from "@playwright/test";
import { ROUTE_TABLE, type RouteRow } from "../core/app/routeTable";
import { signIn } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// Its own stand-in, for a known demo password (owner and a plain member).
const PASSWORD = "frame-demo-3c";
const OWNER = "owner@demo.kvor.local";
const MEMBER = "mila@demo.kvor.local";
const ENV = "7d1c2a9e-4b1f-4c3a-9e2d-0a1b2c3d4e5f";
let standIn: StandIn;

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  test.setTimeout(180_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

interface Watch {
  problems: string[];
}

/**
 * Collects what must not happen on any screen: uncaught exceptions, console errors and
 * server failures. Missing endpoints of screens still to come answer 404, which the
 * browser also logs as a failed resource; those lines are left to the status check.
 */
function watch(page: Page): Watch {
  const log: Watch = { problems: [] };
  page.on("pageerror", (error) => log.problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource"))
      log.problems.push(`console: ${message.text()}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 500) log.problems.push(`HTTP ${response.status()} ${response.url()}`);
  });
  return log;
}

/** Environments are a later screen's data: the route's environment is answered with a small record. */
async function serveEnvironment(page: Page) {
  await page.route(`**/api/environment/${ENV}/uuid*`, (route) =>
    route.fulfill({ json: { id: 9001, uuid: ENV, name: "Quadro E2E" } }),
  );
}

async function signedIn(browser: Browser, email: string) {
  const context = await browser.newContext({ baseURL: standIn.url });
  const page = await context.newPage();
  const log = watch(page);
  await serveEnvironment(page);
  await signIn(page, email, PASSWORD);
  await expect(page).toHaveURL(/\/c\/[0-9a-f-]{36}$/);
  const uuid = /\/c\/([0-9a-f-]{36})/.exec(page.url())?.[1] ?? "";
  await expect(page.locator("#app-sidebar")).toBeVisible();
  return { context, page, log, uuid };
}

const fill = (pattern: string, uuid: string) =>
  pattern.replace(/:([A-Za-z_]+)/g, (_, name: string) =>
    name === "enterprise_id" ? uuid : name === "environment_id" ? ENV : `e2e-${name}`,
  );

async function expectLayout(page: Page, row: RouteRow) {
  const main = page.locator("#main-content");
  switch (row.layout) {
    case "sidebar":
      await expect(page.locator("#app-sidebar")).toBeVisible();
      await expect(page.getByRole("navigation", { name: "Seções" })).toBeVisible();
      await expect(main).toBeVisible();
      await expect(main.locator("> *").first()).toBeVisible();
      break;
    case "header":
    case "workspace":
      await expect(page.getByRole("link", { name: "Kvor — início" })).toBeVisible();
      await expect(page.locator("main > *").first()).toBeVisible();
      break;
    default:
      await expect(page.locator("#root")).not.toBeEmpty();
      expect((await page.locator("#root").innerText()).trim()).not.toBe("");
  }
}

async function visit(page: Page, row: RouteRow, uuid: string) {
  await page.goto(fill(row.path, uuid)).catch((error: unknown) => {
    // A screen that sends the user on at once may abort the first load; where the page
    // ends up is what the checks below look at.
    if (!(error instanceof Error && error.message.includes("ERR_ABORTED"))) throw error;
  });
  if (row.redirect) {
    const target = fill(row.redirect, uuid).replace(/[?]/g, "\\?");
    await expect(page).toHaveURL(new RegExp(`${target}$`));
  }
  if (row.placeholder)
    await expect(page.locator(`[data-placeholder-screen="${row.placeholder}"]`)).toBeVisible();
  await expectLayout(page, row);
  // nothing stays on a spinner or a skeleton
  await expect(page.getByRole("status").filter({ hasText: /^(Carregando|Loading)\.\.\.$/ })).toHaveCount(0, {
    timeout: 10_000,
  });
}

test("every route of the table resolves inside its layout, signed in and signed out", async ({ browser }) => {
  test.setTimeout(300_000);
  const signedOut = ROUTE_TABLE.filter((row) => row.layout === "public");
  const { context, page, log, uuid } = await signedIn(browser, OWNER);
  for (const row of ROUTE_TABLE.filter((r) => r.layout !== "public")) {
    await test.step(row.path, () => visit(page, row, uuid));
  }
  await context.close();

  const anonymous = await browser.newContext({ baseURL: standIn.url });
  const publicPage = await anonymous.newPage();
  const publicLog = watch(publicPage);
  for (const row of signedOut)
    await test.step(`${row.path} (signed out)`, () => visit(publicPage, row, uuid));
  await anonymous.close();
  expect([...log.problems, ...publicLog.problems]).toEqual([]);
});

test("a member asking for a staff page is told once and sent to the enterprise's home", async ({
  browser,
}) => {
  const { context, page, log, uuid } = await signedIn(browser, MEMBER);
  await expect(page.getByRole("link", { name: "Configurações" })).toHaveCount(0);
  await page.goto(`/c/${uuid}/settings/members`);
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}$`));
  await expect(page.getByText("Você não tem permissão.")).toHaveCount(1);
  await page.goto(`/c/${uuid}/profile/profile-enterprise/members?x=1`);
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}$`));
  expect(log.problems).toEqual([]);
  await context.close();
});

async function sidebarWidth(page: Page) {
  return (await page.locator("#app-sidebar").boundingBox())?.width ?? 0;
}

async function dragHandle(page: Page, dx: number) {
  const box = await page.getByTestId("sidebar-handle").boundingBox();
  if (!box) throw new Error("no handle");
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 3 });
  await page.mouse.move(x + dx, y, { steps: 3 });
  await page.mouse.up();
}

test("the sidebar resizes, caps, collapses and toggles as its rules say", async ({ browser }) => {
  const { context, page, log, uuid } = await signedIn(browser, OWNER);
  const sidebar = page.locator("#app-sidebar");
  const stored = () => page.evaluate(() => localStorage.getItem("kvor:sidebar-width"));

  await page.evaluate(() => localStorage.setItem("kvor:sidebar-width", "400"));
  await page.goto(`/c/${uuid}/help`);
  expect(await sidebarWidth(page)).toBe(272);

  // a move of up to 4 px is a click: it toggles and stores nothing
  await dragHandle(page, 3);
  await expect(sidebar).toHaveAttribute("data-collapsed", "true");
  await dragHandle(page, 0);
  await expect(sidebar).toHaveAttribute("data-collapsed", "false");
  expect(await sidebarWidth(page)).toBe(272);
  expect(await stored()).toBe("400");

  await dragHandle(page, 30);
  expect(await sidebarWidth(page)).toBe(302);
  expect(await stored()).toBe("302");

  await dragHandle(page, 100);
  expect(await sidebarWidth(page)).toBe(322);
  expect(await stored()).toBe("322");

  // below 170 collapses to icons and keeps the stored width
  await dragHandle(page, -200);
  await expect(sidebar).toHaveAttribute("data-collapsed", "true");
  expect(await sidebarWidth(page)).toBeLessThan(170);
  expect(await stored()).toBe("322");

  // the round toggle and the keyboard expand and collapse it too
  await page.getByRole("button", { name: "Expandir barra lateral" }).click();
  await expect(sidebar).toHaveAttribute("data-collapsed", "false");
  await page.getByRole("separator", { name: "Redimensionar barra lateral" }).focus();
  await page.keyboard.press("Enter");
  await expect(sidebar).toHaveAttribute("data-collapsed", "true");

  await page.reload();
  expect(await sidebarWidth(page)).toBe(322);
  expect(log.problems).toEqual([]);
  await context.close();
});

test("section buttons, place memory and the shell's back, forward and sidebar buttons", async ({
  browser,
}) => {
  const context = await browser.newContext({ baseURL: standIn.url });
  // a stand-in for the desktop shell's bridge: records commands and lets the test raise host events
  await context.addInitScript(() => {
    const calls: { command: string; args: unknown }[] = [];
    const handlers = new Map<string, ((e: { event: string; id: number; payload: unknown }) => void)[]>();
    const answers: Record<string, unknown> = {
      notification_permission_status: "denied",
      get_idle_seconds: 0,
    };
    Object.assign(window, {
      hostCalls: calls,
      raiseHostEvent: (event: string, payload: unknown) =>
        (handlers.get(event) ?? []).forEach((handler) => handler({ event, id: 1, payload })),
      __KVOR_HOST__: Object.freeze({
        invoke: (command: string, args?: unknown) => {
          calls.push({ command, args });
          return Promise.resolve(answers[command] ?? null);
        },
        listen: (event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
          handlers.set(event, [...(handlers.get(event) ?? []), handler]);
          return () =>
            handlers.set(
              event,
              (handlers.get(event) ?? []).filter((h) => h !== handler),
            );
        },
      }),
    });
  });
  const page = await context.newPage();
  const log = watch(page);
  await serveEnvironment(page);
  await signIn(page, OWNER, PASSWORD);
  await expect(page.locator("#app-sidebar")).toBeVisible();
  const uuid = /\/c\/([0-9a-f-]{36})/.exec(page.url())?.[1] ?? "";
  const lastNav = () =>
    page.evaluate(() => {
      const calls = (window as unknown as { hostCalls: { command: string; args: unknown }[] }).hostCalls;
      return calls.filter((call) => call.command === "set_nav_enabled").at(-1)?.args;
    });
  const raise = (payload: string) =>
    page.evaluate(
      (p) =>
        (window as unknown as { raiseHostEvent: (e: string, p: string) => void }).raiseHostEvent(
          "titlebar-action",
          p,
        ),
      payload,
    );
  const sections = page.getByRole("navigation", { name: "Seções" });

  // the shell reports notifications as denied: the indicator says so
  await expect(page.getByRole("button", { name: /Notificações bloqueadas/ })).toBeVisible();

  await page.goto(`/c/${uuid}/e/${ENV}/list?filter=mine`);
  await sections.getByRole("link", { name: "Minhas tarefas" }).click();
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}/my-tasks/list$`));
  await expect(sections.getByRole("link", { name: "Minhas tarefas" })).toHaveAttribute(
    "aria-current",
    "page",
  );
  await expect.poll(lastNav).toEqual({ back: true, forward: false });

  // home leads back to the last board visited, then (from there) to the enterprise's home
  await sections.getByRole("link", { name: "Home" }).click();
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}/e/${ENV}/list\\?filter=mine$`));
  await sections.getByRole("link", { name: "Home" }).click();
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}$`));
  const memory = await page.evaluate(() => {
    const user = JSON.parse(localStorage.getItem("user") ?? "{}") as { id: number };
    const enterprise = JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "{}") as { id: number };
    return JSON.parse(localStorage.getItem(`layout_nav_v1_${user.id}_${enterprise.id}`) ?? "null") as unknown;
  });
  expect(memory).toMatchObject({
    version: 1,
    lastMainRoute: `/c/${uuid}`,
    lastEnvironmentViewByEnvUuid: { [ENV]: "list" },
  });

  await raise("back");
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}/e/${ENV}/list\\?filter=mine$`));
  await expect.poll(lastNav).toEqual({ back: true, forward: true });
  await raise("forward");
  await expect(page).toHaveURL(new RegExp(`/c/${uuid}$`));
  await expect.poll(lastNav).toEqual({ back: true, forward: false });

  await raise("toggle-sidebar");
  await expect(page.locator("#app-sidebar")).toHaveAttribute("data-collapsed", "true");
  expect(log.problems).toEqual([]);
  await context.close();
});

test("a trigger reached before the overlay code arrives keeps the focus and opens when it comes", async ({
  browser,
}) => {
  const { context, page, log } = await signedIn(browser, OWNER);
  /** Reloads the page with the overlay code held back; returns the function that lets it through. */
  const reloadHolding = async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.unrouteAll({ behavior: "wait" });
    await serveEnvironment(page);
    await page.route("**/assets/overlayParts-*.js", async (route) => {
      await held;
      await route.continue();
    });
    await page.reload();
    return release;
  };
  const userMenu = page.getByRole("button", { name: /Menu do usuário/ });
  const switcher = page.getByRole("button", { name: /Trocar de empresa/ });

  // focused only: the real trigger that replaces the drawn one has the focus
  let release = await reloadHolding();
  await switcher.focus();
  await expect(switcher).toHaveAttribute("aria-expanded", "false");
  await switcher.evaluate((element) => element.setAttribute("data-drawn-before", ""));
  release();
  // the drawn button is replaced by the real trigger, which has the focus
  await expect(switcher).not.toHaveAttribute("data-drawn-before");
  await expect(switcher).toBeFocused();
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // pressed: the menu opens once the code has come, and closing it returns to its button
  release = await reloadHolding();
  await userMenu.focus();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("menu")).toHaveCount(0);
  release();
  await expect(page.getByRole("menuitemradio", { name: "Escuro" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  await expect(userMenu).toBeFocused();
  expect(log.problems).toEqual([]);
  await context.close();
});

test("the user menu switches theme and language; screenshots in both of each", async ({ browser }, info) => {
  const { context, page, log, uuid } = await signedIn(browser, OWNER);
  await page.goto(`/c/${uuid}`);
  const shoot = async (name: string) => {
    await expect(page.locator("#app-sidebar")).toBeVisible();
    // nothing loading; drag and drop's announcer is a status region that is always there
    await expect(page.locator('[role="status"]:not([id^="DndLiveRegion"])')).toHaveCount(0);
    await page.mouse.move(0, 400);
    await page.screenshot({ path: info.outputPath(`frame-layout-${name}.png`) });
  };
  const menu = () => page.getByRole("button", { name: /Menu do usuário|User menu/ }).click();

  await expect(page.locator("html")).not.toHaveClass(/dark/);
  await shoot("light-pt-BR");
  await menu();
  await expect(page.getByRole("menuitemradio", { name: "Escuro" })).toBeVisible();
  await page.screenshot({ path: info.outputPath("frame-layout-light-pt-BR-user-menu.png") });
  await page.getByRole("menuitemradio", { name: "Escuro" }).click();
  await expect(page.locator("html")).toHaveClass(/dark/);
  await shoot("dark-pt-BR");

  await menu();
  await page.getByRole("menuitemradio", { name: "English" }).click();
  await expect(page.getByRole("navigation", { name: "Sections" })).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  await page.keyboard.press("Escape");
  await shoot("dark-en");
  await menu();
  await page.getByRole("menuitemradio", { name: "Light" }).click();
  await expect(page.locator("html")).not.toHaveClass(/dark/);
  await page.keyboard.press("Escape");
  await page.goto(`/c/${uuid}/notes`);
  await expect(page.locator('[data-placeholder-screen="notes"]')).toBeVisible();
  await shoot("light-en");

  await menu();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await expect(page).toHaveURL(/\/login$/);
  expect(log.problems).toEqual([]);
  await context.close();
});
