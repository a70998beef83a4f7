import { expect, test, type Page } from "@playwright/test";
import { call, freshOwner, sql, type Owner } from "./accounts";
import { openSignedInWindow, type SignedInWindow } from "./helpers";

// Names people choose can be one long unbroken word. Every screen that shows one keeps it
// inside its box (wrapped or cut with an ellipsis), offers the whole of it on hover, and
// never widens the page or scrolls sideways.
const PASSWORD = "nomes-longos-9";
const LENGTH = 2000;
/** A 2 000-character name without a single break opportunity, distinct per kind. */
const longName = (kind: string) => (kind + "x".repeat(LENGTH)).slice(0, LENGTH);
const NAMES = {
  enterprise: longName("Empresa"),
  folder: longName("Pasta"),
  environment: longName("Ambiente"),
  column: longName("Coluna"),
  card: longName("Tarefa"),
};

interface World extends Owner {
  folderId: number;
  columnId: number;
}

let world: World;

test.beforeAll(async ({ request }) => {
  const owner = await freshOwner(request, "longos", PASSWORD);
  const folder = await call<{ folder?: { id: number }; id?: number }>(
    request,
    "post",
    "/api/folder",
    owner.token,
    {
      name: "Pasta",
      parent_id: null,
      enterprise_id: owner.enterprise.id,
      emoji: "",
    },
  );
  const folderId = folder.folder?.id ?? folder.id ?? 0;
  await call(request, "post", "/api/folder/move-item", owner.token, {
    item_type: "environment",
    item_id: owner.environment.id,
    target_folder_id: folderId,
    position: 0,
  });
  const column = await call<{ pipeline: { id: number } }>(request, "post", "/api/pipeline", owner.token, {
    name: "Coluna",
    enterprise_id: owner.enterprise.id,
    environment_id: owner.environment.id,
    color: "#3b82f6",
    hide: 0,
    photo: "",
  });
  for (const title of ["Tarefa", "Outra"])
    await call(request, "post", "/api/card", owner.token, {
      title,
      environment_id: owner.environment.id,
      pipeline_id: column.pipeline.id,
    });
  // The API caps names; the database takes what an older client or an import left there.
  sql("UPDATE enterprises SET name = ? WHERE id = ?", NAMES.enterprise, owner.enterprise.id);
  sql("UPDATE folders SET name = ? WHERE id = ?", NAMES.folder, folderId);
  sql("UPDATE environments SET name = ? WHERE id = ?", NAMES.environment, owner.environment.id);
  sql("UPDATE pipelines SET name = ? WHERE id = ?", NAMES.column, column.pipeline.id);
  // The title index is kept by a trigger that calls the server's own folding function, which
  // the sqlite3 shell lacks: the trigger steps aside for this one write and the index row is
  // written directly (the name is plain ASCII, so lower case is its folded form).
  sql(
    `DROP TRIGGER cards_search_update;
     UPDATE cards SET title = ? WHERE title = 'Tarefa' AND enterprise_id = ?;
     UPDATE card_search SET title = lower(?) WHERE rowid IN (SELECT id FROM cards WHERE title = ?);
     CREATE TRIGGER cards_search_update AFTER UPDATE OF title ON cards BEGIN
       UPDATE card_search SET title = kvor_fold(new.title) WHERE rowid = new.id;
     END;`,
    NAMES.card,
    owner.enterprise.id,
    NAMES.card,
    NAMES.card,
  );
  world = { ...owner, folderId, columnId: column.pipeline.id };
});

/**
 * What sticks out: the page wider than the window, and for every element showing a long
 * name, an ancestor that grew wider than its own box without clipping, or a name cut off
 * without its full text on hover.
 */
function overflows(page: Page) {
  return page.evaluate((names: string[]) => {
    const problems: string[] = [];
    const describe = (element: Element) =>
      `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}.${(element.getAttribute("class") ?? "").slice(0, 60)}`;
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1)
      problems.push(`page ${root.scrollWidth} > ${root.clientWidth}`);
    const holders = new Map<Element, string>();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      const text = walker.currentNode.textContent ?? "";
      const name = names.find((candidate) => text.includes(candidate.slice(0, 40)) && text.length > 200);
      if (name && walker.currentNode.parentElement) holders.set(walker.currentNode.parentElement, name);
    }
    let shown = 0;
    for (const [holder, name] of holders) {
      if (holder.getClientRects().length === 0 || holder.closest("[aria-hidden='true'], .sr-only")) continue;
      shown++;
      // an inline element has no box of its own: its block holds the text
      let box: Element = holder;
      while (getComputedStyle(box).display === "inline" && box.parentElement) box = box.parentElement;
      const clips = (element: Element) => ["hidden", "clip"].includes(getComputedStyle(element).overflowX);
      const cut = box.scrollWidth > box.clientWidth + 1;
      if (cut && !clips(box))
        problems.push(`${describe(box)} overflows (${box.scrollWidth} > ${box.clientWidth})`);
      if (cut && clips(box)) {
        const titled = box.closest("[title]")?.getAttribute("title") === name;
        if (!titled) problems.push(`${describe(box)} cut without the full name on hover`);
      }
      // the text's box lies inside its ancestors up to the first that scrolls or clips
      const rect = box.getBoundingClientRect();
      for (let up = box.parentElement; up && up !== document.body; up = up.parentElement) {
        const outer = up.getBoundingClientRect();
        const scrolls = ["auto", "scroll"].includes(getComputedStyle(up).overflowX);
        if (
          scrolls
            ? rect.width > up.clientWidth + 1
            : rect.left < outer.left - 1 || rect.right > outer.right + 1
        )
          problems.push(
            `${describe(box)} leaves ${describe(up)} (${Math.round(rect.width)} wide in ${Math.round(outer.width)})`,
          );
        // a scroller or a clipping box holds what lies beyond it
        if (scrolls || clips(up)) break;
      }
    }
    return { problems: [...new Set(problems)], shown };
  }, Object.values(NAMES));
}

async function expectInside(page: Page, screen: string) {
  await expect
    .poll(
      async () => {
        const { problems, shown } = await overflows(page);
        return shown === 0 ? ["no long name on screen"] : problems;
      },
      { message: screen, timeout: 10_000 },
    )
    .toEqual([]);
}

async function open(browser: import("@playwright/test").Browser, width = 1280): Promise<SignedInWindow> {
  return openSignedInWindow(browser, {
    email: world.email,
    password: PASSWORD,
    viewport: { width, height: 800 },
  });
}

test.describe("long names stay inside their boxes", () => {
  test.setTimeout(120_000);

  test("home, the expanded tree and the enterprise switcher", async ({ browser }, info) => {
    const window = await open(browser);
    const { page } = window;
    await expect(page.getByRole("heading", { level: 1 })).toContainText(NAMES.enterprise.slice(0, 30));
    await expectInside(page, "home");
    const folder = page.getByRole("treeitem", { name: NAMES.folder });
    await folder.getByRole("button", { name: /Expandir|Expand/ }).click();
    await expect(page.getByRole("treeitem", { name: NAMES.environment })).toBeVisible();
    await expectInside(page, "expanded tree");
    await page.getByRole("button", { name: /Trocar de empresa|Switch enterprise/ }).click();
    await expect(page.getByRole("list", { name: /empresas|enterprises/i })).toBeVisible();
    await expectInside(page, "enterprise switcher");
    await page.screenshot({ path: info.outputPath("long-names-home.png") });
    expect(window.problems).toEqual([]);
    await window.close();
  });

  test("the folder screen and the search palette", async ({ browser }, info) => {
    const window = await open(browser);
    const { page } = window;
    await page.goto(`/c/${world.enterprise.uuid}/f/${world.folderId}`);
    await expect(page.getByRole("heading", { level: 1 })).toContainText(NAMES.folder.slice(0, 30));
    await expectInside(page, "folder screen");
    await page.screenshot({ path: info.outputPath("long-names-folder.png") });
    await page.keyboard.press("Control+k");
    await page.keyboard.type("Ambientexxx");
    await expect(page.getByRole("option").first()).toContainText(NAMES.environment.slice(0, 30));
    await expectInside(page, "search palette");
    await page.screenshot({ path: info.outputPath("long-names-palette.png") });
    expect(window.problems).toEqual([]);
    await window.close();
  });

  test("the board's move dialog", async ({ browser }, info) => {
    const window = await open(browser, 1440);
    const { page } = window;
    await page.goto(`/c/${world.enterprise.uuid}/e/${world.environment.uuid}/k`);
    const card = page.getByTestId("board-card").filter({ hasText: "Outra" });
    await expect(card).toBeVisible({ timeout: 15_000 });
    await card.hover();
    await card.getByRole("button", { name: /Ações da tarefa|Task actions/ }).click();
    await page.getByRole("menuitem", { name: /Mover tarefa|Move task/ }).click();
    const dialog = page.getByRole("dialog");
    await expect(dialog).toContainText(NAMES.environment.slice(0, 30));
    await expectInside(page, "move dialog");
    await page.screenshot({ path: info.outputPath("long-names-move-dialog.png") });
    expect(window.problems).toEqual([]);
    await window.close();
  });
});
