import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchEveryPage, hasMorePages, itemsOf, TASK_SEARCH_PAGE_CAP } from "./paging";

vi.mock("./api", () => ({ searchApi: { allCardsPage: vi.fn() } }));
const { searchApi } = await import("./api");
const { allCardsQuery } = await import("./usePaletteData");

const answer = (page: number, last: number) => ({
  card: {
    data: [{ id: page, uuid: `u-${page}`, title: `Task ${page}` }],
    current_page: page,
    last_page: last,
    next_page_url: page < last ? `/card/all-card/1?page=${page + 1}` : null,
  },
});

describe("fetching every page", () => {
  it.each([
    [1, 1],
    [3, 3],
    [50, TASK_SEARCH_PAGE_CAP],
  ])("with %i pages on the server, asks for %i, one at a time", async (last, asked) => {
    let running = 0;
    let most = 0;
    const pages: number[] = [];
    const data = await fetchEveryPage(async (page) => {
      running++;
      most = Math.max(most, running);
      pages.push(page);
      await new Promise((done) => setTimeout(done, 1));
      running--;
      return answer(page, last);
    });
    expect(pages).toEqual(Array.from({ length: asked }, (_, index) => index + 1));
    expect(most).toBe(1);
    expect(itemsOf(data).map((card) => card.uuid)).toEqual(pages.map((page) => `u-${page}`));
    expect(data.pageParams).toEqual(pages);
    expect(hasMorePages(data)).toBe(last > asked);
  });

  it("stops at the page in flight when the signal aborts", async () => {
    const controller = new AbortController();
    const pages: number[] = [];
    const run = fetchEveryPage(
      (page) => {
        pages.push(page);
        if (page === 2) controller.abort();
        return Promise.resolve(answer(page, 10));
      },
      { signal: controller.signal },
    );
    await expect(run).rejects.toThrow();
    expect(pages).toEqual([1, 2]);
  });

  it("reads answers without next page or with a bare list", () => {
    expect(
      itemsOf({ pages: [[{ uuid: "a" }], { card: { data: [{ uuid: "b" }] } }, null], pageParams: [1, 2, 3] }),
    ).toEqual([{ uuid: "a" }, { uuid: "b" }]);
    expect(hasMorePages(undefined)).toBe(false);
  });
});

describe("the task search query", () => {
  afterEach(() => vi.mocked(searchApi.allCardsPage).mockReset());

  it("is cancelled when the text changes: the old text asks for no further page", async () => {
    const asked: string[] = [];
    const signals = new Map<string, AbortSignal | undefined>();
    const pending: Record<string, () => void> = {};
    vi.mocked(searchApi.allCardsPage).mockImplementation((_enterprise, search, page, signal) => {
      asked.push(`${search}:${page}`);
      signals.set(`${search}:${page}`, signal);
      return new Promise((done) => {
        pending[`${search}:${page}`] = () => done(answer(page, 10));
      });
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const observer = new QueryObserver(client, allCardsQuery(7, "ana"));
    const stop = observer.subscribe(() => undefined);
    await vi.waitFor(() => expect(asked).toEqual(["ana:1"]));
    pending["ana:1"]?.();
    await vi.waitFor(() => expect(asked).toEqual(["ana:1", "ana:2"]));

    observer.setOptions(allCardsQuery(7, "bob"));
    await vi.waitFor(() => expect(asked).toContain("bob:1"));
    expect(signals.get("ana:2")?.aborted).toBe(true);
    pending["ana:2"]?.();
    await new Promise((done) => setTimeout(done, 10));
    expect(asked.filter((entry) => entry.startsWith("ana"))).toEqual(["ana:1", "ana:2"]);
    expect(client.getQueryData(["allCards", "7", { searchTerm: "ana" }])).toBeUndefined();
    stop();
  });

  it("asks only for the first page of the unsearched list", async () => {
    vi.mocked(searchApi.allCardsPage).mockImplementation((_enterprise, _search, page) =>
      Promise.resolve(answer(page, 10)),
    );
    const query = allCardsQuery(7, "");
    const data = await query.queryFn({ signal: undefined });
    expect(vi.mocked(searchApi.allCardsPage).mock.calls.map((call) => call.slice(1, 3))).toEqual([["", 1]]);
    expect(data.pageParams).toEqual([1]);
  });
});
