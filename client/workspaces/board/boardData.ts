/** The board's server data: normalised answers, the board and column-page queries, the view's columns. */
import { useQuery, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { z } from "zod/mini";
import { statusOf } from "@/core/api/errors";
import { cardApi } from "../api/cardApi";
import { BOARD_PAGE_SIZE, workspaceKeys, type BoardArgs } from "../api/keys";
import { noteBoardRead } from "../events/eventSequence";
import { dedupeItems, textOf } from "../model/card";
import {
  columnCards,
  columnTotal,
  type BoardColumnData,
  type BoardData,
  type ColumnPage,
  type ColumnPageParam,
  type ColumnPages,
} from "../model/columnCache";
import {
  cardPageSchema,
  parseList,
  parseRecord,
  pipelineSchema,
  type Pipeline,
  type Placement,
} from "../model/records";

export type { ColumnPage } from "../model/columnCache";

export interface Paging {
  current_page: number | null;
  last_page: number | null;
  total: number;
  has_more: boolean;
  next_cursor: string | null;
  /** Pages shown: the board's first page and the later ones loaded. */
  pages_loaded: number;
}

const eventSeq = (value: unknown): number | null =>
  typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;

const isObject = (value: unknown): value is { [field: string]: unknown } =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/**
 * A board answer parsed and in one shape: `{pipelines: [column with cards {data, total,
 * current_page, last_page}], event_seq}`. Also read: `columns`, a bare list of columns, the
 * list under `data`, and a column's cards as a bare list with `total_cards`.
 */
export function normaliseBoard(answer: unknown): BoardData {
  const body = isObject(answer) ? answer : {};
  const raw = Array.isArray(answer)
    ? answer
    : Array.isArray(body.pipelines)
      ? body.pipelines
      : Array.isArray(body.columns)
        ? body.columns
        : Array.isArray(body.data)
          ? body.data
          : [];
  const columns = parseList(pipelineSchema, "board column", raw);
  return {
    event_seq: eventSeq(body.event_seq),
    pipelines: columns.map((column): BoardColumnData => {
      const cards = column.cards;
      if (cards && !Array.isArray(cards)) return { ...column, cards };
      const list = cards ?? [];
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

/**
 * A column page answer parsed and in one shape. Read by page number, `has_more` is
 * `current_page < last_page` and there is no cursor; read by cursor (`ordinal` given), the
 * answer's own `next_cursor` and `has_more` lead to the next page.
 */
export function normaliseColumnPage(pipelineId: number, answer: unknown, ordinal?: number): ColumnPage {
  const body = isObject(answer) ? answer : {};
  const raw = isObject(body.card_pivot) ? body.card_pivot : body;
  const pivot = parseRecord(
    z.extend(cardPageSchema, {
      data: z.optional(cardPageSchema.shape.data),
      cards: z.optional(cardPageSchema.shape.data),
    }),
    "column page",
    raw,
  );
  const cards = pivot.data ?? pivot.cards ?? [];
  const current = pivot.current_page || 1;
  const last = pivot.last_page || current;
  const total = typeof pivot.total === "number" ? pivot.total : cards.length;
  const seq = eventSeq(body.event_seq);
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
      event_seq: seq,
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
    event_seq: seq,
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
const retry = (count: number, error: unknown) => !NO_RETRY.has(statusOf(error) ?? 0) && count < 1;

export function useBoardQuery(args: BoardArgs | null) {
  const client = useQueryClient();
  return useQuery({
    queryKey: args ? workspaceKeys.environmentBoard(args) : ["environment-board", "none"],
    enabled: args !== null,
    staleTime: 120_000,
    refetchOnWindowFocus: false,
    retry,
    queryFn: async ({ queryKey, signal }) => {
      const board = normaliseBoard(
        await cardApi.board(Number(args?.environmentId), listingParams(args ?? { environmentId: 0 })),
      );
      // a cancelled read's answer is thrown away: it must not move the event order either
      if (args && !signal.aborted)
        noteBoardRead(client, args.environmentId, board.event_seq ?? null, queryKey);
      return board;
    },
  });
}

/** The options of a column's later pages: an infinite query that starts after the board's first page. */
function columnPagesOptions(
  client: QueryClient,
  args: BoardArgs,
  pipelineId: number,
  first: ColumnPageParam,
) {
  return {
    queryKey: workspaceKeys.columnPages(args, pipelineId),
    staleTime: 60_000,
    retry,
    initialPageParam: first,
    getNextPageParam: (last: ColumnPage, all: ColumnPage[]): ColumnPageParam | undefined => {
      if (!last.has_more) return undefined;
      if (last.by_cursor)
        return last.next_cursor ? { page: all.length + 2, cursor: last.next_cursor } : undefined;
      return { page: last.current_page + 1, cursor: null };
    },
    queryFn: async ({
      pageParam,
      queryKey,
      signal,
    }: {
      pageParam: ColumnPageParam;
      queryKey: QueryKey;
      signal: AbortSignal;
    }) => {
      const { page, sort_by, ...rest } = listingParams({ ...args, page: pageParam.page });
      const answer = pageParam.cursor
        ? normaliseColumnPage(
            pipelineId,
            await cardApi.pipelineCards(pipelineId, { ...rest, sortBy: sort_by, after: pageParam.cursor }),
            pageParam.page,
          )
        : normaliseColumnPage(
            pipelineId,
            await cardApi.pipelineCards(pipelineId, { ...rest, nextPage: page, sortBy: sort_by }),
          );
      if (!signal.aborted) noteBoardRead(client, args.environmentId, answer.event_seq ?? null, queryKey);
      return answer;
    },
  };
}

/**
 * Loads a column's next page under the board's listing: the first later page starts the
 * column's infinite entry, each further one is appended to it.
 */
export async function fetchNextColumnPage(
  client: QueryClient,
  args: BoardArgs,
  pipelineId: number,
  next: ColumnPageParam,
): Promise<void> {
  const options = columnPagesOptions(client, args, pipelineId, next);
  const query = client.getQueryCache().find<ColumnPages>({ queryKey: options.queryKey, exact: true });
  if (!query?.state.data?.pages.length) {
    await client.infiniteQuery(options);
    return;
  }
  // the step an infinite observer takes for "fetch the next page"
  await query.fetch(undefined, { meta: { fetchMore: { direction: "forward" } } });
}

/**
 * The next page a column asks for: the following page number, or under cursor paging the
 * last loaded page's cursor (numbered by how many pages are loaded). Null when there is none.
 */
export function nextPageOf(view: ViewColumn): ColumnPageParam | null {
  if (!view.paging.has_more) return null;
  if (view.paging.next_cursor !== null)
    return { page: view.paging.pages_loaded + 1, cursor: view.paging.next_cursor };
  if (view.paging.current_page === null) return null;
  return { page: view.paging.current_page + 1, cursor: null };
}

export interface ViewColumn {
  key: string;
  id: number;
  column: BoardColumnData;
  items: Placement[];
  paging: Paging;
}

export const columnKey = (column: Pick<Pipeline, "id" | "client_key">) =>
  `col-${String(column.client_key ?? column.id)}`;

/**
 * The last view built for each column record, with the later pages it was built from: a
 * column whose record and pages are unchanged keeps its view object, so a move or a push
 * re-renders the columns it touched and leaves the others alone.
 */
const builtViews = new WeakMap<BoardColumnData, { pages: ColumnPage[]; view: ViewColumn }>();

/** The visible columns in order, each with its loaded items (first page, then later pages) and paging. */
export function viewColumns(board: BoardData | undefined, pages: ColumnPage[]): ViewColumn[] {
  if (!board) return [];
  return board.pipelines
    .filter((column) => Number(column.hide ?? 0) !== 1)
    .map((column, index) => ({ column, index }))
    .sort((a, b) => (a.column.sort ?? 0) - (b.column.sort ?? 0) || a.index - b.index)
    .map(({ column }) => {
      const id = column.id;
      const own = pages.filter((page) => page.pipelineId === id);
      const built = builtViews.get(column);
      if (built && built.pages.length === own.length && built.pages.every((page, i) => page === own[i]))
        return built.view;
      const first = column.cards;
      const lastLoaded = own.at(-1);
      const current = Math.max(first.current_page || 1, lastLoaded?.current_page ?? 1);
      const last = (lastLoaded?.last_page ?? first.last_page) || 1;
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
