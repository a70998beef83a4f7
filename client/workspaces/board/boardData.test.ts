import { describe, expect, it } from "vitest";
import { nextPageOf, normaliseColumnPage, viewColumns, type ColumnPage } from "./boardData";

const column = (id: number, sort: number, titles: string[], extra: Record<string, unknown> = {}) => ({
  id,
  sort,
  hide: 0,
  name: `Coluna ${id}`,
  cards: {
    data: titles.map((title, index) => ({
      card_id: id * 100 + index,
      card: { id: id * 100 + index, title },
    })),
    total: titles.length + 20,
    current_page: 1,
    last_page: 2,
  },
  ...extra,
});

const page = (pipelineId: number, titles: string[], number = 2): ColumnPage => ({
  pipelineId,
  cards: titles.map((title, index) => ({
    card_id: pipelineId * 1000 + number * 100 + index,
    card: { id: pipelineId * 1000 + number * 100 + index, title },
  })),
  total: 22,
  current_page: number,
  last_page: 2,
  next_cursor: null,
  has_more: false,
});

describe("board view columns", () => {
  it("orders the visible columns and appends their later pages", () => {
    const board = { pipelines: [column(2, 1, ["b"]), column(1, 0, ["a"]), column(3, 2, [], { hide: 1 })] };
    const views = viewColumns(board, [page(1, ["a2"])]);
    expect(views.map((view) => view.key)).toEqual(["col-1", "col-2"]);
    expect(views[0]?.items.map((item) => (item.card as { title: string }).title)).toEqual(["a", "a2"]);
    expect(views[0]?.paging).toMatchObject({ current_page: 2, last_page: 2, has_more: false, total: 21 });
    expect(views[1]?.paging).toMatchObject({ current_page: 1, has_more: true });
  });

  it("keeps the view of every column whose record and pages did not change", () => {
    const first = column(1, 0, ["a"]);
    const second = column(2, 1, ["b"]);
    const later = page(2, ["b2"]);
    const before = viewColumns({ pipelines: [first, second] }, [later]);
    // a card moved within the first column: a new record for it, the second untouched
    const moved = column(1, 0, ["a", "c"]);
    const after = viewColumns({ pipelines: [moved, second] }, [later]);
    expect(after[0]).not.toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    // a page loaded later for the second column makes its view anew
    const more = viewColumns({ pipelines: [moved, second] }, [later, page(2, ["b3"], 3)]);
    expect(more[0]).toBe(after[0]);
    expect(more[1]).not.toBe(after[1]);
    expect(more[1]?.items).toHaveLength(3);
  });
});

describe("cursor paging", () => {
  const cursorColumn = (nextCursor: string | null, hasMore: boolean) =>
    column(1, 0, ["a"], {
      cards: {
        data: [{ card_id: 1, card: { id: 1, title: "a" } }],
        total: 3,
        current_page: 1,
        last_page: 3,
        next_cursor: nextCursor,
        has_more: hasMore,
      },
    });
  const answer = (title: string, id: number, nextCursor: string | null) => ({
    card_pivot: {
      data: [{ card_id: id, card_pivot_id: id + 50, card: { id, title } }],
      total: 3,
      current_page: 7,
      last_page: 3,
      next_cursor: nextCursor,
      has_more: nextCursor !== null,
    },
  });

  it.each([
    {
      what: "a first page with a cursor pages by cursor",
      board: cursorColumn("c1", true),
      pages: [] as ColumnPage[],
      paging: {
        current_page: null,
        last_page: null,
        total: 3,
        has_more: true,
        next_cursor: "c1",
        pages_loaded: 1,
      },
      next: { page: 2, cursor: "c1" },
    },
    {
      what: "the next cursor is the last loaded page's",
      board: cursorColumn("c1", true),
      pages: [normaliseColumnPage(1, answer("b", 2, "c2"), 2)],
      paging: { current_page: null, has_more: true, next_cursor: "c2", pages_loaded: 2 },
      next: { page: 3, cursor: "c2" },
    },
    {
      what: "a page without a cursor ends the column",
      board: cursorColumn("c1", true),
      pages: [
        normaliseColumnPage(1, answer("b", 2, "c2"), 2),
        normaliseColumnPage(1, answer("c", 3, null), 3),
      ],
      paging: { current_page: null, has_more: false, next_cursor: null, pages_loaded: 3 },
      next: null,
    },
    {
      what: "a null cursor keeps page paging",
      board: cursorColumn(null, false),
      pages: [] as ColumnPage[],
      paging: { current_page: 1, last_page: 3, has_more: true, next_cursor: null },
      next: { page: 2, cursor: null },
    },
  ])("$what", ({ board, pages, paging, next }) => {
    const [view] = viewColumns({ pipelines: [board] }, pages);
    expect(view?.paging).toMatchObject(paging);
    expect(view && nextPageOf(view)).toEqual(next);
  });

  it("normalises a cursor answer by the order of loading, and a page answer without a cursor", () => {
    expect(normaliseColumnPage(1, answer("b", 2, "c2"), 2)).toMatchObject({
      current_page: 2,
      next_cursor: "c2",
      has_more: true,
      by_cursor: true,
    });
    expect(normaliseColumnPage(1, answer("b", 2, "c2"))).toMatchObject({
      current_page: 7,
      next_cursor: null,
      has_more: false,
    });
  });
});
