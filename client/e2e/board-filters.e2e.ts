import { expect, test } from "@playwright/test";
import { openSignedInWindow } from "./helpers";
import { startStandIn, type StandIn } from "./stand-in";

// The board's URL state per environment for the tab: a search left on one board is gone on
// the next and back on returning, with the board scrolled back to its left edge.
const PASSWORD = "board-filters-5d";
const DEMO = "5eed0000-0000-4000-8000-000000000001";
const SALES = "5eed0000-0000-4000-8000-000000000002";
let standIn: StandIn;

test.describe.configure({ timeout: 90_000 });

test.beforeAll(async () => {
  test.setTimeout(240_000);
  standIn = await startStandIn({ serverEnv: { KVOR_DEMO_PASSWORD: PASSWORD } });
});

test.afterAll(async () => {
  await standIn.stop();
});

test("an environment switch saves the board's search, empties it, and brings it back", async ({
  browser,
}) => {
  const { context, page, enterprise } = await openSignedInWindow(browser, {
    email: "owner@demo.kvor.local",
    password: PASSWORD,
    baseURL: standIn.url,
    viewport: { width: 900, height: 800 },
  });
  const search = page.getByRole("searchbox", { name: "Buscar tarefas" });
  const boardUrl = (uuid: string) => `/c/${enterprise}/e/${uuid}/k`;
  await page.goto(boardUrl(DEMO));
  await expect(page.getByTestId("board-card").first()).toBeVisible({ timeout: 15_000 });

  await search.fill("Safari");
  await expect(page).toHaveURL(/board_search=Safari/);
  await page.getByTestId("board-columns").evaluate((node) => node.scrollTo({ left: node.scrollWidth }));

  // in-app moves between the boards, as the sidebar makes them
  const go = (uuid: string) =>
    page.evaluate((path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    }, boardUrl(uuid));
  await go(SALES);
  await expect(page.getByRole("heading", { level: 1, name: "Vendas" })).toBeVisible();
  await expect(page).not.toHaveURL(/board_search/);
  await expect(search).toHaveValue("");
  await expect.poll(() => page.getByTestId("board-columns").evaluate((node) => node.scrollLeft)).toBe(0);

  await go(DEMO);
  await expect(page).toHaveURL(/board_search=Safari/);
  await expect(search).toHaveValue("Safari");
  expect(await page.evaluate((key) => sessionStorage.getItem(key), `view-filters:board_${DEMO}`)).toBe(
    "board_search=Safari",
  );
  // a board parameter carried over from the board left is not the next board's
  await page.evaluate(
    (path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    },
    `${boardUrl(SALES)}?board_search=Safari`,
  );
  await expect(page.getByRole("heading", { level: 1, name: "Vendas" })).toBeVisible();
  await expect(page).not.toHaveURL(/board_search/);
  await context.close();
});
