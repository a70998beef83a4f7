/** The board's server data: normalised answers, the board and column-page queries, the view's columns. */
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { statusOf } from "../../core/api/errors";
import { isRec, type Rec } from "../../core/query/cards";
import { cardApi } from "../api/cardApi";
import { BOARD_PAGE_SIZE, workspaceKeys, type BoardArgs } from "../api/keys";
import { dedupeItems, textOf } from "../model/card";
import { boardColumns, columnCards, columnTotal } from "../model/columnCache";

export interface Paging {
  current_page: number | null;
  last_page: number | null;
  total: number;
  has_more: boolean;
  next_cursor: string | null;
  /** Pages shown: the board's first page and the later ones loaded. */
  pages_loaded: number;
}

/** A board answer in one shape: `{pipelines: [column with cards {data, total, current_page, last_page}]}`. */
export function normaliseBoard(answer: unknown): { pipelines: Rec[] } {
  const columns = boardColumns(
    isRec(answer) && isRec(answer.data) && !answer.pipelines ? answer.data : answer,
  );
  return {
    pipelines: columns.filter(isRec).map((column) => {
      const cards = column.cards;
      if (isRec(cards) && Array.isArray(cards.data)) return column;
      const list = Array.isArray(cards) ? cards : [];
      return {
        ...column,
        cards: {
          data: list,
          total: typeof column.total_cards === "number" ? column.total_cards : list.length,
          current_page: 1,
          last_page: 1,
        },
      };
    }),
  };
}

export interface ColumnPage {
  pipelineId: number;
  cards: Rec[];
  total: number;
  /** The page's number; for a page read by cursor, its place in the order of loading (2, 3, …). */
  current_page: number;
  last_page: number;
  next_cursor: string | null;
  has_more: boolean;
  /** Read with a cursor: the column pages by cursor from then on. */
  by_cursor?: boolean;
}

/**
 * A column page answer in one shape. Read by page number, `has_more` is `current_page < last_page`
 * and there is no cursor; read by cursor (`ordinal` given), the answer's own `next_cursor` and
 * `has_more` lead to the next page.
 */
export function normaliseColumnPage(pipelineId: number, answer: unknown, ordinal?: number): ColumnPage {
  const pivot = isRec(answer) && isRec(answer.card_pivot) ? answer.card_pivot : isRec(answer) ? answer : {};
  const cards = (
    Array.isArray(pivot.data) ? pivot.data : Array.isArray(pivot.cards) ? pivot.cards : []
  ).filter(isRec);
  const current = Number(pivot.current_page ?? 1) || 1;
  const last = Number(pivot.last_page ?? current) || current;
  const total = typeof pivot.total === "number" ? pivot.total : cards.length;
  if (ordinal !== undefined) {
    const cursor =
      typeof pivot.next_cursor === "string" && pivot.next_cursor !== "" ? pivot.next_cursor : null;
    return {
      pipelineId,
      cards,
      total,
      current_page: ordinal,
      last_page: Math.max(last, ordinal),
      next_cursor: cursor,
      has_more: cursor !== null && pivot.has_more !== false,
      by_cursor: true,
    };
  }
  return {
    pipelineId,
    cards,
    total,
    current_page: current,
    last_page: last,
    next_cursor: null,
    has_more: current < last,
  };
}

/** Query parameters of a board listing; "no_tags" leaves `tags` and becomes `no_tags=1`. */
export function listingParams(args: BoardArgs): Record<string, string | number> {
  const params: Record<string, string | number> = {
    per_page: args.perPage ?? BOARD_PAGE_SIZE,
    search: args.search ?? "",
    order: args.order ?? "asc",
    sort_by: args.sortBy ?? "sort",
    page: args.page ?? 1,
  };
  for (const [field, value] of Object.entries(args.filters ?? {})) {
    const values = Array.isArray(value)
      ? value.map(String)
      : value === "" || value == null
        ? []
        : [textOf(value)];
    const kept = field === "tags" ? values.filter((entry) => entry !== "no_tags") : values;
    if (field === "tags" && kept.length !== values.length) params.no_tags = 1;
    kept.forEach((entry, index) => (params[`filters[${field}][${index}]`] = entry));
  }
  if (args.from) params.duedate_from = args.from;
  if (args.to) params.duedate_to = args.to;
  return params;
}

const NO_RETRY = new Set([400, 403, 404, 422]);

export function useBoardQuery(args: BoardArgs | null) {
  return useQuery({
    queryKey: args ? workspaceKeys.environmentBoard(args) : ["environment-board", "none"],
    enabled: args !== null,
    staleTime: 120_000,
    refetchOnWindowFocus: false,
    retry: (count, error) => !NO_RETRY.has(statusOf(error) ?? 0) && count < 1,
    queryFn: async () =>
      normaliseBoard(
        await cardApi.board(Number(args?.environmentId), listingParams(args ?? { environmentId: 0 })),
      ),
  });
}

/** A later page of a column: by number, or after a cursor (`page` then counts the pages loaded). */
export function fetchColumnPage(
  client: QueryClient,
  args: BoardArgs & { pipelineId: number; page: number; cursor?: string | null },
) {
  return client.query({
    queryKey: workspaceKeys.columnPage(args),
    staleTime: 60_000,
    retry: (count, error) => !NO_RETRY.has(statusOf(error) ?? 0) && count < 1,
    queryFn: async () => {
      const params = listingParams(args);
      const { page, sort_by, ...rest } = params;
      if (args.cursor)
        return normaliseColumnPage(
          args.pipelineId,
          await cardApi.pipelineCards(args.pipelineId, { ...rest, sortBy: sort_by, after: args.cursor }),
          args.page,
        );
      return normaliseColumnPage(
        args.pipelineId,
        await cardApi.pipelineCards(args.pipelineId, { ...rest, nextPage: page, sortBy: sort_by }),
      );
    },
  });
}

/**
 * The next page a column asks for: the following page number, or under cursor paging the
 * last loaded page's cursor (numbered by how many pages are loaded). Null when there is none.
 */
export function nextPageOf(view: ViewColumn): { page: number; cursor: string | null } | null {
  if (!view.paging.has_more) return null;
  if (view.paging.next_cursor !== null)
    return { page: view.paging.pages_loaded + 1, cursor: view.paging.next_cursor };
  if (view.paging.current_page === null) return null;
  return { page: view.paging.current_page + 1, cursor: null };
}

export interface ViewColumn {
  key: string;
  id: number;
  column: Rec;
  items: Rec[];
  paging: Paging;
}

export const columnKey = (column: Rec) =>
  `col-${String((column.client_key as string | number | undefined) ?? (column.id as string | number))}`;

/**
 * The last view built for each column record, with the later pages it was built from: a
 * column whose record and pages are unchanged keeps its view object, so a move or a push
 * re-renders the columns it touched and leaves the others alone.
 */
const builtViews = new WeakMap<Rec, { pages: ColumnPage[]; view: ViewColumn }>();

/** The visible columns in order, each with its loaded items (first page, then later pages) and paging. */
export function viewColumns(board: { pipelines: Rec[] } | undefined, pages: ColumnPage[]): ViewColumn[] {
  if (!board) return [];
  return board.pipelines
    .filter((column) => Number(column.hide ?? 0) !== 1)
    .map((column, index) => ({ column, index }))
    .sort((a, b) => Number(a.column.sort ?? 0) - Number(b.column.sort ?? 0) || a.index - b.index)
    .map(({ column }) => {
      const id = Number(column.id);
      const own = pages
        .filter((page) => page.pipelineId === id)
        .sort((a, b) => a.current_page - b.current_page);
      const built = builtViews.get(column);
      if (built && built.pages.length === own.length && built.pages.every((page, i) => page === own[i]))
        return built.view;
      const first = isRec(column.cards) ? column.cards : {};
      const lastLoaded = own.at(-1);
      const current = Math.max(Number(first.current_page ?? 1) || 1, lastLoaded?.current_page ?? 1);
      const last = Number(lastLoaded?.last_page ?? first.last_page ?? 1) || 1;
      // Cursor paging when the first page carries a cursor or a later page was read by one;
      // the next cursor is then the last loaded page's.
      const byCursor =
        (typeof first.next_cursor === "string" && first.next_cursor !== "") ||
        own.some((page) => page.by_cursor);
      const cursorPage = own.filter((page) => page.by_cursor).at(-1);
      const cursor = byCursor
        ? cursorPage
          ? cursorPage.next_cursor
          : typeof first.next_cursor === "string"
            ? first.next_cursor
            : null
        : null;
      const view: ViewColumn = {
        key: columnKey(column),
        id,
        column,
        items: dedupeItems([...columnCards(column), ...own.flatMap((page) => page.cards)]),
        paging: {
          current_page: byCursor ? null : current,
          last_page: byCursor ? null : last,
          total: columnTotal(column),
          has_more: byCursor
            ? cursor !== null && (cursorPage ? cursorPage.has_more : first.has_more !== false)
            : current < last,
          next_cursor: cursor,
          pages_loaded: 1 + own.length,
        },
      };
      builtViews.set(column, { pages: own, view });
      return view;
    });
}
