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
  current_page: number;
  last_page: number;
  next_cursor: string | null;
  has_more: boolean;
}

export function normaliseColumnPage(pipelineId: number, answer: unknown): ColumnPage {
  const pivot = isRec(answer) && isRec(answer.card_pivot) ? answer.card_pivot : isRec(answer) ? answer : {};
  const cards = (
    Array.isArray(pivot.data) ? pivot.data : Array.isArray(pivot.cards) ? pivot.cards : []
  ).filter(isRec);
  const current = Number(pivot.current_page ?? 1) || 1;
  const last = Number(pivot.last_page ?? current) || current;
  return {
    pipelineId,
    cards,
    total: typeof pivot.total === "number" ? pivot.total : cards.length,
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

export function fetchColumnPage(client: QueryClient, args: BoardArgs & { pipelineId: number; page: number }) {
  return client.query({
    queryKey: workspaceKeys.columnPage(args),
    staleTime: 60_000,
    retry: (count, error) => !NO_RETRY.has(statusOf(error) ?? 0) && count < 1,
    queryFn: async () => {
      const params = listingParams(args);
      const { page, sort_by, ...rest } = params;
      return normaliseColumnPage(
        args.pipelineId,
        await cardApi.pipelineCards(args.pipelineId, { ...rest, nextPage: page, sortBy: sort_by }),
      );
    },
  });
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
      const cursor = typeof first.next_cursor === "string" ? first.next_cursor : null;
      const view: ViewColumn = {
        key: columnKey(column),
        id,
        column,
        items: dedupeItems([...columnCards(column), ...own.flatMap((page) => page.cards)]),
        paging: {
          current_page: cursor ? null : current,
          last_page: cursor ? null : last,
          total: columnTotal(column),
          has_more: cursor ? first.has_more === true : current < last,
          next_cursor: cursor,
        },
      };
      builtViews.set(column, { pages: own, view });
      return view;
    });
}
